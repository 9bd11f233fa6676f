#pragma once
// Scripted finger input for headless runs and tests: one JSON object per line,
//     {"t": 1.5, "type": "down", "id": 0, "x": 360, "y": 400}
// t: unscaled seconds since the engine started (number, >= 0)
// type: "down", "move" or "up"
// id: finger id (integer, default 0)
// x, y: screen position in pixels, origin at the bottom left (numbers)
// Blank lines and lines starting with '#' or "//" are skipped. A bad line is
// logged as an error naming the file, the line and the field, and skipped.
// Events are sorted by time (stable, so equal times keep the file's order).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Touch.h"

namespace eng {

struct ScriptedTouch {
    double t = 0;
    TouchEvent event;
};

// Parses the text of a script; `source` names it in error messages.
std::vector<ScriptedTouch> ParseInputScript(std::string_view text, std::string_view source);
// Reads and parses a file. A missing file is an error and gives no events;
// `ok` (when given) tells the two apart.
std::vector<ScriptedTouch> LoadInputScript(const std::string& path, bool* ok = nullptr);

// Feeds a script into a Touch service as simulated time passes.
class InputScriptPlayer {
public:
    explicit InputScriptPlayer(std::vector<ScriptedTouch> events) : m_Events(std::move(events)) {}

    // Queues every event with t <= upTo (plus a microsecond of tolerance) that
    // has not been queued yet. Call it once per frame before Engine::Step with
    // the unscaled time the frame will reach (engine.time().unscaledTime + dt),
    // or hand the player to Touch::PlayScript, which pumps it at the start of each
    // Input phase with the frame's unscaled time.
    void Pump(Touch& touch, double upTo);
    bool Finished() const { return m_Next >= m_Events.size(); }
    size_t Remaining() const { return m_Events.size() - m_Next; }
    const std::vector<ScriptedTouch>& Events() const { return m_Events; }

private:
    std::vector<ScriptedTouch> m_Events;
    size_t m_Next = 0;
};

}  // namespace eng
