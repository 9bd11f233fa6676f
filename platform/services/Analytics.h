#pragma once
// The analytics client: progression events (start, complete, fail of a named
// level). Events go to the outbox (Outbox.h); sending never fails the caller.
#include <cstdint>
#include <string>
#include <string_view>

namespace eng {

enum class ProgressionStatus : int32_t { Start = 0, Complete = 1, Fail = 2 };

// "start", "complete", "fail"; "unknown" for a value outside the enumeration.
const char* ProgressionStatusName(ProgressionStatus status);

class Analytics {
public:
    // Marks the client ready. Events sent before it are still recorded (a warning
    // is logged once), so no progression is lost to start-up order.
    static void Initialize();
    static bool IsInitialized();
    // Records {"service": "analytics", "name": name, "params": {"status": ...}}.
    static void NewProgressionEvent(ProgressionStatus status, const std::string& name);

    // Back to the state before Initialize (tests).
    static void ResetForTests();
};

}  // namespace eng
