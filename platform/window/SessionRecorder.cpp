#include "SessionRecorder.h"

#include <cinttypes>

#include "platform/core/Log.h"

namespace eng::window {

SessionRecorder::~SessionRecorder() { Close(); }

bool SessionRecorder::Open(const std::string& path) {
    Close();
    m_File = std::fopen(path.c_str(), "wb");
    if (!m_File) {
        Log::Error("record file '" + path + "' cannot be written");
        return false;
    }
    m_Path = path;
    std::fputs("# stackrun session: \"dt\" lines are frame steps, the others finger events\n", m_File);
    return true;
}

void SessionRecorder::Queue(const TouchEvent& e) {
    if (m_File) m_Pending.push_back({e, false, false});
}

void SessionRecorder::Pause(bool paused) {
    if (m_File) m_Pending.push_back({TouchEvent{}, true, paused});
}

std::string SessionRecorder::FormatStep(float dt) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{\"dt\": %.9g}\n", static_cast<double>(dt));
    return buf;
}

std::string SessionRecorder::FormatEvent(const TouchEvent& e, double t) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"t\": %.17g, \"type\": \"%s\", \"id\": %" PRId32 ", \"x\": %.9g, \"y\": %.9g}\n", t,
                  ToString(e.type), e.id, static_cast<double>(e.position.x), static_cast<double>(e.position.y));
    return buf;
}

std::string SessionRecorder::FormatPause(bool paused, double t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{\"t\": %.17g, \"pause\": %s}\n", t, paused ? "true" : "false");
    return buf;
}

void SessionRecorder::Step(float dt, double frameTime) {
    if (!m_File) return;
    std::fputs(FormatStep(dt).c_str(), m_File);
    for (const Pending& p : m_Pending)
        std::fputs((p.focus ? FormatPause(p.paused, frameTime) : FormatEvent(p.event, frameTime)).c_str(), m_File);
    m_Pending.clear();
    // Out to the file about once a second of play: a game that crashes (when
    // a record is wanted most) loses at most that much of it, not the last
    // few hundred lines the stream holds.
    if (++m_Steps % kFlushEverySteps == 0) std::fflush(m_File);
}

bool SessionRecorder::Close() {
    if (!m_File) return true;
    // A write that failed on the way (a full disk) leaves the stream's error
    // set even when the last flush succeeds: the file misses lines either way.
    const bool written = std::ferror(m_File) == 0;
    const bool closed = std::fclose(m_File) == 0;
    m_File = nullptr;
    if (written && closed) return true;
    Log::Error("record file '" + m_Path + "' could not be finished; it misses the end of the session");
    return false;
}

}  // namespace eng::window
