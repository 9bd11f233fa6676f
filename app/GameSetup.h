#pragma once
// Start-up of the game, shared by the headless runner and the window player:
// every type content may name, the engine services the game relies on, the
// content (build list, scene files, Resources) and the saved data.
//
//   app::RegisterGameTypes();                       // once per process (InstallGame does it)
//   app::GameSetup setup = app::InstallGame(engine, options);
//
// Folders:
//   assets  --assets DIR; else "assets/" next to the executable (an installed
//           game); else the source tree's "assets/" (STACKRUN_ASSETS_DIR).
//   data    --data-dir DIR; else $XDG_DATA_HOME/stackrun; else
//           ~/.local/share/stackrun.
// Without "build.json" in the assets folder the build list is one empty scene
// made in code ("Boot"), so the runner still works on a tree without content.
#include <filesystem>
#include <string>

#include "RunOptions.h"
#include "platform/core/Engine.h"

namespace app {

// Makes the records of every component and asset type of the engine layer, the
// framework, the presentation and the crowd mode, so content files can name
// them. Safe to call more than once.
void RegisterGameTypes();

// The assets folder the options name, or the default one (see above).
std::filesystem::path ResolveAssetsRoot(const RunOptions& options);
// The data folder the options name, or the default one (see above).
std::filesystem::path ResolveDataDir(const RunOptions& options);

struct GameSetup {
    std::filesystem::path assetsRoot;
    std::filesystem::path dataDir;
    bool content = false;       // the build list came from build.json
    bool durableStore = false;  // the settings store is on disk (else in memory)
};

// Registers the types, installs the engine services (touch, UI events, tweens,
// physics, cameras, particles, audio), the saved data and the content. Faults
// are logged; the game always gets a build list it can load.
GameSetup InstallGame(eng::Engine& engine, const RunOptions& options);
// The same with the default folders.
inline GameSetup InstallGame(eng::Engine& engine) { return InstallGame(engine, RunOptions{}); }

// What every run does before its first frame, headless or in a window, so that
// the same options and seed start the same game: fresh log counts, the game's
// random generator seeded, the screen size set, then InstallGame.
GameSetup BeginRun(eng::Engine& engine, const RunOptions& options);

}  // namespace app
