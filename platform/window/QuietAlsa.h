#pragma once
// alsa-lib writes its own errors to the standard error: on a machine without a
// sound card, opening SDL's audio prints half a dozen lines of its
// configuration's internals ("ALSA lib confmisc.c:855:(parse_card) ...")
// before the game can say in one line that it runs silent. This turns those
// off, through the same library SDL loads; a machine without alsa-lib is left
// as it is. Call before SDL's audio starts.
namespace eng::window {

void QuietAlsaErrors();

}  // namespace eng::window
