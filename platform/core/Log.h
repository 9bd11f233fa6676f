#pragma once
// The engine log: error, warning and plain message. Texts that the game quotes
// are kept exactly as given; the echo on stderr spells out control characters
// (see PrintableText.h). Tests attach a capture to read what was logged.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

enum class LogLevel : int32_t { Message = 0, Warning = 1, Error = 2 };

struct LogEntry {
    LogLevel level;
    std::string text;
};

class Log {
public:
    static void Message(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);

    // Counts since start-up (or the last ResetCounts), for the run report.
    static size_t ErrorCount();
    static size_t WarningCount();
    static void ResetCounts();

    // Echo to stderr (on by default; the headless runner and tests may turn it off).
    static void SetEcho(bool echo);
};

// Records every entry written while it lives. Captures nest; each sees all entries.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEntry>& Entries() const { return m_Entries; }
    size_t Count(LogLevel level) const;
    // Number of entries of any level whose text contains `part`.
    size_t CountContaining(std::string_view part) const;
    bool Contains(std::string_view part) const { return CountContaining(part) > 0; }
    void Clear() { m_Entries.clear(); }

private:
    friend class Log;
    std::vector<LogEntry> m_Entries;
};

}  // namespace eng
