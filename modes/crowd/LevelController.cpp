/*
 * Runs a level from the start prompt to its result screen. Start measures the distance to the
 * finish and gives it to the bar as denominator; LateUpdate then supplies the distance covered as
 * numerator. The game-over event sets m_IsGameOverHandled, which ends that feeding and blocks
 * further results. Scene references are looked up at each use, and an unset one skips only the
 * work that depends on it.
 */
#include "modes/crowd/LevelController.h"

#include "framework/events/EventManager.h"
#include "framework/events/Payload.h"
#include "modes/crowd/CrowdController.h"
#include "modes/crowd/CrowdEffects.h"
#include "modes/crowd/LevelProgressBar.h"
#include "modes/crowd/SGameController.h"
#include "modes/crowd/TestMarker.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//camera/VirtualCamera.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

using Velta::Settings::Events;
using Velta::Tech::EventManager;

void LevelController::VisitFields(eng::FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_CameraTarget", m_CameraTarget);
    v("m_GameOverSuccessUI", m_GameOverSuccessUI);
    v("m_GameOverFailureUI", m_GameOverFailureUI);
    v("m_TapToStartUI", m_TapToStartUI);
    v("m_HoldToStackUI", m_HoldToStackUI);
    v("m_VictoryCamera", m_VictoryCamera);
    v("m_Marker", m_Marker);
    v("m_LevelProgressBar", m_LevelProgressBar);
    v("m_TrackingObject", m_TrackingObject);
}

void LevelController::ExposeOps(eng::OpTable<LevelController>& ops) {
    ops.Add<&LevelController::HandleGameStart>("HandleGameStart");
    ops.Add<&LevelController::HandleNextButtonClick>("HandleNextButtonClick");
    ops.Add<&LevelController::ShowHoldToStack>("ShowHoldToStack");
    ops.Add<&LevelController::HideHoldToStack>("HideHoldToStack");
}

void LevelController::OnEnable() {
    EventManager::StartListening(Events::OnGameOver, eng::Bind<&LevelController::OnGameOver>(this));
}

void LevelController::OnDisable() {
    // Binds the same method and object as OnEnable, so that the listener named here is the one
    // that was added.
    EventManager::StopListening(Events::OnGameOver, eng::Bind<&LevelController::OnGameOver>(this));
}

void LevelController::Start() {
    eng::Object* finish = eng::FindWithTag("FinishLine");
    if (!finish) {
        // Without a finish the level can still be lost, and the bar stays empty.
        eng::Log::Error("LevelController: scene \"" + gameObject().scene().name() +
                        "\" has no object tagged \"FinishLine\"; the progress bar stays at 0");
        return;
    }
    m_FinishLine = finish;
    eng::Object* tracked = m_TrackingObject.Get();
    if (!tracked) {
        eng::Log::Error("LevelController: m_TrackingObject is not set; the progress bar stays at 0");
        return;
    }
    // Measured once, as a straight line from where the tracked object stands at Start; later
    // progress is judged against this fixed length.
    m_TotalLengthOfLevel = eng::math::Distance(finish->transform().position(), tracked->transform().position());
    if (LevelProgressBar* bar = m_LevelProgressBar.Get()) bar->SetDenominator(m_TotalLengthOfLevel);
}

void LevelController::LateUpdate() {
    // Once the result is in, the bar keeps its last target, whatever the tracked object does
    // afterwards.
    if (m_IsGameOverHandled) return;
    eng::Object* finish = m_FinishLine.Get();
    eng::Object* tracked = m_TrackingObject.Get();
    LevelProgressBar* bar = m_LevelProgressBar.Get();
    if (!finish || !tracked || !bar) return;
    // Progress is the starting distance less the remaining one: 200 at the start and 150 left
    // gives 50. Standing farther away than at the start gives a negative numerator.
    bar->SetNumerator(m_TotalLengthOfLevel -
                      eng::math::Distance(finish->transform().position(), tracked->transform().position()));
}

void LevelController::HandleGameStart() {
    if (eng::Object* tap = m_TapToStartUI.Get()) tap->SetActive(false);
    // Set even when no game manager or crowd exists, so it records the tap and not that the crowd
    // is running.
    m_GameStarted = true;
    SGameController* gm = SGameController::Existing();
    if (CrowdController* crowd = gm ? gm->CrowdController() : nullptr) crowd->StartRunning();
}

void LevelController::HandleNextButtonClick() {
    eng::Engine& e = gameObject().engine();
    e.LoadScene(e.activeScene().buildIndex());
}

void LevelController::ShowHoldToStack() {
    if (eng::Object* o = m_HoldToStackUI.Get()) o->SetActive(true);
}

void LevelController::HideHoldToStack() {
    if (eng::Object* o = m_HoldToStackUI.Get()) o->SetActive(false);
}

const char* LevelController::Result() const {
    if (!m_IsGameOverHandled) return "none";
    return m_Success ? "success" : "failure";
}

void LevelController::OnGameOver(const std::any& data) {
    if (m_IsGameOverHandled) return;
    const bool* success = Velta::Tech::PayloadAs<bool>(data, Events::OnGameOver, "LevelController");
    // Leaves before the flag is set, so an event without a usable bool doesn't use up the one
    // result the level accepts.
    if (!success) return;
    // Set before the calls below, so an OnGameOver raised while they run returns at once.
    m_IsGameOverHandled = true;
    m_Success = *success;
    if (SGameController* gm = SGameController::Existing()) gm->LevelComplete(*success);
    if (!*success) {
        if (eng::Object* ui = m_GameOverFailureUI.Get()) ui->SetActive(true);
        return;
    }
    if (eng::Object* ui = m_GameOverSuccessUI.Get()) ui->SetActive(true);
    if (eng::Object* target = m_CameraTarget.Get())
        crowd_effects::Particle(crowd_effects::ParticleId::Confetti, target->transform().position());

    // A separate object for the camera to follow, so turning it for the shot leaves the marker
    // alone. Without a marker or spline it stays where it was created, and the camera still uses
    // it.
    eng::Object* camTarget = eng::NewObject("VictoryCameraTarget");
    if (TestMarker* marker = m_Marker.Get()) {
        if (auto* spline = marker->CurrentSpline()) {
            // The marker's position becomes a percent along the spline and then a point again,
            // which puts the target on the spline itself.
            const double percent = marker->GetPercentInSpline(marker->transform().position());
            camTarget->transform().SetPosition(spline->EvaluatePosition(percent));
        }
    }
    // A fixed world rotation, tilted 20 degrees and turned half round, that does not depend on the
    // spline's direction.
    camTarget->transform().SetRotation(eng::math::Euler(20, 180, 0));
    if (eng::VirtualCamera* cam = m_VictoryCamera.Get()) {
        cam->SetFollow(&camTarget->transform());
        cam->SetLookAt(&camTarget->transform());
        // Activated last, so the camera already has its follow and look-at targets when it comes
        // on.
        cam->gameObject().SetActive(true);
    }
}
