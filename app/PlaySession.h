#pragma once
// What drives a run of the game besides its frames, shared by the headless
// runner and the window player: the per-level records of the report, the
// autopilot (--autoplay), the next-button presses between levels (--levels N)
// and the stop at level ends (--until-level-end, --levels N).
//
//   app::PlaySession session(engine, options);
//   engine.LoadSceneNow(index);
//   while (...) {
//       engine.Step(dt);
//       if (!session.AfterFrame(dt, now)) break;   // now: run time after the frame
//   }
//   report["levels"] = session.Tracker().ToJson();
//
// AfterFrame reads the game as the frame left it and queues the finger's
// events, which the touch layer hands to the game in the next frame's Input
// phase, so calling it after a frame or before the next one is the same.
#include <cstdint>
#include <optional>
#include <string>

#include "LevelTracker.h"
#include "RunOptions.h"
#include "autopilot/Autopilot.h"
#include "autopilot/FingerDriver.h"

namespace eng {
class Engine;
}

namespace app {

class PlaySession {
public:
    // A person looks at the result screen this long before pressing next; a
    // run that stops at a level end stops this long after its game over.
    static constexpr double kAfterGameOverSeconds = 1.0;
    // Runs that stop at level ends but give no length give up when this much
    // simulated time passes without a level ending (levels take 30 to 90
    // seconds to play), so a level that can never end stops a long run at
    // once instead of using up the time of every level still to come.
    static constexpr double kLevelTimeLimitSeconds = 300.0;

    // Uses the engine's touch service (installed if it is not there yet).
    PlaySession(eng::Engine& engine, const RunOptions& options);

    // After every frame: `dt` the frame's unscaled step, `now` the run time at
    // its end. False once the run should stop (StopReason says why).
    bool AfterFrame(float dt, double now);

    // True when the run stops at level ends (--levels or --until-level-end).
    bool StopsAtLevelEnds() const { return m_StopAtLevelEnds; }
    int32_t LevelsWanted() const { return m_LevelsWanted; }
    // "" while running; "levels" or "level-end" once it has stopped.
    const std::string& StopReason() const { return m_StopReason; }
    const LevelTracker& Tracker() const { return m_Tracker; }
    // True when the run stops at level ends and kLevelTimeLimitSeconds have
    // passed by `now` since the last level ended or began.
    bool OutOfTime(double now) const;

private:
    eng::Engine& m_Engine;
    bool m_StopAtLevelEnds;
    bool m_PressNext;
    int32_t m_LevelsWanted;
    FingerDriver m_Finger;
    std::optional<Autopilot> m_Pilot;
    LevelTracker m_Tracker;
    double m_LastNextPress = -1e9;
    bool m_WarnedNoNext = false;
    std::string m_StopReason;
};

}  // namespace app
