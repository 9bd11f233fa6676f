/*
 * Enters the crowd mode's components into the content system, one RegisterType call per type, and
 * keeps no state of its own. The calls run from the game controller and level object through the
 * crowd, its bots and pick-ups to the labels, settings and buttons. The base Collectible has its
 * own call beside its two derived types, and a new component needs one here too before content can
 * name it.
 */
#include "modes/crowd/CrowdTypes.h"

#include "modes/crowd/CameraTarget.h"
#include "modes/crowd/Collectible.h"
#include "modes/crowd/CrowdController.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/HudLabels.h"
#include "modes/crowd/LevelController.h"
#include "modes/crowd/LevelObject.h"
#include "modes/crowd/LevelProgressBar.h"
#include "modes/crowd/OnboardingMarker.h"
#include "modes/crowd/SGameController.h"
#include "modes/crowd/SceneButtons.h"
#include "modes/crowd/SettingsToggles.h"
#include "modes/crowd/TestMarker.h"
#include "platform/content/Content.h"

void RegisterCrowdTypes() {
    using eng::content::RegisterType;
    RegisterType<SGameController>();
    RegisterType<LevelObject>();
    RegisterType<TestMarker>();
    RegisterType<CrowdController>();
    RegisterType<FollowerBot>();
    RegisterType<Collectible>();
    RegisterType<BotCollectible>();
    RegisterType<CoinCollectible>();
    RegisterType<OnboardingMarker>();
    RegisterType<LevelController>();
    RegisterType<LevelProgressBar>();
    RegisterType<CoinsCount>();
    RegisterType<CurrentLevelNumber>();
    RegisterType<NextLevelNumber>();
    RegisterType<CameraTarget>();
    RegisterType<SettingsHandler>();
    RegisterType<HaptikController>();
    RegisterType<VolumeController>();
    RegisterType<OnButtonClickLoadScene>();
    RegisterType<SplashFade>();
}
