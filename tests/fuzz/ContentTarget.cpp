// A content file changed, then played: the input's first line names the file
// of the content it replaces and the level the saved data starts at
// ("levels/Level05.json 5"), the rest is the file's new text. Whatever the
// text, the game must not crash, hang or touch memory it does not own; it
// logs the faults and plays on with what it can read.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "FuzzGame.h"
#include "JsonMutator.h"
#include "platform/store/PlayerPrefs.h"

namespace fuzz {
namespace {

struct ContentInput {
    std::string file;
    int level = 1;
    std::string text;
};

ContentInput Split(std::string_view bytes) {
    ContentInput in;
    const size_t end = bytes.find('\n');
    std::string_view head = bytes.substr(0, end);
    in.text = end == std::string_view::npos ? std::string() : std::string(bytes.substr(end + 1));
    const size_t space = head.find(' ');
    in.file = std::string(head.substr(0, space));
    if (space != std::string_view::npos) {
        int level = 0;
        for (char c : head.substr(space + 1)) {
            if (c < '0' || c > '9' || level > 1000) break;
            level = level * 10 + (c - '0');
        }
        in.level = level;
    }
    return in;
}

std::string Join(const ContentInput& in) { return in.file + " " + std::to_string(in.level) + "\n" + in.text; }

const JsonMutator& Mutator() {
    static const JsonMutator m = [] {
        JsonMutator made;
        ContentCopy& copy = ContentCopy::Get();
        for (const std::string& f : copy.files()) {
            const nlohmann::json doc = nlohmann::json::parse(std::ifstream(copy.root() / f), nullptr, false);
            if (!doc.is_discarded()) made.Learn(doc);
        }
        return made;
    }();
    return m;
}

}  // namespace

int RunContentInput(const uint8_t* data, size_t size) {
    const ContentInput in = Split(std::string_view(reinterpret_cast<const char*>(data), size));
    ContentCopy& copy = ContentCopy::Get();
    if (!copy.Has(in.file)) return 0;
    copy.Replace(in.file, in.text);
    const auto dataDir = copy.FreshDataDir();
    if (in.level > 1) {
        auto store = eng::PrefsStore::Open(dataDir);
        store->SetInt("KEY_CURRENT_LEVEL_NULBER", in.level);
        store->Save();
    }
    const int status = Play(ShortRun(dataDir, 30));
    copy.Restore();
    // 0: ran its length or its levels; 1: gave up at the time limit. Any
    // other status is a run the game refused, which bad content must not
    // cause.
    Check(status == 0 || status == 1, "the run ended with status " + std::to_string(status));
    return 0;
}

size_t MutateContentInput(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    std::mt19937 rng(seed);
    ContentInput in = Split(std::string_view(reinterpret_cast<const char*>(data), size));
    const ContentCopy& copy = ContentCopy::Get();
    if (!copy.Has(in.file) || rng() % 16 == 0) {
        // Another file, as shipped: the fuzzing starts over from there.
        in.file = copy.files()[rng() % copy.files().size()];
        std::ifstream f(copy.root() / in.file, std::ios::binary);
        in.text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        in.level = in.file.rfind("levels/Level", 0) == 0 ? std::atoi(in.file.c_str() + 12) : 1 + rng() % 13;
    } else if (rng() % 10 == 0) {
        in.level = 1 + rng() % 14;
    } else {
        nlohmann::json doc = nlohmann::json::parse(in.text, nullptr, false);
        if (doc.is_discarded()) return 0;  // libFuzzer then changes the bytes itself
        Mutator().Mutate(doc, rng);
        in.text = doc.dump(1);
    }
    const std::string out = Join(in);
    if (out.size() > maxSize) return 0;
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

}  // namespace fuzz
