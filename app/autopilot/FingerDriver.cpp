#include "FingerDriver.h"

#include <algorithm>

#include "platform/input/Touch.h"

namespace app {

void FingerDriver::BeforeFrame(float unscaledDt) {
    // A finger that the touch layer has neither down nor queued to come down
    // was lifted by someone else: the window lifts every finger when it loses
    // the focus. It is up for the driver too, or the autopilot would go on
    // "holding" a finger the game no longer sees, and never press again.
    if (m_Held) {
        m_Touch.ReleasesForAll(m_Down);
        const bool down = std::any_of(m_Down.begin(), m_Down.end(), [&](const eng::TouchEvent& e) { return e.id == m_Id; });
        if (!down) {
            m_Held = false;
            m_TapLeft = -1;
        }
    }
    if (!Tapping()) return;
    m_TapLeft -= unscaledDt;
    if (m_TapLeft <= 0) Release();
}

void FingerDriver::Press(eng::Vector2 screenPos) {
    if (m_Held) return;
    m_Held = true;
    m_TapLeft = -1;
    m_Position = screenPos;
    m_Touch.Press(m_Id, screenPos);
}

void FingerDriver::MoveTo(eng::Vector2 screenPos) {
    if (!m_Held || (screenPos.x == m_Position.x && screenPos.y == m_Position.y)) return;
    m_Position = screenPos;
    m_Touch.Move(m_Id, screenPos);
}

void FingerDriver::Release() {
    if (!m_Held) return;
    m_Held = false;
    m_TapLeft = -1;
    m_Touch.Release(m_Id, m_Position);
}

void FingerDriver::Tap(eng::Vector2 screenPos, float hold) {
    Release();
    Press(screenPos);
    m_TapLeft = hold;
}

}  // namespace app
