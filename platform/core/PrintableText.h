#pragma once
// Text quoted from files the game reads (a key in a damaged level, a name in a
// save written by another tool) ends up on a terminal through the log and the
// content checker. A control character there would be obeyed by the terminal,
// not shown: an escape sequence can clear the screen, recolour what follows
// or retitle the window. `PrintableText` spells out every C0 and C1 control
// character but newline and tab, DEL, and every byte that is not part of well
// formed UTF-8 as \xNN (a C1 character as the two bytes of its UTF-8 form);
// everything else, other scripts included, is kept as it is.
#include <string>
#include <string_view>

namespace eng {

std::string PrintableText(std::string_view text);

}  // namespace eng
