#include "ContentFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <system_error>

#include "Resources.h"
#include "platform/core/Log.h"

namespace eng::content {
namespace fs = std::filesystem;
using nlohmann::json;

void FaultSink::Add(const std::string& file, const std::string& pointer, const std::string& message) {
    ++m_Count;
    if (m_Collect) m_Collect->push_back({file, pointer, message});
    if (!m_Log) return;
    std::string line = file + (pointer.empty() ? "" : "#" + pointer) + ": " + message;
    if (m_Once && !m_Told.insert(line).second) return;
    Log::Error(line);
}

std::string PointerJoin(const std::string& base, std::string_view key) {
    std::string out = base;
    out += '/';
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

std::string PointerJoin(const std::string& base, size_t index) { return base + "/" + std::to_string(index); }

std::string DisplayName(const fs::path& file) { return DisplayName(file, Resources::AssetsRoot()); }

std::string DisplayName(const fs::path& file, const fs::path& assetsRoot) {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(assetsRoot, ec);
    fs::path full = fs::weakly_canonical(file, ec);
    if (!ec && !root.empty()) {
        fs::path rel = full.lexically_relative(root);
        if (!rel.empty() && *rel.begin() != "..") return rel.generic_string();
    }
    return file.generic_string();
}

namespace {

// Returns the byte offset of the first invalid UTF-8 sequence, or npos.
size_t FindInvalidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return i;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += n;
    }
    return std::string_view::npos;
}

// JSON has no NaN or infinity, and nlohmann refuses a number too large for a
// double (1e400) as a fault of the whole file. A designer's typo in one number
// should cost only that field, so when a parse fails these tokens are swapped
// for marked strings and the parse is run again; the parser turns the marks
// back into NaN or an infinity, which every number reader refuses with the
// field's pointer. A real string cannot start with a NUL by accident.
constexpr std::string_view kNumberMark = "\\u0000sr-number:";  // as written in the JSON text
constexpr std::string_view kNumberMarkValue = std::string_view("\0sr-number:", 11);  // once unescaped

std::optional<double> MarkedNumber(const std::string& v) {
    if (v.size() <= kNumberMarkValue.size() || v.compare(0, kNumberMarkValue.size(), kNumberMarkValue) != 0)
        return std::nullopt;
    char kind = v[kNumberMarkValue.size()];
    if (kind == 'n') return std::numeric_limits<double>::quiet_NaN();
    if (kind == '-') return -std::numeric_limits<double>::infinity();
    if (kind == '+') return std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// Where the marks sit in the marked text, so that a syntax error found there
// later in the file is told at its place in the text the designer wrote: each
// mark is longer than the word it replaces.
struct MarkShifts {
    std::vector<std::pair<size_t, size_t>> ends;  // (a mark's end in the marked text, bytes added up to it)
    size_t AddedBefore(size_t position) const {
        size_t added = 0;
        for (const auto& [end, total] : ends) {
            if (end > position) break;
            added = total;
        }
        return added;
    }
};

// The text with NaN, Infinity, -Infinity and overflowing numbers replaced by
// marks, or nothing when there are none (the failure is then a real one).
std::optional<std::string> MarkNonFiniteNumbers(std::string_view text, MarkShifts& shifts) {
    std::string out;
    out.reserve(text.size());
    bool changed = false;
    auto mark = [&](char kind, size_t end) {
        out += '"';
        out += kNumberMark;
        out += kind;
        out += '"';
        shifts.ends.emplace_back(out.size(), out.size() - end);
        changed = true;
    };
    auto isWord = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {  // copy a string whole, escapes included
            size_t j = i + 1;
            while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, text.size());
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        bool negative = c == '-';
        size_t start = negative ? i + 1 : i;
        if (start < text.size() && isWord(text[start])) {
            size_t j = start;
            while (j < text.size() && isWord(text[j])) ++j;
            std::string_view word = text.substr(start, j - start);
            if (word == "NaN" && !negative) {
                mark('n', j);
                i = j;
                continue;
            }
            if (word == "Infinity") {
                mark(negative ? '-' : '+', j);
                i = j;
                continue;
            }
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        if (start < text.size() && text[start] >= '0' && text[start] <= '9') {
            size_t j = start;
            while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.' ||
                                       text[j] == 'e' || text[j] == 'E' || text[j] == '+' || text[j] == '-'))
                ++j;
            std::string token(text.substr(i, j - i));
            double d = std::strtod(token.c_str(), nullptr);
            if (!std::isfinite(d))
                mark(negative ? '-' : '+', j);
            else
                out += token;
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    if (!changed) return std::nullopt;
    return out;
}

// Builds the document like nlohmann's own DOM parser, and keeps the JSON pointer
// of the value being read, so that a fault (a number too large, nesting too deep)
// can name where it is. Stops at kMaxDepth without recursing.
class PointerSax {
public:
    json root;
    std::string errorPointer;
    std::string error;
    std::vector<std::string> duplicates;  // pointers of keys written twice in one object
    const MarkShifts* shifts = nullptr;   // set when the text read is the marked one

    bool null() { return Put(json(nullptr)); }
    bool boolean(bool v) { return Put(json(v)); }
    bool number_integer(json::number_integer_t v) { return Put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Put(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return Put(json(v)); }
    bool string(json::string_t& v) {
        if (auto d = MarkedNumber(v)) return Put(json(*d));
        return Put(json(std::move(v)));
    }
    bool binary(json::binary_t&) { return Fail("binary values are not JSON"); }
    bool start_object(size_t) { return Open(json::object()); }
    bool key(json::string_t& k) {
        if (m_Stack.empty()) return true;
        Frame& f = m_Stack.back();
        if (f.value->contains(k)) duplicates.push_back(PointerJoin(f.pointer, k));
        f.key = k;
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(size_t) { return Open(json::array()); }
    bool end_array() { return Close(); }
    bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        errorPointer = CurrentPointer();
        std::string what = ex.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." -> the part after the tag.
        if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
        if (shifts) {
            // Told in the original text: the marks added bytes before the error,
            // and those on its own line moved its column too (a mark holds no newline).
            const size_t added = shifts->AddedBefore(position);
            const std::string columnText = ", column ";
            if (auto c = what.find(columnText); c != std::string::npos) {
                const size_t digits = c + columnText.size();
                const size_t column = std::strtoull(what.c_str() + digits, nullptr, 10);
                const size_t addedOnLine = added - shifts->AddedBefore(position - std::min(column, position));
                const size_t end = what.find_first_not_of("0123456789", digits);
                what.replace(digits, end - digits, std::to_string(column - addedOnLine));
            }
            position -= added;
        }
        error = what + " (byte " + std::to_string(position) + ")";
        return false;
    }

private:
    // Each open object keeps its own last key, so that after an inner object
    // closes, the pointer is back at the member of the outer one that held it.
    struct Frame {
        json* value;
        std::string pointer;
        std::optional<std::string> key;  // of an object: the member read last
    };
    std::vector<Frame> m_Stack;

    std::string ChildPointer() const {
        if (m_Stack.empty()) return "";
        const Frame& f = m_Stack.back();
        return f.value->is_object() ? PointerJoin(f.pointer, f.key.value_or(""))
                                    : PointerJoin(f.pointer, f.value->size());
    }
    // Where the parser is: the member being read (or read last) in the open
    // object, the next element of the open array, or the object itself before
    // its first key is read.
    std::string CurrentPointer() const {
        if (!m_Stack.empty() && m_Stack.back().value->is_object() && !m_Stack.back().key)
            return m_Stack.back().pointer;
        return ChildPointer();
    }
    bool Fail(std::string message) {
        errorPointer = CurrentPointer();
        error = std::move(message);
        return false;
    }
    json* Place(json v) {
        if (m_Stack.empty()) {
            root = std::move(v);
            return &root;
        }
        json& parent = *m_Stack.back().value;
        if (parent.is_object()) {
            json& slot = parent[m_Stack.back().key.value_or("")];
            slot = std::move(v);
            return &slot;
        }
        parent.push_back(std::move(v));
        return &parent.back();
    }
    bool Put(json v) {
        Place(std::move(v));
        return true;
    }
    bool Open(json v) {
        if (m_Stack.size() >= kMaxDepth) return Fail("nested more than " + std::to_string(kMaxDepth) + " levels deep");
        std::string p = ChildPointer();
        json* placed = Place(std::move(v));
        m_Stack.push_back({placed, std::move(p), std::nullopt});
        return true;
    }
    bool Close() {
        m_Stack.pop_back();
        return true;
    }
};

bool RunSax(std::string_view text, PointerSax& sax) {
    try {
        return json::sax_parse(text, &sax, json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        sax.error = e.what();
        return false;
    }
}

}  // namespace

std::optional<json> ParseJson(std::string_view text, const std::string& file, FaultSink& faults) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        faults.Add(file, "", "the file is empty");
        return std::nullopt;
    }
    if (size_t bad = FindInvalidUtf8(text); bad != std::string_view::npos) {
        // The text before the bad byte parses up to the value it sits in, which
        // gives the pointer a designer needs to find it.
        PointerSax prefix;
        RunSax(text.substr(0, bad), prefix);
        size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(bad), '\n'));
        faults.Add(file, prefix.errorPointer,
                   "invalid UTF-8 at byte " + std::to_string(bad) + " (line " + std::to_string(line) + ")");
        return std::nullopt;
    }
    PointerSax sax;
    bool ok = RunSax(text, sax);
    if (!ok) {
        MarkShifts shifts;
        std::optional<std::string> marked = MarkNonFiniteNumbers(text, shifts);
        PointerSax again;
        again.shifts = &shifts;
        if (marked && RunSax(*marked, again)) {
            sax = std::move(again);
        } else {
            if (marked) {
                sax.errorPointer = std::move(again.errorPointer);
                sax.error = std::move(again.error);
            }
            faults.Add(file, sax.errorPointer, sax.error.empty() ? "malformed JSON" : sax.error);
            return std::nullopt;
        }
    }
    // A key written twice is most likely a copy-and-paste slip; the later value
    // is the one read, as in every JSON reader that keeps one.
    for (const std::string& p : sax.duplicates) faults.Add(file, p, "the key is written twice; the later value is used");
    return std::move(sax.root);
}

