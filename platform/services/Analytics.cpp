/*
 * Turns progress through a named level into outbox events, with the status as a text parameter.
 * The shared state holds just the ready flag and whether the early warning was given; neither one
 * stops an event from being sent.
 */
#include "Analytics.h"

#include "Outbox.h"
#include "platform/core/Log.h"

namespace eng {
namespace {
struct AnalyticsState {
    bool initialized = false;
    bool warnedEarly = false;
};
AnalyticsState& State() {
    static AnalyticsState s;
    return s;
}
}  // namespace

const char* ProgressionStatusName(ProgressionStatus status) {
    switch (status) {
        case ProgressionStatus::Start: return "start";
        case ProgressionStatus::Complete: return "complete";
        case ProgressionStatus::Fail: return "fail";
    }
    // Reached by a value cast from outside 0 to 2.
    return "unknown";
}

void Analytics::Initialize() { State().initialized = true; }
bool Analytics::IsInitialized() { return State().initialized; }

void Analytics::NewProgressionEvent(ProgressionStatus status, const std::string& name) {
    AnalyticsState& s = State();
    // Tests both flags, so a burst of early events logs one line.
    if (!s.initialized && !s.warnedEarly) {
        s.warnedEarly = true;
        Log::Warning("Analytics event \"" + name + "\" sent before Analytics::Initialize");
    }
    Outbox::Send("analytics", name, {{"status", ProgressionStatusName(status)}});
}

void Analytics::ResetForTests() { State() = {}; }

}  // namespace eng
