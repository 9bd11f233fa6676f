#pragma once
// A TrueType font baked into one glyph atlas (printable ASCII and Latin-1)
// with stb_truetype. Text of any size is drawn by scaling the atlas quads.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

struct GlyphQuad {
    float x0, y0, x1, y1;  // pixels, y up, relative to the pen start on the baseline
    float u0, v0, u1, v1;  // atlas coordinates, v down
};

class Font {
public:
    // Bakes `path` at `bakePixels` per em. Null after an error naming the file.
    static std::unique_ptr<Font> Load(const std::string& path, float bakePixels = 48);
    // The Debian DejaVu Sans (fonts-dejavu-core), or null when it is not installed.
    static std::unique_ptr<Font> LoadDefault();
    static const char* DefaultPath();

    int32_t atlasWidth() const { return m_AtlasW; }
    int32_t atlasHeight() const { return m_AtlasH; }
    // One byte of coverage per pixel, rows from the top. The last rows are
    // solid, so plain rectangles can be drawn with the same texture as text
    // (one draw call for a whole panel of buttons and labels).
    const std::vector<uint8_t>& atlas() const { return m_Atlas; }
    float whiteU() const { return m_WhiteU; }
    float whiteV() const { return m_WhiteV; }

    // Width of `text` drawn at `pixels` size. UTF-8; unknown characters draw as '?'.
    float Measure(std::string_view text, float pixels) const;
    float Ascent(float pixels) const { return m_Ascent * pixels / m_BakePixels; }
    float Descent(float pixels) const { return m_Descent * pixels / m_BakePixels; }
    // Appends one quad per visible glyph; returns the pen advance.
    float Layout(std::string_view text, float pixels, std::vector<GlyphQuad>& out) const;

private:
    struct Glyph {
        float x0, y0, x1, y1;  // at bake size, y down from the baseline
        float u0, v0, u1, v1;
        float advance;
        bool present;
    };
    const Glyph& Find(uint32_t codepoint) const;
    float m_BakePixels = 48;
    float m_Ascent = 0, m_Descent = 0;
    float m_WhiteU = 0, m_WhiteV = 0;
    int32_t m_AtlasW = 0, m_AtlasH = 0;
    std::vector<uint8_t> m_Atlas;
    std::array<Glyph, 256> m_Glyphs{};
};

// Decodes one UTF-8 code point at `i`, advancing it; malformed bytes read as U+FFFD.
uint32_t NextCodepoint(std::string_view s, size_t& i);

}  // namespace eng
