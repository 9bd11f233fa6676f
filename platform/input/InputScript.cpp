/*
 * Turns script text, one JSON object per line, into finger events, focus changes and frame steps,
 * and hands them out again frame by frame. The load functions read a file and pass its text to
 * ParseInputSession, which tags each event with the latest step line's frame and sorts the lists
 * by time. InputScriptPlayer then walks those lists with one index each, and every Pump call
 * counts as one frame. The player therefore relies on sorted lists and on exactly one Pump per
 * frame.
 */
#include "InputScript.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace eng {
namespace {

std::string Where(std::string_view source, size_t line) {
    return std::string(source) + ":" + std::to_string(line);
}

// A missing optional field returns true and leaves `out` as the caller set it, which is how a
// finger event without an id keeps id 0. A field that is present but not a number fails even when
// optional.
bool ReadNumber(const nlohmann::json& j, const char* key, double& out, bool required, std::string_view source,
                size_t line) {
    auto it = j.find(key);
    if (it == j.end()) {
        if (required) Log::Error("Input script " + Where(source, line) + ": field \"" + key + "\" is missing");
        return !required;
    }
    if (!it->is_number()) {
        Log::Error("Input script " + Where(source, line) + ": field \"" + key + "\" is not a number");
        return false;
    }
    out = it->get<double>();
    return true;
}

}  // namespace

InputScript ParseInputSession(std::string_view text, std::string_view source) {
    InputScript script;
    std::vector<ScriptedTouch>& events = script.events;
    size_t lineNo = 0;
    size_t pos = 0;
    // `<=` lets a last line without a newline, or an empty text, go through the same path. At the
    // end of the text pos becomes size + 1, which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Counting \r as blank makes the empty lines of a file with CRLF endings skip too.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) continue;
        line = line.substr(first);
        if (line[0] == '#' || line.starts_with("//")) continue;

        nlohmann::json j;
        try {
            j = nlohmann::json::parse(line);
        } catch (const std::exception& ex) {
            Log::Error("Input script " + Where(source, lineNo) + ": not a JSON object (" + ex.what() + ")");
            continue;
        }
        // Text such as `[1]` or `5` parses without an exception, so the kind of value needs its
        // own check.
        if (!j.is_object()) {
            Log::Error("Input script " + Where(source, lineNo) + ": not a JSON object");
            continue;
        }
        // The keys are tested in the order dt, pause, finger event, so a line holding dt is
        // handled as a step whatever else it contains. A rejected step opens no frame: the events
        // after it join the frame before.
        if (auto dt = j.find("dt"); dt != j.end()) {
            // A frame step; the events after it belong to this frame.
            if (!dt->is_number()) {
                Log::Error("Input script " + Where(source, lineNo) + ": field \"dt\" is not a number");
                continue;
            }
            const double v = dt->get<double>();
            if (!std::isfinite(v) || v <= 0 || v > 10) {
                Log::Error("Input script " + Where(source, lineNo) + ": field \"dt\" is " + dt->dump() +
                           ", expected seconds above 0 and at most 10");
                continue;
            }
            script.steps.push_back(static_cast<float>(v));
            continue;
        }
        if (auto pause = j.find("pause"); pause != j.end()) {
            // A focus change, run before its frame's step.
            if (!pause->is_boolean()) {
                Log::Error("Input script " + Where(source, lineNo) + ": field \"pause\" is " + pause->dump() +
                           ", expected true (focus lost) or false (focus regained)");
                continue;
            }
            double t = 0;
            if (!ReadNumber(j, "t", t, true, source, lineNo)) continue;
            if (t < 0) {
                Log::Error("Input script " + Where(source, lineNo) + ": field \"t\" is negative");
                continue;
            }
            // The index of the latest step line: 2 after three of them, and 0 - 1 = -1 before the
            // first, which leaves the moment timed by t.
            script.pauses.push_back({t, pause->get<bool>(), static_cast<int64_t>(script.steps.size()) - 1});
            continue;
        }
        ScriptedTouch st;
        double t = 0, id = 0, x = 0, y = 0;
        if (!ReadNumber(j, "t", t, true, source, lineNo) || !ReadNumber(j, "id", id, false, source, lineNo) ||
            !ReadNumber(j, "x", x, true, source, lineNo) || !ReadNumber(j, "y", y, true, source, lineNo))
            continue;
        if (t < 0) {
            Log::Error("Input script " + Where(source, lineNo) + ": field \"t\" is negative");
            continue;
        }
        // A finger's number is a whole number that fits the touch layer's;
        // a position is one a float holds (past that it would read as infinite).
        if (id != std::floor(id) || id < std::numeric_limits<int32_t>::min() ||
            id > std::numeric_limits<int32_t>::max()) {
            Log::Error("Input script " + Where(source, lineNo) + ": field \"id\" is not a whole number of 32 bits");
            continue;
        }
        // JSON numbers are read as doubles, so 1e39 arrives here as a finite value although a
        // float ends near 3.4e38.
        if (std::fabs(x) > std::numeric_limits<float>::max() || std::fabs(y) > std::numeric_limits<float>::max()) {
            Log::Error("Input script " + Where(source, lineNo) + ": field \"" +
                       (std::fabs(x) > std::numeric_limits<float>::max() ? "x" : "y") + "\" is too large for a position");
            continue;
        }
        auto type = j.find("type");
        if (type == j.end() || !type->is_string()) {
            Log::Error("Input script " + Where(source, lineNo) + ": field \"type\" is missing or not text");
            continue;
        }
        const std::string& ty = type->get_ref<const std::string&>();
        if (ty == "down")
            st.event.type = TouchEventType::Down;
        else if (ty == "move")
            st.event.type = TouchEventType::Move;
        else if (ty == "up")
            st.event.type = TouchEventType::Up;
        else {
            Log::Error("Input script " + Where(source, lineNo) + ": field \"type\" is \"" + ty +
                       "\", expected \"down\", \"move\" or \"up\"");
            continue;
        }
        st.t = t;
        st.event.id = static_cast<int32_t>(id);
        st.event.position = Vector2(static_cast<float>(x), static_cast<float>(y));
        // Same rule as for pauses: events ahead of the first step line get -1 and are timed by t
        // even in a script that has steps.
        st.frame = static_cast<int64_t>(script.steps.size()) - 1;
        events.push_back(st);
    }
    // Pump looks just at the head of each list and stops at the first entry that is not due, so
    // order matters. Stability keeps a down ahead of its up when both carry the same t.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptedTouch& a, const ScriptedTouch& b) { return a.t < b.t; });
    std::stable_sort(script.pauses.begin(), script.pauses.end(),
                     [](const ScriptedPause& a, const ScriptedPause& b) { return a.t < b.t; });
    return script;
}

