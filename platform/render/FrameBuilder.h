#pragma once
// Builds the frame's draw list from an engine: the main camera's view, every
// live mesh and figure renderer, the particles of every playing system as
// billboards, and the visible UI elements. Headless: tests build frames and
// check what would be drawn without a GPU.
//
// The builder keeps its scratch arrays between frames, so a steady scene
// builds its list without allocating.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DrawList.h"
#include "Texture.h"
#include "platform/ui/Graphic.h"

namespace eng {

class Engine;
class ParticleSystem;

// UI images name their textures; this finds them: textures registered by
// code first, then files (read once; a file that cannot be read is logged
// once and draws as a plain rectangle).
class TextureLibrary {
public:
    void Register(std::string name, std::shared_ptr<Texture> t);
    const Texture* Find(std::string_view name);

private:
    std::unordered_map<std::string, std::shared_ptr<Texture>> m_Textures;
};

class FrameBuilder {
public:
    // Fills `out` (Begin ... Finish) for a screen of the given pixel size.
    void Build(Engine& engine, int32_t width, int32_t height, DrawList& out);
    TextureLibrary& textures() { return m_Textures; }

private:
    TextureLibrary m_Textures;
    std::vector<ParticleSystem*> m_Systems;
    std::vector<UiDrawItem> m_Ui;
};

}  // namespace eng
