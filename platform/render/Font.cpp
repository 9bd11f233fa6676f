/*
 * Turns a TrueType file into a coverage atlas plus a glyph table indexed by code point, and then
 * answers text width and quad layout from that table alone. Load reads and packs the font; Measure
 * and Layout step through UTF-8 with NextCodepoint, look each code up with Find and scale the
 * bake-size metrics by pixels / m_BakePixels. Both sum the same advances, so a measured width
 * matches the laid-out one.
 */
#include "Font.h"

#include <fstream>
#include <iterator>

#include <stb/stb_truetype.h>

#include "platform/core/Log.h"

namespace eng {

// The caller must keep i below s.size(), since the lead byte is read unchecked. On bad input i
// still moves past the lead byte and any valid continuation bytes, so loops end and the offending
// byte is decoded afresh.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = byte(i++);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) > s.size()) return 0xFFFD;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. C3 A9
    // gives 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const uint8_t b = byte(i);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

const char* Font::DefaultPath() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"; }

std::unique_ptr<Font> Font::LoadDefault() { return Load(DefaultPath()); }

std::unique_ptr<Font> Font::Load(const std::string& path, float bakePixels) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        Log::Error("font file '" + path + "' cannot be read");
        return nullptr;
    }
    std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    stbtt_fontinfo info;
    if (ttf.empty() || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        Log::Error("font file '" + path + "' is not a TrueType font");
        return nullptr;
    }
    auto font = std::unique_ptr<Font>(new Font());
    font->m_BakePixels = bakePixels;
    const int w = 1024, packH = 512, whiteRows = 4;
    font->m_AtlasW = w;
    font->m_AtlasH = packH + whiteRows;
    font->m_Atlas.assign(static_cast<size_t>(w) * static_cast<size_t>(font->m_AtlasH), 0);

    stbtt_pack_context pc;
    // Glyphs that do not fit the atlas are left as they are by the packer:
    // zeroed, they read as absent and lay out as '?'.
    stbtt_packedchar chars[224] = {};
    // The packer is told only packH rows, which keeps glyphs out of the solid rows below.
    if (!stbtt_PackBegin(&pc, font->m_Atlas.data(), w, packH, w, 1, nullptr)) {
        Log::Error("font file '" + path + "': the glyph atlas cannot be made");
        return nullptr;
    }
    stbtt_PackSetOversampling(&pc, 1, 1);
    const int ok = stbtt_PackFontRange(&pc, ttf.data(), 0, bakePixels, 32, 224, chars);
    stbtt_PackEnd(&pc);
    if (!ok) Log::Warning("font file '" + path + "': some glyphs did not fit the atlas");
    for (size_t i = static_cast<size_t>(w) * packH; i < font->m_Atlas.size(); ++i) font->m_Atlas[i] = 255;
    font->m_WhiteU = 0.5f;
    // The middle of the solid rows, 514 / 516, so linear filtering blends only full-coverage
    // texels.
    font->m_WhiteV = (static_cast<float>(packH) + whiteRows * 0.5f) / static_cast<float>(font->m_AtlasH);

    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const float scale = stbtt_ScaleForPixelHeight(&info, bakePixels);
    font->m_Ascent = static_cast<float>(ascent) * scale;
    // stb gives the descent as negative below the baseline; it is stored as a positive distance.
    font->m_Descent = static_cast<float>(-descent) * scale;

    const float iw = 1.0f / static_cast<float>(w), ih = 1.0f / static_cast<float>(font->m_AtlasH);
    for (int c = 0; c < 224; ++c) {
        const stbtt_packedchar& p = chars[c];
        Glyph& g = font->m_Glyphs[static_cast<size_t>(32 + c)];
        g.x0 = p.xoff;
        g.y0 = p.yoff;
        g.x1 = p.xoff2;
        g.y1 = p.yoff2;
        g.u0 = p.x0 * iw;
        g.v0 = p.y0 * ih;
        g.u1 = p.x1 * iw;
        g.v1 = p.y1 * ih;
        g.advance = p.xadvance;
        g.present = ok != 0 || p.xadvance > 0;
    }
    return font;
}

const Font::Glyph& Font::Find(uint32_t codepoint) const {
    // Codes below 32, a newline included, fall through to '?' like those of 256 and above.
    if (codepoint >= 32 && codepoint < 256 && m_Glyphs[codepoint].present) return m_Glyphs[codepoint];
    return m_Glyphs['?'];
}

float Font::Measure(std::string_view text, float pixels) const {
    float pen = 0;
    for (size_t i = 0; i < text.size();) pen += Find(NextCodepoint(text, i)).advance;
    return pen * pixels / m_BakePixels;
}

float Font::Layout(std::string_view text, float pixels, std::vector<GlyphQuad>& out) const {
    const float s = pixels / m_BakePixels;
    float pen = 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = NextCodepoint(text, i);
        const Glyph& g = Find(cp);
        // Boxes are y down and quads y up, so the negated y1 becomes the lower edge: at half the
        // bake size, -36 to 2 turns into -1 to 18.
        if (cp != ' ' && g.x1 > g.x0)
            out.push_back({(pen + g.x0) * s, -g.y1 * s, (pen + g.x1) * s, -g.y0 * s, g.u0, g.v0, g.u1, g.v1});
        pen += g.advance;
    }
    return pen * s;
}

}  // namespace eng
