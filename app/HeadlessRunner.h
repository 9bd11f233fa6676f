#pragma once
// The headless runner: the frame loop at a fixed simulated frame time, then a
// JSON report of the run.
#include <iosfwd>

#include <nlohmann/json.hpp>

#include "RunOptions.h"

namespace app {

struct RunOutcome {
    int exitCode = 0;
    nlohmann::json report;
};

// Runs the game headless as the options say. Writes the report where
// options.report names (also returned), and errors to `err`.
RunOutcome RunHeadless(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace app
