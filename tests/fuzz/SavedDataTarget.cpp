// Saved data of any shape, then a short run on it: the input's first line
// names the database ("prefs.db" or "outbox.db"), the rest is SQL that makes
// it (a table of another shape, values of other types, other tables,
// nothing at all). The game must not crash on it and must not lose what the
// player had saved: a file it cannot use is kept byte for byte beside the new
// one; in a settings file it can use, every setting it did not change itself
// is still there afterwards, as it was; in an outbox, every event waiting.
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "FuzzGame.h"
#include "platform/store/Database.h"

namespace fuzz {
namespace fs = std::filesystem;
namespace {

std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Calls `row` with each row `sql` gives from `file`, opened for reading only
// (nothing is made or written). No rows when the query does not run there.
template <class Row>
void EachRow(const fs::path& file, const char* sql, Row&& row) {
    const std::unique_ptr<eng::Database> db = eng::Database::OpenReadOnly(file);
    if (!db->IsOpen()) return;
    eng::Database::Statement s(*db, sql);
    while (s.Ok() && s.Step() == SQLITE_ROW) row(s);
}

// The settings of `file` a game could read: text keys, 32-bit integer
// values. Empty when the file has no such table.
std::map<std::string, int64_t> Settings(const fs::path& file) {
    std::map<std::string, int64_t> out;
    EachRow(file,
            "SELECT key, value FROM prefs WHERE typeof(key) = 'text' AND typeof(value) = 'integer' AND value "
            "BETWEEN -2147483648 AND 2147483647",
            [&](const eng::Database::Statement& s) { out[s.Text(0)] = s.Int(1); });
    return out;
}

// The events of an outbox `file` as rows of text, by sequence number:
// the rows whose columns have the types the game writes.
std::map<int64_t, std::string> Events(const fs::path& file) {
    std::map<int64_t, std::string> out;
    EachRow(file,
            "SELECT seq, quote(time) || ' ' || quote(service) || ' ' || quote(name) || ' ' || quote(params) FROM "
            "events WHERE typeof(seq) = 'integer' AND typeof(time) IN ('real', 'integer') AND typeof(service) = "
            "'text' AND typeof(name) = 'text' AND typeof(params) = 'text'",
            [&](const eng::Database::Statement& s) { out[s.Int(0)] = s.Text(1); });
    return out;
}

// The keys a short run writes when it starts from nothing.
const std::set<std::string>& GameKeys() {
    static const std::set<std::string> keys = [] {
        const fs::path dir = ContentCopy::Get().FreshDataDir();
        Play(ShortRun(dir, 40));
        std::set<std::string> k;
        for (const auto& [key, value] : Settings(dir / "prefs.db")) k.insert(key);
        return k;
    }();
    return keys;
}

}  // namespace

int RunSavedDataInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) return 0;
    const std::string name(bytes.substr(0, end));
    if (name != "prefs.db" && name != "outbox.db") return 0;
    const std::string sql(bytes.substr(end + 1));
    const std::set<std::string>& gameKeys = GameKeys();

    const fs::path dir = ContentCopy::Get().FreshDataDir(), file = dir / name;
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::error_code ec;
    // Only the database itself: a -wal or -journal file the SQL left is a
    // case of its own (the game leaves a database with a -wal file alone).
    for (const char* extra : {"-wal", "-shm", "-journal"}) fs::remove(dir / (name + extra), ec);
    const std::string before = ReadBytes(file);
    const auto settingsBefore = name == "prefs.db" ? Settings(file) : std::map<std::string, int64_t>{};
    const auto eventsBefore = name == "outbox.db" ? Events(file) : std::map<int64_t, std::string>{};

    const int status = Play(ShortRun(dir, 30));
    Check(status == 0 || status == 1, "the run on saved data ended with status " + std::to_string(status));

    bool movedAside = false;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string f = e.path().filename().string();
        if (f.rfind(name + ".damaged-", 0) != 0 || f.find("-journal") != std::string::npos) continue;
        movedAside = true;
        Check(ReadBytes(e.path()) == before, f + " is not the file the player had");
    }
    if (!movedAside && name == "prefs.db") {
        const auto after = Settings(file);
        for (const auto& [key, value] : settingsBefore) {
            const auto it = after.find(key);
            Check(it != after.end(), "the saved setting \"" + key + "\" is gone");
            if (!gameKeys.count(key))
                Check(it->second == value, "the saved setting \"" + key + "\" changed, though the game never sets it");
        }
    }
    if (!movedAside && name == "outbox.db") {
        // Events wait in the outbox until they are sent; none is lost or
        // changed by a run that adds its own.
        const auto after = Events(file);
        for (const auto& [seq, row] : eventsBefore) {
            const auto it = after.find(seq);
            Check(it != after.end() && it->second == row, "the outbox event " + std::to_string(seq) + " is gone or changed");
        }
    }
    return 0;
}

}  // namespace fuzz
