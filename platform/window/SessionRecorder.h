#pragma once
// Records a windowed session in the scripted-input format, one JSON object per
// line, so that a person's run replays headless to the same result:
//     {"dt": 0.016667}                                       one line per frame, in order
//     {"t": 1.25, "type": "down", "id": 0, "x": 360, "y": 400}  a finger event
//     {"t": 2.5, "pause": true}                              focus lost (false: regained)
// A finger event is written after the step line of the frame whose Input
// phase applies it, and a focus change after the step line of the frame it
// came before, with t = that frame's unscaled engine time, so a player
// that queues events with t <= the frame's time (InputScriptPlayer::Pump)
// hands each event to the same frame. A replay runs the "dt" lines as its
// frame steps, in order. Numbers are written with enough digits to read back
// the same float.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/input/Touch.h"

namespace eng::window {

class SessionRecorder {
public:
    SessionRecorder() = default;
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // False (after an error naming the file) when it cannot be written.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_File != nullptr; }
    // An event the window has just queued into Touch.
    void Queue(const TouchEvent& e);
    // The window has just run the pause (true) or resume (false) moment.
    void Pause(bool paused);
    // The frame about to run: `dt` is its step, `frameTime` the unscaled engine
    // time it reaches. Writes the step and the events queued since the last one.
    void Step(float dt, double frameTime);
    // True when every line reached the file (or nothing was open).
    bool Close();

    // One line of the format.
    static std::string FormatStep(float dt);
    static std::string FormatEvent(const TouchEvent& e, double t);
    static std::string FormatPause(bool paused, double t);

private:
    static constexpr uint64_t kFlushEverySteps = 60;
    std::FILE* m_File = nullptr;
    uint64_t m_Steps = 0;
    std::string m_Path;
    // What came since the last step, in order (focus changes among the events).
    struct Pending {
        TouchEvent event;
        bool focus = false;  // a focus change, not an event
        bool paused = false;
    };
    std::vector<Pending> m_Pending;
};

}  // namespace eng::window
