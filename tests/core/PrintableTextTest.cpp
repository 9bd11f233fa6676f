/*
 * Pins how eng::PrintableText treats bytes a terminal might act on: control bytes and invalid
 * UTF-8 come out as literal \xNN text, while tabs, newlines and well-formed text in other scripts
 * pass through. A table drives the function directly. A second test goes through eng::Log, where
 * the echo to stderr is escaped but a LogCapture still holds the raw message.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Log.h"
#include "platform/core/PrintableText.h"

namespace {

using namespace std::string_literals;

struct Case {
    const char* what;
    std::string in;
    std::string out;
};

TEST(PrintableText, SpellsOutWhatATerminalWouldObey) {
    // Some literals are split because a hex escape takes in every hex digit after it, so "\x9b31"
    // would be one escape. The s suffix keeps the text after an embedded nul.
    const Case cases[] = {
        {"plain text", "levels/Level01.json#/fields/m_Speed", "levels/Level01.json#/fields/m_Speed"},
        {"newline and tab kept", "a\tb\nc", "a\tb\nc"},
        {"escape sequence", "\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {"carriage return and backspace", "ok\r\bfake", "ok\\x0d\\x08fake"},
        {"nul and del", "a\0b\x7f"s, "a\\x00b\\x7f"},
        {"C1 control in UTF-8 (CSI)", "x\xc2\x9b" "31m", "x\\xc2\\x9b31m"},
        {"other scripts kept", "\xc3\xa9t\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x8e\xae \xc2\xa0", "\xc3\xa9t\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x8e\xae \xc2\xa0"},
        {"lone 8-bit CSI", "\x9b" "2J", "\\x9b2J"},
        {"lone continuation and cut sequence", "\x80 \xe6\xbc", "\\x80 \\xe6\\xbc"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(eng::PrintableText(c.in), c.out) << c.what;
}

TEST(PrintableText, LogEchoesItButCapturesKeepTheText) {
    eng::Log::SetEcho(true);
    eng::LogCapture capture;
    testing::internal::CaptureStderr();
    eng::Log::Warning("unknown key \x1b[2J");
    const std::string echoed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoed, "[warning] unknown key \\x1b[2J\n");
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_EQ(capture.Entries()[0].text, "unknown key \x1b[2J");
}

}  // namespace
