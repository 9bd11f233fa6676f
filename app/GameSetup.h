#pragma once
// Installs the game into an engine: the build list of scenes and whatever the
// scenes are made from.
#include "platform/core/Engine.h"

namespace app {

void InstallGame(eng::Engine& engine);

}  // namespace app
