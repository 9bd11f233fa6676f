// A finger script (or a recorded session) of any shape, played on the
// shipped content: fingers pressed twice, lifted without a press, moved to
// absurd places, times out of order, frame steps of any size. The game must
// not crash or hang on it, and a run that reads it plays to its length.
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzGame.h"
#include "JsonMutator.h"

namespace fuzz {
namespace {

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

const JsonMutator& Mutator() {
    static const JsonMutator m = [] {
        JsonMutator made;
        for (const char* line : {R"({"t": 0.5, "type": "down", "id": 0, "x": 360, "y": 640})",
                                 R"({"t": 0.6, "type": "move", "id": 1, "x": -1e9, "y": 1e9})",
                                 R"({"t": 0.7, "type": "up", "id": 0, "x": 360, "y": 640})", R"({"dt": 0.05})",
                                 R"({"t": 2.5, "pause": true})", R"({"t": 2.6, "pause": false})"})
            made.Learn(nlohmann::json::parse(line));
        return made;
    }();
    return m;
}

}  // namespace

int RunScriptInput(const uint8_t* data, size_t size) {
    ContentCopy& copy = ContentCopy::Get();
    const auto dataDir = copy.FreshDataDir();
    const auto script = dataDir.parent_path() / "script.jsonl";
    std::ofstream(script, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
    app::RunOptions o = ShortRun(dataDir, 30);
    o.autoplay = false;
    o.input = script.string();
    const int status = Play(o);
    // 2 is a script that cannot be read at all (the reason is printed).
    Check(status == 0 || status == 1 || status == 2, "the scripted run ended with status " + std::to_string(status));
    return 0;
}

size_t MutateScriptInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> lines = Lines(std::string_view(reinterpret_cast<const char*>(data), size));
    if (lines.empty()) return 0;
    const size_t i = rng() % lines.size();
    switch (rng() % 4) {
        case 0: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), lines[i]); break;
        case 1: lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i)); break;
        case 2: std::swap(lines[i], lines[rng() % lines.size()]); break;
        default: {
            nlohmann::json doc = nlohmann::json::parse(lines[i], nullptr, false);
            if (doc.is_discarded()) return 0;
            Mutator().Mutate(doc, rng);
            lines[i] = doc.dump();
        }
    }
    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) out += (k ? "\n" : "") + lines[k];
    if (out.size() > maxSize) return 0;
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

}  // namespace fuzz
