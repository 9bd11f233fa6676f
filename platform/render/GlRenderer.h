#pragma once
// Draws a DrawList with OpenGL 3.3 core. Needs a current GL context (the
// window makes one) for everything but construction.
//
// Per frame: one instanced call per batch (lit, fogged), one call for every
// blob shadow, one for every billboard, and the UI in runs of one texture.
// GPU copies of meshes and textures are cached by id and refreshed when their
// version moves; entries unused for a few seconds of frames are freed.
#include <cstdint>
#include <memory>
#include <vector>

#include "DrawList.h"
#include "RenderSettings.h"

namespace eng {

class Font;

class GlRenderer {
public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Compiles the shaders and bakes the font. False (after logging) when the
    // context lacks what is needed.
    bool Init();
    bool IsReady() const;

    // Clears to the settings' clear colour and draws the list into the current
    // framebuffer of the given pixel size.
    void Draw(const DrawList& list, const RenderSettings& settings, int32_t width, int32_t height);
    // Clears only (the baseline of the frame-time benchmark).
    void Clear(const RenderSettings& settings, int32_t width, int32_t height);
    // Counted while drawing the last frame.
    const RenderStats& lastStats() const { return m_Stats; }

    // Reads the framebuffer as RGBA8, rows from the top.
    bool ReadPixels(int32_t width, int32_t height, std::vector<uint8_t>& rgba) const;

    const Font* font() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
    RenderStats m_Stats;
};

// Writes RGBA8 pixels (rows from the top) to a PNG file; false after an error naming it.
bool WritePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba);

}  // namespace eng
