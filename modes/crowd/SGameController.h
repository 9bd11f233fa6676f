#pragma once
// The crowd mode's game manager: on every scene load it finds the crowd and
// the level flow by tag, picks the level for the current level number and
// builds it, keeping the platforms' splines for the marker. It also remembers,
// until the application ends, whether the first-level onboarding has run.
//
// Starts with the crowd scene (not the splash, whose load is no level) and
// survives every load; the copy a reloaded scene brings destroys itself and
// never runs the load (the framework's registered-instance check), so each
// level is built once and its start is published once.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/game/VeltaGameManager.h"
#include "modes/crowd/LevelObject.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"

class CrowdController;
class LevelController;

class SGameController final : public Velta::Tech::VeltaGameManager<SGameController> {
    SR_COMPONENT(SGameController, eng::Behaviour)
public:
    // The registered manager if there is one, else null. Unlike Instance() it
    // never creates a manager, so code that runs during teardown or in
    // code-built scenes without one can ask it safely.
    static SGameController* Existing();

    const LevelObject::SplineList& Splines() const { return m_Splines; }
    ::CrowdController* CrowdController() const;
    ::LevelController* LevelController() const;
    const LevelObject* CurrentLevelObject() const { return m_CurrentLevelObject.get(); }
    const std::shared_ptr<LevelObject>& CurrentLevelAsset() const { return m_CurrentLevelObject; }
    // Which level description was built: its path (its name when it has
    // none), "override:" and its path for the override level, "" for none.
    std::string CurrentLevelName() const;

    void HandleSceneLoad() override;
    // Picks and builds the level under the scene's crowd and level flow.
    // (HandleSceneLoad checks their tags first and logs a missing one.)
    void BuildLevel();
    // True unless this is level 1 and the onboarding has not run since start-up.
    bool IsOnboardingDone() const;
    void MarkOnboardingDone() { m_IsOnboardingDone = true; }

    // Code-built setups (tests) give the level list directly.
    void SetLevels(std::vector<std::shared_ptr<LevelObject>> levels, int32_t loopFrom) {
        m_LevelObjects = std::move(levels);
        m_LevelsToLoopFrom = loopFrom;
    }
    void SetOverrideLevel(std::shared_ptr<LevelObject> level) { m_OverrideLevel = std::move(level); }
    int32_t LevelCount() const { return static_cast<int32_t>(m_LevelObjects.size()); }
    int32_t LevelsToLoopFrom() const { return m_LevelsToLoopFrom; }
    // Number of levels built since start-up (a reload builds one more).
    int32_t BuildCount() const { return m_BuildCount; }

    void VisitFields(eng::FieldVisitor& v) override;
    // A loop from past the last level, which play brings back to the last.
    void CheckContent(eng::ContentFaults& faults) const override;

protected:
    void Awake() override;

private:
    std::shared_ptr<LevelObject> m_OverrideLevel;
    std::vector<std::shared_ptr<LevelObject>> m_LevelObjects;
    int32_t m_LevelsToLoopFrom = 1;
    eng::Ref<::CrowdController> m_CrowdController;
    eng::Ref<::LevelController> m_LevelController;
    LevelObject::SplineList m_Splines;
    std::shared_ptr<LevelObject> m_CurrentLevelObject;
    bool m_IsOnboardingDone = false;
    int32_t m_BuildCount = 0;
    static inline eng::Ref<SGameController> s_Registered;
};
