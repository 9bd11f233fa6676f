#pragma once
// The headless runner: the game's frame loop without a window, at a fixed
// simulated frame time (or the recorded steps of an --input session), with the
// fingers of a script, the autopilot, or nobody; it stops after a length or at
// level ends (pressing next between levels), then writes a JSON report of the
// run (fields in docs/runner.md).
#include <functional>
#include <iosfwd>

#include <nlohmann/json.hpp>

#include "RunOptions.h"

namespace eng {
class Engine;
}

namespace app {

struct RunOutcome {
    int exitCode = 0;
    nlohmann::json report;
};

// Runs the game headless as the options say. Writes the report where
// options.report names (also returned), and errors to `err`. Exit code: 0, 1
// when the run gave up at its time limit or the report could not be written,
// 2 for options it cannot run with, 4 when another copy of the game plays on
// the data folder.
// `afterFrame`, when given, is called after every frame's step with the
// engine (tools that look at each frame: the fuzz targets build its draw list).
using FrameHook = std::function<void(eng::Engine&)>;
RunOutcome RunHeadless(const RunOptions& options, std::ostream& out, std::ostream& err,
                       const FrameHook& afterFrame = {});

}  // namespace app
