#include "PlaySession.h"

#include <algorithm>

#include "autopilot/ScreenButtons.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/Touch.h"

namespace app {

PlaySession::PlaySession(eng::Engine& engine, const RunOptions& options)
    : m_Engine(engine),
      m_StopAtLevelEnds(options.levels.has_value() || options.untilLevelEnd),
      m_PressNext(options.levels.has_value()),
      m_LevelsWanted(options.levels.value_or(1)),
      m_Finger(eng::Touch::Install(engine)) {
    if (options.autoplay) m_Pilot.emplace(options.seed);
}

bool PlaySession::OutOfTime(double now) const {
    if (!m_StopAtLevelEnds) return false;
    const auto& levels = m_Tracker.Levels();
    double since = m_Tracker.LastEnd().value_or(0.0);
    if (!levels.empty()) since = std::max(since, levels.back().startSeconds);
    // Recorded steps are floats: the limit is reached within a millionth of it.
    return now - since >= kLevelTimeLimitSeconds * (1 - 1e-6);
}

bool PlaySession::AfterFrame(float dt, double now) {
    m_Tracker.Observe(now);
    if (m_StopAtLevelEnds && m_Tracker.Ended() >= m_LevelsWanted &&
        now - *m_Tracker.LastEnd() >= kAfterGameOverSeconds - 1e-9) {
        m_StopReason = m_PressNext ? "levels" : "level-end";
        return false;
    }
    // The fingers for the next frame.
    m_Finger.BeforeFrame(dt);
    if (m_Pilot) m_Pilot->BeforeFrame(m_Engine, m_Finger, dt);
    // A second after a game over, press the result screen's next button
    // (again every second until the next level is built).
    if (m_PressNext && m_Tracker.CurrentEnded() && m_Tracker.Ended() < m_LevelsWanted &&
        now - *m_Tracker.LastEnd() >= kAfterGameOverSeconds - 1e-9 &&
        now - m_LastNextPress >= kAfterGameOverSeconds - 1e-9) {
        if (std::optional<eng::Vector2> next = FindButtonCalling(m_Engine, "HandleNextButtonClick")) {
            m_Finger.Tap(*next);
            m_LastNextPress = now;
        } else if (!m_WarnedNoNext) {
            eng::Log::Error("stackrun: no next button on the result screen to press");
            m_WarnedNoNext = true;
        }
    }
    return true;
}

}  // namespace app
