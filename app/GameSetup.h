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
#include <memory>
#include <string>

#include "RunOptions.h"
#include "platform/core/Engine.h"
#include "platform/store/FolderLock.h"

namespace app {

// Makes the records of every component and asset type of the engine layer, the
// framework, the presentation and the crowd mode, so content files can name
// them. Safe to call more than once.
void RegisterGameTypes();

// The assets folder the options name, or the default one (see above).
std::filesystem::path ResolveAssetsRoot(const RunOptions& options);
// The data folder the options name, or the default one (see above).
std::filesystem::path ResolveDataDir(const RunOptions& options);

// The exit status of a run refused because another copy of the game is
// playing on the same data folder.
inline constexpr int kExitDataFolderInUse = 4;

struct GameSetup {
    std::filesystem::path assetsRoot;
    std::filesystem::path dataDir;
    bool content = false;       // the build list came from build.json
    bool durableStore = false;  // the settings store is on disk (else in memory)
    // Held for the run: no other copy of the game plays on the data folder
    // meanwhile. Keep the setup alive as long as the game runs.
    std::shared_ptr<eng::FolderLock> dataLock;
    // Set when another copy holds the data folder: nothing was installed, and
    // the run must not go on (it would save over the other's progress).
    std::string dataFolderInUse;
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