std::string NumberText(const json& v) {
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isnan(d)) return "NaN";
        if (std::isinf(d)) return d > 0 ? "a number too large to hold" : "a negative number too large to hold";
    }
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<json> ReadJsonFile(const fs::path& path, const std::string& file, FaultSink& faults) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        faults.Add(file, "", "no such file");
        return std::nullopt;
    }
    if (!fs::is_regular_file(path, ec)) {
        faults.Add(file, "", "not a regular file");
        return std::nullopt;
    }
    auto size = fs::file_size(path, ec);
    if (ec) {
        faults.Add(file, "", "cannot read: " + ec.message());
        return std::nullopt;
    }
    if (size > kMaxFileBytes) {
        faults.Add(file, "", "the file is " + std::to_string(size) + " bytes, more than the limit of " +
                                 std::to_string(kMaxFileBytes));
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(size))) {
        faults.Add(file, "", "cannot read the file");
        return std::nullopt;
    }
    return ParseJson(text, file, faults);
}

std::string KindOf(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "an integer";
        case json::value_t::number_float: return "a number with a fraction";
        case json::value_t::string: return "a string";
        // The length says what is missing from a short vector or colour.
        case json::value_t::array:
            return v.empty() ? "an empty array" : "an array of " + std::to_string(v.size());
        case json::value_t::object: return "an object";
        default: return "an unknown value";
    }
}

std::optional<std::string> CheckHeader(const json& doc, const std::string& file, FaultSink& faults) {
    if (!doc.is_object()) {
        faults.Add(file, "", "expected an object at the top, got " + KindOf(doc));
        return std::nullopt;
    }
    auto f = doc.find("format");
    if (f == doc.end()) {
        faults.Add(file, "", "\"format\" is missing (this build reads format " + std::to_string(kFormatVersion) + ")");
        return std::nullopt;
    }
    if (!f->is_number_integer() || f->get<int64_t>() != kFormatVersion) {
        faults.Add(file, "/format", "format " + NumberText(*f) + " is not one this build reads (" +
                                        std::to_string(kFormatVersion) + ")");
        return std::nullopt;
    }
    auto t = doc.find("type");
    if (t == doc.end() || !t->is_string()) {
        faults.Add(file, "/type", t == doc.end() ? "\"type\" is missing" : "expected a string, got " + KindOf(*t));
        return std::nullopt;
    }
    return t->get<std::string>();
}

}  // namespace eng::content
