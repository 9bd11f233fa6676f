#pragma once
// The visible flow of one level: tap to start, the hold-to-stack hint, the
// progress bar fed from the tracked object's distance to the finish line, and
// the end of the level (completed through the game manager, result screen,
// confetti and the victory camera on success). Sits on the object tagged
// "ESSENTIALS".
//
// Moments:
//   OnEnable   joins the bus event OnGameOver (OnDisable leaves).
//   Start      finds the object tagged "FinishLine" and measures the level.
//   LateUpdate feeds the progress bar until the level is over.
#include <any>
#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"

namespace eng {
class Object;
class VirtualCamera;
}  // namespace eng

class TestMarker;
class LevelProgressBar;

class LevelController : public eng::Behaviour {
    SR_COMPONENT(LevelController, eng::Behaviour)
public:
    // The tap-to-start prompt: hides it and starts the crowd.
    void HandleGameStart();
    // Either result screen's next button: reloads the active scene.
    void HandleNextButtonClick();
    void ShowHoldToStack();
    void HideHoldToStack();
    // The bus's OnGameOver (payload: bool success). Only the first is handled.
    void OnGameOver(const std::any& data);

    bool IsGameOverHandled() const { return m_IsGameOverHandled; }
    // "success", "failure" or "none" (still running).
    const char* Result() const;
    float TotalLengthOfLevel() const { return m_TotalLengthOfLevel; }
    // The start prompt was tapped (not Behaviour::HasStarted, which tells that Start ran).
    bool IsGameStarted() const { return m_GameStarted; }

    void VisitFields(eng::FieldVisitor& v) override;
    static void ExposeOps(eng::OpTable<LevelController>& ops);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void LateUpdate() override;

private:
    eng::Ref<eng::Object> m_CameraTarget;
    eng::Ref<eng::Object> m_GameOverSuccessUI;
    eng::Ref<eng::Object> m_GameOverFailureUI;
    eng::Ref<eng::Object> m_TapToStartUI;
    eng::Ref<eng::Object> m_HoldToStackUI;
    eng::Ref<eng::VirtualCamera> m_VictoryCamera;
    eng::Ref<TestMarker> m_Marker;
    eng::Ref<LevelProgressBar> m_LevelProgressBar;
    eng::Ref<eng::Object> m_TrackingObject;
    eng::Ref<eng::Object> m_FinishLine;
    bool m_IsGameOverHandled = false;
    float m_TotalLengthOfLevel = 0;
    bool m_Success = false;
    bool m_GameStarted = false;
};
