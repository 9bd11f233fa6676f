#pragma once
// Scripted finger input for headless runs and tests: one JSON object per line.
//
// Finger events:
//     {"t": 1.5, "type": "down", "id": 0, "x": 360, "y": 400}
// t: unscaled seconds since the engine started (number, >= 0)
// type: "down", "move" or "up"
// id: finger id (integer, default 0)
// x, y: screen position in pixels, origin at the bottom left (numbers)
//
// Frame steps (written by the window player's --record):
//     {"dt": 0.016667}
// one line per frame, in order: the real time step that frame ran with. The
// finger events that follow a step line (up to the next one) were applied in
// that frame's Input phase, so a replay hands them to the same frame whatever
// rounding the times went through. A script without step lines is timed by
// "t" alone, as before.
//
// Focus changes (written by --record when the window loses or regains it):
//     {"t": 2.5, "pause": true}     the pause moment (focus lost)
//     {"t": 3.75, "pause": false}   the resume moment (focus regained)
// The moment runs before the frame's step, as the window ran it: in a
// recorded session that is the frame of the step line it follows, otherwise
// the first frame reaching t. Its place among the finger events of its frame
// does not matter: those are only applied in the frame's Input phase.
//
// Blank lines and lines starting with '#' or "//" are skipped. A bad line is
// logged as an error naming the file, the line and the field, and skipped.
// Events are sorted by time (stable, so equal times keep the file's order).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Touch.h"

namespace eng {

class Engine;

struct ScriptedTouch {
    double t = 0;
    TouchEvent event;
    // Recorded sessions: the frame (0 = the first) whose Input phase applies
    // the event. -1: the event is timed by `t` alone.
    int64_t frame = -1;
};

// A pause (true) or resume (false) moment; `t` and `frame` as a finger event's.
struct ScriptedPause {
    double t = 0;
    bool paused = true;
    int64_t frame = -1;
};

// A whole script: the finger events, the focus changes and, for a recorded
// session, the step of every frame.
struct InputScript {
    std::vector<ScriptedTouch> events;
    std::vector<ScriptedPause> pauses;  // in time order
    std::vector<float> steps;  // seconds, > 0, one per frame in order; empty without step lines
    bool HasSteps() const { return !steps.empty(); }
};

// Parses the text of a script; `source` names it in error messages.
InputScript ParseInputSession(std::string_view text, std::string_view source);
// Reads and parses a file. A missing file is an error and gives an empty
// script; `ok` (when given) tells the two apart.
InputScript LoadInputSession(const std::string& path, bool* ok = nullptr);
// The finger events alone (step lines are read and dropped).
std::vector<ScriptedTouch> ParseInputScript(std::string_view text, std::string_view source);
std::vector<ScriptedTouch> LoadInputScript(const std::string& path, bool* ok = nullptr);

// Feeds a script into a Touch service as the frames pass.
//
// A replay of a recorded session runs one frame per step:
//     InputScriptPlayer player(LoadInputSession(path));
//     for (int64_t f = 0; f < player.StepCount(); ++f) {
//         const float dt = *player.Step(f);
//         player.Pump(touch, engine, engine.time().unscaledTime + dt);
//         engine.Step(dt);
//     }
class InputScriptPlayer {
public:
    explicit InputScriptPlayer(std::vector<ScriptedTouch> events) : m_Events(std::move(events)) {}
    explicit InputScriptPlayer(InputScript script)
        : m_Events(std::move(script.events)), m_Pauses(std::move(script.pauses)), m_Steps(std::move(script.steps)) {}

    // Call once per frame, before Engine::Step, with the unscaled time the
    // frame will reach (engine.time().unscaledTime + dt), or hand the player to
    // Touch::PlayScript, which pumps it at the start of each Input phase.
    // Queues every event not queued yet that belongs to this frame: a recorded
    // event of this frame (or an earlier one), or a timed event with
    // t <= upTo (plus a microsecond of tolerance). The n-th call is frame n-1.
    void Pump(Touch& touch, double upTo);
    // The same, and first runs the frame's pause and resume moments on the
    // engine (Engine::ApplicationPause), as the window did before the step:
    // what a replay calls before each Engine::Step.
    void Pump(Touch& touch, Engine& engine, double upTo);
    // The same, handing each event to `sink` and each focus change to
    // `pause` (when given) instead (the window player queues them with its
    // own, so they are recorded too).
    void Pump(const std::function<void(const TouchEvent&)>& sink, double upTo,
              const std::function<void(bool paused)>& pause = {});
    bool Finished() const { return m_Next >= m_Events.size() && m_NextPause >= m_Pauses.size(); }
    size_t Remaining() const { return m_Events.size() - m_Next; }
    const std::vector<ScriptedTouch>& Events() const { return m_Events; }
    const std::vector<ScriptedPause>& Pauses() const { return m_Pauses; }

    // Recorded frame steps.
    bool HasSteps() const { return !m_Steps.empty(); }
    int64_t StepCount() const { return static_cast<int64_t>(m_Steps.size()); }
    // The step of frame `frame` (0 = the first); none past the recording.
    std::optional<float> Step(int64_t frame) const;
    const std::vector<float>& Steps() const { return m_Steps; }

private:
    std::vector<ScriptedTouch> m_Events;
    std::vector<ScriptedPause> m_Pauses;
    std::vector<float> m_Steps;
    size_t m_Next = 0;
    size_t m_NextPause = 0;
    int64_t m_Frame = 0;  // the frame the next Pump serves
};

}  // namespace eng
