#include "modes/crowd/SGameController.h"

#include "modes/crowd/CrowdController.h"
#include "modes/crowd/LevelController.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

void SGameController::VisitFields(eng::FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_OverrideLevel", m_OverrideLevel);
    v("m_LevelObjects", m_LevelObjects);
    // A level number: the loop starts at level 1 or later (past the last level
    // it is a fault too, see CheckContent, and play brings it back to the last).
    v.Range(1, eng::FieldVisitor::kNoMax);
    v("m_LevelsToLoopFrom", m_LevelsToLoopFrom);
}

void SGameController::CheckContent(eng::ContentFaults& faults) const {
    const auto count = static_cast<int32_t>(m_LevelObjects.size());
    if (count > 0 && m_LevelsToLoopFrom > count)
        faults.Add("/m_LevelsToLoopFrom", "level " + std::to_string(m_LevelsToLoopFrom) + " is past the last of the " +
                                              std::to_string(count) +
                                              " levels in m_LevelObjects; play loops from the last");
}

::CrowdController* SGameController::CrowdController() const { return m_CrowdController.Get(); }
::LevelController* SGameController::LevelController() const { return m_LevelController.Get(); }

SGameController* SGameController::Existing() { return s_Registered.Get(); }

void SGameController::Awake() {
    VeltaGameManager::Awake();
    if (!IsRegisteredInstance()) return;  // a copy, destroyed at the end of this frame
    s_Registered = this;
    // The shared parts (palettes, sounds, settings toggles) read the switches
    // and the level number through this accessor.
    Velta::Tech::GameSettingsSource::Set([]() -> Velta::Tech::IGameSettings* { return SGameController::Existing(); });
}

std::string SGameController::CurrentLevelName() const {
    if (!m_CurrentLevelObject) return {};
    if (m_CurrentLevelObject == m_OverrideLevel) return "override:" + m_CurrentLevelObject->path();
    return m_CurrentLevelObject->path().empty() ? m_CurrentLevelObject->name() : m_CurrentLevelObject->path();
}

void SGameController::HandleSceneLoad() {
    eng::Engine& e = gameObject().engine();
    m_CrowdController.Reset();
    m_LevelController.Reset();
    m_Splines.clear();
    m_CurrentLevelObject.reset();
    eng::Object* crowdObj = e.FindWithTag("CrowdController");
    eng::Object* flowObj = e.FindWithTag("ESSENTIALS");
    if (crowdObj) m_CrowdController = crowdObj->GetComponent<::CrowdController>();
    if (flowObj) m_LevelController = flowObj->GetComponent<::LevelController>();
    // The splash scene has neither: nothing to build there, and nothing to say.
    if (!crowdObj && !flowObj) return;
    bool missing = false;
    if (!m_CrowdController) {
        eng::Log::Error("SGameController: scene \"" + e.activeScene().name() +
                        "\" has no object tagged \"CrowdController\" with a CrowdController; the level is not built");
        missing = true;
    }
    if (!m_LevelController) {
        eng::Log::Error("SGameController: scene \"" + e.activeScene().name() +
                        "\" has no object tagged \"ESSENTIALS\" with a LevelController; the level is not built");
        missing = true;
    }
    if (missing) return;
    BuildLevel();
}

void SGameController::BuildLevel() {
    std::shared_ptr<LevelObject> level = m_OverrideLevel;
    if (!level) {
        const int32_t count = static_cast<int32_t>(m_LevelObjects.size());
        if (count == 0) {
            eng::Log::Error("SGameController: m_LevelObjects is empty; no level to build");
            return;
        }
        const int32_t resolved = GetResolvedLevelNumber(CurrentLevelNumber(), count, m_LevelsToLoopFrom);
        const int32_t idx = std::clamp(resolved, 1, count) - 1;
        level = m_LevelObjects[static_cast<size_t>(idx)];
        if (!level) {
            // An entry left empty, or whose file could not be read (its fault
            // is already in the log with the file), would leave the player on
            // a level with no track, and every retry the same. The next
            // readable level in play order stands in for it, so the game goes
            // on and a success still moves the level number on.
            const int32_t loopStart = std::clamp(m_LevelsToLoopFrom, 1, count) - 1;
            int32_t stand = idx;
            for (int32_t tries = 0; tries < count && !level; ++tries) {
                stand = stand + 1 < count ? stand + 1 : loopStart;
                level = m_LevelObjects[static_cast<size_t>(stand)];
            }
            const std::string entry = "m_LevelObjects[" + std::to_string(idx) + "] (level " +
                                      std::to_string(CurrentLevelNumber()) + ") is not set or could not be read";
            if (!level) {
                eng::Log::Error("SGameController: " + entry + ", nor could any other level; no level built");
                m_CurrentLevelObject.reset();
                m_Splines.clear();
                return;
            }
            eng::Log::Error("SGameController: " + entry + "; building m_LevelObjects[" + std::to_string(stand) +
                            "] (\"" + level->name() + "\") in its place");
        }
    }
    m_CurrentLevelObject = level;
    m_Splines = LevelObject::BuildLevel(*m_CurrentLevelObject);
    ++m_BuildCount;
}

bool SGameController::IsOnboardingDone() const { return !(CurrentLevelNumber() == 1 && !m_IsOnboardingDone); }
