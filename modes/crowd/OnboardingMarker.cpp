#include "modes/crowd/OnboardingMarker.h"

#include "modes/crowd/LevelController.h"
#include "modes/crowd/SGameController.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//core/Engine.h"
#include "platform/core/Object.h"
#include "platform/input/Touch.h"
#include "platform/physics/Collider.h"

void OnboardingMarker::Start() {
    m_DefaultTimeScale = eng::Time::timeScale();
    SGameController* gm = SGameController::Existing();
    m_LevelController = gm ? gm->LevelController() : nullptr;
    m_CurrentLevelNumber = gm ? gm->CurrentLevelNumber() : 0;
}

void OnboardingMarker::OnDisable() {
    if (!m_Listening) return;
    m_Listening = false;
    if (eng::Touch* touch = eng::Touch::Find(gameObject().engine()))
        touch->OnFingerDown.Remove(eng::Bind<&OnboardingMarker::OnFingerDown>(this));
    // The game is still frozen for the press this marker no longer waits
    // for; nothing else would give the time back (the next scene would start
    // frozen and take 0 as its normal time scale), nor take its hint away.
    if (LevelController* lc = m_LevelController.Get()) lc->HideHoldToStack();
    eng::Time::SetTimeScale(m_DefaultTimeScale);
}

void OnboardingMarker::OnTriggerEnter(eng::Collider& other) {
    if (m_CurrentLevelNumber != 1 || m_HasTriggeredOnboarding || !other.gameObject().CompareTag("Bot")) return;
    m_HasTriggeredOnboarding = true;
    TriggeredOnboarding();
}

void OnboardingMarker::TriggeredOnboarding() {
    if (SGameController* gm = SGameController::Existing()) gm->MarkOnboardingDone();
    eng::Time::SetTimeScale(0);
    if (LevelController* lc = m_LevelController.Get()) lc->ShowHoldToStack();
    eng::Touch::Get().OnFingerDown.Add(eng::Bind<&OnboardingMarker::OnFingerDown>(this));
    m_Listening = true;
}

void OnboardingMarker::OnFingerDown(const eng::Finger&) {
    eng::Touch::Get().OnFingerDown.Remove(eng::Bind<&OnboardingMarker::OnFingerDown>(this));
    m_Listening = false;
    if (LevelController* lc = m_LevelController.Get()) lc->HideHoldToStack();
    eng::Time::SetTimeScale(m_DefaultTimeScale);
}
