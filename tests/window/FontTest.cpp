// Baking a font: every character the atlas holds lays out inside it, and one
// that did not fit (a bake size too large for the atlas) falls back to '?'
// rather than to whatever the packer left unwritten.
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/render/Font.h"

namespace {

TEST(Font, GlyphsThatDoNotFitTheAtlasDrawAsAQuestionMark) {
    if (!std::filesystem::exists(eng::Font::DefaultPath())) GTEST_SKIP() << "no DejaVu font installed";
    for (const float bake : {48.0f, 160.0f}) {
        SCOPED_TRACE(bake);
        eng::LogCapture log;
        const std::unique_ptr<eng::Font> font = eng::Font::Load(eng::Font::DefaultPath(), bake);
        ASSERT_TRUE(font);
        EXPECT_EQ(log.Contains("did not fit"), bake > 48.0f);
        std::vector<eng::GlyphQuad> question;
        const float questionAdvance = font->Layout("?", bake, question);
        int fallbacks = 0;
        for (uint32_t cp = 33; cp < 256; ++cp) {
            if (cp == 127) continue;  // no glyph is asked for the delete control
            const char utf8[3] = {static_cast<char>(cp < 0x80 ? cp : 0xC0 | (cp >> 6)),
                                  static_cast<char>(cp < 0x80 ? 0 : 0x80 | (cp & 0x3F)), 0};
            std::vector<eng::GlyphQuad> quads;
            const float advance = font->Layout(utf8, bake, quads);
            EXPECT_GE(advance, 0.0f) << cp;
            EXPECT_LE(advance, 2.0f * bake) << cp;
            for (const eng::GlyphQuad& q : quads) {
                EXPECT_TRUE(q.u0 >= 0 && q.u1 <= 1 && q.u0 <= q.u1 && q.v0 >= 0 && q.v1 <= 1 && q.v0 <= q.v1) << cp;
                EXPECT_LE(q.x1 - q.x0, 2.0f * bake) << cp;
            }
            if (cp != '?' && advance == questionAdvance && quads.size() == question.size() &&
                (quads.empty() || (quads[0].u0 == question[0].u0 && quads[0].v0 == question[0].v0)))
                ++fallbacks;
        }
        if (bake > 48.0f) {
            EXPECT_GT(fallbacks, 0) << "characters that did not fit";
        }
    }
}

}  // namespace
