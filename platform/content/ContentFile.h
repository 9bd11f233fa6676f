#pragma once
// Reading content files: the checks every file goes through before its JSON is
// looked at (missing, empty, too large, invalid UTF-8, malformed, nested too
// deeply), JSON pointers, and the sink that every fault goes to.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Content.h"

namespace eng::content {

inline constexpr size_t kMaxFileBytes = 16u << 20;  // no designer file comes near this
inline constexpr size_t kMaxDepth = 64;             // JSON nesting; the loaders recurse this deep

// Where faults go: the log ("file#/pointer: message", one error each), a list
// (the validator), or nowhere (a template's second and later copies, whose
// faults were reported with the first).
class FaultSink {
public:
    FaultSink() = default;  // logs
    explicit FaultSink(std::vector<Fault>* collect, bool log = false) : m_Collect(collect), m_Log(log) {}
    static FaultSink Quiet() {
        FaultSink s;
        s.m_Log = false;
        return s;
    }
    // Logs each fault once: the same file, pointer and message met again (the
    // game loads its scene file again at each level) is counted, not logged,
    // until Forget. A fault a file gains when edited is new, and is logged.
    static FaultSink LogOnce() {
        FaultSink s;
        s.m_Once = true;
        return s;
    }

    void Add(const std::string& file, const std::string& pointer, const std::string& message);
    size_t count() const { return m_Count; }
    // Forgets which faults were logged (LogOnce), so that they are logged again.
    void Forget() { m_Told.clear(); }

private:
    std::vector<Fault>* m_Collect = nullptr;
    bool m_Log = true;
    bool m_Once = false;
    std::set<std::string, std::less<>> m_Told;  // LogOnce: the lines logged
    size_t m_Count = 0;
};

std::string PointerJoin(const std::string& base, std::string_view key);
std::string PointerJoin(const std::string& base, size_t index);

// The name a file goes by in messages: relative to the assets folder when inside it.
std::string DisplayName(const std::filesystem::path& file);
std::string DisplayName(const std::filesystem::path& file, const std::filesystem::path& assetsRoot);

// Parses `text`; on any fault reports it (with the JSON pointer of the value being
// read when it went wrong) and returns nothing. NaN, Infinity and numbers too
// large for a double (1e400) are not faults of the file: they come back as
// non-finite doubles, for the field readers to refuse one field at a time.
std::optional<nlohmann::json> ParseJson(std::string_view text, const std::string& file, FaultSink& faults);
std::optional<nlohmann::json> ReadJsonFile(const std::filesystem::path& path, const std::string& file, FaultSink& faults);

// The checks of the common header of every file: an object with "format" equal
// to kFormatVersion and "type" a string. Returns the type, or nothing.
std::optional<std::string> CheckHeader(const nlohmann::json& doc, const std::string& file, FaultSink& faults);

// A short description of a JSON value's kind for messages ("a string", "an array").
std::string KindOf(const nlohmann::json& v);
// A value as a message shows it: its JSON text, or "NaN" and the like for the
// numbers JSON cannot write (see ParseJson).
std::string NumberText(const nlohmann::json& v);

}  // namespace eng::content
