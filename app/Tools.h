#pragma once
// The tools of the stackrun executable that run instead of the game.
#include <iosfwd>

#include "RunOptions.h"

namespace app {

// --validate [PATH...]: checks every content file of the assets folder (or the
// named files and folders) and prints each fault with its file and JSON
// pointer. A named path is checked against the assets folder it lies in (the
// nearest holding build.json; the default one when none does), or against
// --assets when that is given. 0 when there is no fault, 1 when there are
// faults or nothing to check.
int RunValidate(const RunOptions& options, std::ostream& out, std::ostream& err);

// --print-prefs: prints the settings saved in the data folder as JSON ({} for a
// folder with none). Never creates the folder or a database.
int RunPrintPrefs(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace app
