#pragma once
// The first level's teaching moment: the first bot to reach this trigger
// freezes the game (time scale 0), shows the hold-to-stack hint and lets the
// crowd stack from now on; the next finger press hides the hint and restores
// the time scale (that same press also starts the tower).
#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/Handle.h"

namespace eng {
class Collider;
struct Finger;
}  // namespace eng

class LevelController;

class OnboardingMarker : public eng::Behaviour {
    SR_COMPONENT(OnboardingMarker, eng::Behaviour)
public:
    void TriggeredOnboarding();
    void OnFingerDown(const eng::Finger& finger);
    bool HasTriggered() const { return m_HasTriggeredOnboarding; }

protected:
    void Start() override;
    void OnDisable() override;
    void OnTriggerEnter(eng::Collider& other) override;

private:
    eng::Ref<LevelController> m_LevelController;
    float m_DefaultTimeScale = 1;
    bool m_HasTriggeredOnboarding = false;
    int32_t m_CurrentLevelNumber = 0;
    bool m_Listening = false;
};