// The steps are dropped but the events keep their frame numbers, so a player built from them still
// releases recorded events by counting Pump calls.
std::vector<ScriptedTouch> ParseInputScript(std::string_view text, std::string_view source) {
    return ParseInputSession(text, source).events;
}

std::vector<ScriptedTouch> LoadInputScript(const std::string& path, bool* ok) {
    return LoadInputSession(path, ok).events;
}

InputScript LoadInputSession(const std::string& path, bool* ok) {
    // A folder opens as a stream too, and then reads as nothing: it would pass
    // for an empty script, a run that nobody plays.
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing; a missing file
    // is then caught by the stream test below.
    const bool folder = std::filesystem::is_directory(path, ec);
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // An empty file sets the fail bit on ss, not on f, so it still counts as read and gives an
    // empty script with ok true.
    if (f && !folder) ss << f.rdbuf();
    if (!f || f.bad() || folder) {
        Log::Error("Input script " + path + ": cannot be read");
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    return ParseInputSession(ss.str(), path);
}

// No pause callback is passed, so focus changes that come due are consumed without effect.
void InputScriptPlayer::Pump(Touch& touch, double upTo) {
    Pump([&touch](const TouchEvent& e) { touch.Queue(e); }, upTo);
}

void InputScriptPlayer::Pump(Touch& touch, Engine& engine, double upTo) {
    Pump([&touch](const TouchEvent& e) { touch.Queue(e); }, upTo,
         [&engine](bool paused) { engine.ApplicationPause(paused); });
}

// Focus changes go out before finger events, whatever their order in time within the frame.
void InputScriptPlayer::Pump(const std::function<void(const TouchEvent&)>& sink, double upTo,
                             const std::function<void(bool paused)>& pause) {
    // `<=` on the frame also releases entries left over from earlier frames. For timed entries the
    // tolerance absorbs rounding in summed frame times: t = 0.1 is due at upTo = 0.0999995.
    const auto due = [&](int64_t frame, double t) { return frame >= 0 ? frame <= m_Frame : t <= upTo + 1e-6; };
    while (m_NextPause < m_Pauses.size() && due(m_Pauses[m_NextPause].frame, m_Pauses[m_NextPause].t)) {
        // The index moves on before the callback test, so an entry is spent even when nobody
        // listens.
        const bool paused = m_Pauses[m_NextPause++].paused;
        if (pause) pause(paused);
    }
    while (m_Next < m_Events.size() && due(m_Events[m_Next].frame, m_Events[m_Next].t)) sink(m_Events[m_Next++].event);
    // Counted even when nothing was due; an extra or skipped call would shift recorded events
    // against their steps.
    ++m_Frame;
}

// Reads by index and leaves the player's own frame counter alone, so asking for a step does not
// advance the replay.
std::optional<float> InputScriptPlayer::Step(int64_t frame) const {
    if (frame < 0 || frame >= StepCount()) return std::nullopt;
    return m_Steps[static_cast<size_t>(frame)];
}

}  // namespace eng
