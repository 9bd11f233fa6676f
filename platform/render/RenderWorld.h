#pragma once
// The live renderers of an engine, kept in flat lists so that building the
// frame's draw list walks renderers only, not the whole scene graph.
// Renderers join in OnEnable and leave in OnDisable (which the engine always
// runs before freeing a component), so the lists never hold a freed renderer.
#include <vector>

namespace eng {

class Engine;
class MeshRenderer;
class FigureRenderer;

class RenderWorld {
public:
    static RenderWorld& Of(Engine& engine);

    // Swap-remove: O(1); the order of the lists is not kept.
    void Add(MeshRenderer& r);
    void Remove(MeshRenderer& r);
    void Add(FigureRenderer& f);
    void Remove(FigureRenderer& f);
    const std::vector<MeshRenderer*>& renderers() const { return m_Renderers; }
    const std::vector<FigureRenderer*>& figures() const { return m_Figures; }

private:
    std::vector<MeshRenderer*> m_Renderers;
    std::vector<FigureRenderer*> m_Figures;
};

}  // namespace eng
