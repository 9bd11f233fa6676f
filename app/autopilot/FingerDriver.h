#pragma once
// One finger on the touch layer, moved the way a person moves it: press, drag,
// lift, and taps that go down on one frame and come up a few frames later.
// The autopilot and the runner's "next" presses both play through it, so the
// game sees the same events a window would send.
//
// Call BeforeFrame() once before every Engine::Step: it lifts a tapping finger
// when its time is up, and takes note of a finger lifted by someone else.
// Everything is queued on the touch service and reaches the game in the next
// Input phase.
#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/input/Touch.h"

namespace app {

class FingerDriver {
public:
    explicit FingerDriver(eng::Touch& touch, int32_t fingerId = 0) : m_Touch(touch), m_Id(fingerId) {}

    // Lifts a finger whose tap has lasted long enough; counts unscaled time.
    void BeforeFrame(float unscaledDt);

    bool Held() const { return m_Held; }
    bool Tapping() const { return m_Held && m_TapLeft >= 0; }
    eng::Vector2 Position() const { return m_Position; }

    // Puts the finger down (no-op while it is already down).
    void Press(eng::Vector2 screenPos);
    // Drags the held finger to a new position (no-op while it is up).
    void MoveTo(eng::Vector2 screenPos);
    // Drags the held finger by a screen delta.
    void MoveBy(eng::Vector2 delta) { MoveTo(m_Position + delta); }
    // Lifts the finger where it is (no-op while it is up).
    void Release();
    // Press now, lift after `hold` unscaled seconds (short enough to count as a
    // tap). Lifts a finger that is already down first.
    void Tap(eng::Vector2 screenPos, float hold = 0.05f);

private:
    eng::Touch& m_Touch;
    int32_t m_Id;
    bool m_Held = false;
    float m_TapLeft = -1;  // seconds until a tap lifts; negative: not tapping
    eng::Vector2 m_Position{0, 0};
    std::vector<eng::TouchEvent> m_Down;  // scratch: the fingers the touch layer has down
};

}  // namespace app
