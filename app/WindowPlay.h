#pragma once
// The window player of the stackrun executable: the game in an SDL2 window
// with the same start-up as the headless runner (GameSetup), real-time frames,
// the mouse and touches as fingers, sound, and the --record, --screenshot and
// --input flags. Built into the `stackrun` executable only (app/CMakeLists.txt
// adds this file when it exists), never into the headless `stackrun_app`
// library, so the tests of the headless runner need no display libraries.
#include <iosfwd>

#include "RunOptions.h"

namespace app {

// Opens the window and plays until it is closed (or Escape, or the end of
// --frames / --seconds / --until-level-end / --levels, or the --screenshot
// frame). Closing runs the application quit moment and saves the store.
// Without a display: one line on `err` naming the headless flags, exit 3.
// With --report the run's report is written as the headless runner writes it.
int RunWindowed(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace app
