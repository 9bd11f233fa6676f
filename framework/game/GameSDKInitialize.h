#pragma once
// Starts the app-event SDK when created and the analytics service before its
// first frame, and keeps the SDK told about app activation.
//
//   Awake    SDK not initialised: Init(InitCallback, hide callback). Already
//            initialised: ActivateApp and send "fb_mobile_activate_app".
//   Start    Analytics::Initialize.
//   resume   SDK initialised: ActivateApp only (no event). Otherwise Init again
//            with a completion callback that only activates the app.
//   hide     the SDK covers (isGameShown false) or uncovers the game: the time
//            scale becomes 0 or 1, so movement and every routine waiting in game
//            time stop while it covers the game.
// Placed in the scenes by their author; global namespace.
#include "platform/core/Behaviour.h"

class GameSDKInitialize : public eng::Behaviour {
    SR_COMPONENT(GameSDKInitialize, eng::Behaviour)
public:
    // The SDK's completion callback.
    void InitCallback();
    // The SDK's hide callback.
    static void OnHideUnity(bool isGameShown);

    void Start() override;
    void OnApplicationPause(bool paused) override;

protected:
    void Awake() override;
};
