#pragma once
// Builds the frame's draw list from an engine: the main camera's view, every
// live mesh and figure renderer, the particles of every playing system as
// billboards, and the visible UI elements. Headless: tests build frames and
// check what would be drawn without a GPU.
//
// The builder keeps its scratch arrays between frames, so a steady scene
// builds its list without allocating.
#include <filesystem>
#include <functional>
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
// code first, then files under the folder set (the game's assets; the working
// folder when none is set), read once. A file that cannot be read, or a name
// that would leave the folder (absolute, or with a ".." part), is logged once
// and draws as a plain rectangle. Finding a name seen before allocates nothing.
class TextureLibrary {
public:
    void Register(std::string name, std::shared_ptr<Texture> t);
    void SetFolder(std::filesystem::path folder) { m_Folder = std::move(folder); }
    const Texture* Find(std::string_view name);

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::shared_ptr<Texture>, NameHash, std::equal_to<>> m_Textures;
    std::filesystem::path m_Folder;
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
