#include "GameSetup.h"

namespace app {

void InstallGame(eng::Engine& engine) {
    // Until content files exist, build index 0 is an empty scene made in code.
    engine.RegisterSceneBuilder("Boot", [](eng::Scene&) {});
    engine.SetBuildList({{"Boot", ""}});
}

}  // namespace app
