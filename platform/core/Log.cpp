/*
 * Sends each log entry to the counters, the attached captures and, with echo on, stderr. Message,
 * Warning and Error all go through Write. One shared state holds the counts, the echo flag and the
 * list of captures, which LogCapture objects join and leave by themselves.
 */
#include "Log.h"

#include <algorithm>
#include <cstdio>

#include "PrintableText.h"

namespace eng {
namespace {
struct LogState {
    size_t errors = 0;
    size_t warnings = 0;
    bool echo = true;
    std::vector<LogCapture*> captures;
};
LogState& State() {
    static LogState s;
    return s;
}
}  // namespace

void Log::Message(std::string_view text) { Write(LogLevel::Message, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
    LogState& s = State();
    if (level == LogLevel::Error) ++s.errors;
    if (level == LogLevel::Warning) ++s.warnings;
    // Comes before the echo test, so captures fill even with echo off. Each gets its own copy,
    // since `text` is just a view.
    for (LogCapture* c : s.captures) c->m_Entries.push_back({level, std::string(text)});
    if (s.echo) {
        const char* tag = level == LogLevel::Error ? "error" : level == LogLevel::Warning ? "warning" : "log";
        // Captures keep the text as it was; the terminal gets its controls spelled out.
        const std::string shown = PrintableText(text);
        std::fprintf(stderr, "[%s] %s\n", tag, shown.c_str());
    }
}

size_t Log::ErrorCount() { return State().errors; }
size_t Log::WarningCount() { return State().warnings; }
void Log::ResetCounts() {
    State().errors = 0;
    State().warnings = 0;
}
void Log::SetEcho(bool echo) { State().echo = echo; }

LogCapture::LogCapture() { State().captures.push_back(this); }
LogCapture::~LogCapture() {
    auto& c = State().captures;
    // The list holds bare pointers; one left behind would make the next Write push into a
    // destroyed capture.
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

size_t LogCapture::Count(LogLevel level) const {
    return static_cast<size_t>(std::count_if(m_Entries.begin(), m_Entries.end(),
                                             [&](const LogEntry& e) { return e.level == level; }));
}

size_t LogCapture::CountContaining(std::string_view part) const {
    return static_cast<size_t>(std::count_if(m_Entries.begin(), m_Entries.end(), [&](const LogEntry& e) {
        // An empty `part` is found at position 0 of any text, so it counts every entry.
        return e.text.find(part) != std::string::npos;
    }));
}

}  // namespace eng
