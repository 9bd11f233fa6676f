#pragma once
// The live renderers of an engine, kept in a flat list so that building the
// frame's draw list walks renderers only, not the whole scene graph.
// Renderers join in OnEnable and leave in OnDisable (which the engine always
// runs before freeing a component), so the list never holds a freed renderer.
#include <vector>

namespace eng {

class Engine;
class MeshRenderer;

class RenderWorld {
public:
    static RenderWorld& Of(Engine& engine);

    void Add(MeshRenderer& r);
    void Remove(MeshRenderer& r);  // swap-remove: O(1), order not kept
    const std::vector<MeshRenderer*>& renderers() const { return m_Renderers; }

private:
    std::vector<MeshRenderer*> m_Renderers;
};

}  // namespace eng
