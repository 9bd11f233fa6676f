/*
 * Ties the app-event SDK and analytics to the lifecycle calls of a scene component. The SDK
 * finishes its start through a callback, so activation is reported from two places: directly in
 * Awake when it is already initialised, otherwise in InitCallback. The hide callback is static and
 * needs no living component.
 */
#include "GameSDKInitialize.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Analytics.h"
#include "platform/services/AppEvents.h"

namespace {
constexpr const char* kActivateApp = "fb_mobile_activate_app";
}

void GameSDKInitialize::Awake() {
    if (!eng::AppEvents::IsInitialized()) {
        // The SDK may call back after this behaviour is gone (a later scene):
        // hold it by handle and do nothing once it has been destroyed.
        eng::Ref<GameSDKInitialize> self(this);
        eng::AppEvents::Init(
            [self] {
                if (GameSDKInitialize* s = self.Get()) s->InitCallback();
            },
            &GameSDKInitialize::OnHideUnity);
    } else {
        eng::AppEvents::ActivateApp();
        eng::AppEvents::LogAppEvent(kActivateApp);
    }
}

void GameSDKInitialize::Start() { eng::Analytics::Initialize(); }

void GameSDKInitialize::InitCallback() {
    // Completion does not imply success, so the state is asked again before anything is sent.
    if (eng::AppEvents::IsInitialized()) {
        eng::AppEvents::ActivateApp();
        eng::AppEvents::LogAppEvent(kActivateApp);
    } else {
        eng::Log::Message("Failed to initialize the app-event SDK");
    }
}

void GameSDKInitialize::OnHideUnity(bool isGameShown) {
    // Without a current engine the SDK's notice is dropped.
    if (eng::Engine::Current()) eng::Time::SetTimeScale(isGameShown ? 1.0f : 0.0f);
}

void GameSDKInitialize::OnApplicationPause(bool paused) {
    // Called for both directions; only the return from a pause has work to do.
    if (paused) return;
    if (eng::AppEvents::IsInitialized())
        eng::AppEvents::ActivateApp();
    else
        eng::AppEvents::Init([] { eng::AppEvents::ActivateApp(); });
}
