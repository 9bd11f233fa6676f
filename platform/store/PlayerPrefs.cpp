#include "PlayerPrefs.h"

#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "Database.h"
#include "platform/core/Log.h"

namespace eng {
namespace fs = std::filesystem;

namespace {
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
    "PRAGMA user_version = 1;";
}

struct PrefsStore::Impl {
    std::unique_ptr<Database> db;  // null for an in-memory store
    bool wantedDisk = false;       // opened on a directory, so Save must reach the disk
    // What the file held is in `values` (it was read, or there was none), so
    // writing `values` out cannot lose anything of it. Only then does a save
    // try again to open a database that could not be written at start.
    bool fileKnown = false;
    // The database was opened again after a failure: the next save writes
    // every value, not only the changes (the file may have been made anew).
    bool writeAll = false;
    fs::path path;
    // Transparent comparison: lookups by string_view make no string.
    std::map<std::string, int32_t, std::less<>> values;
    std::map<std::string, std::optional<int32_t>, std::less<>> pending;  // nullopt: deleted

    // False when the settings could not all be read (what could be is kept).
    bool Load() {
        Database::Statement s(*db, "SELECT key, value FROM prefs");
        if (!s.Ok()) Log::Error("Saved settings in " + path.string() + " cannot be read: " + db->LastError());
        int rc = SQLITE_DONE;
        while (s.Ok() && (rc = s.Step()) == SQLITE_ROW) {
            std::string key = s.Text(0);
            if (s.ColumnType(1) != SQLITE_INTEGER || s.ColumnType(0) != SQLITE_TEXT) {
                Log::Error("Saved setting \"" + key + "\" in " + path.string() + " is not an integer; ignored");
                continue;
            }
            int64_t v = s.Int(1);
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
                Log::Error("Saved setting \"" + key + "\" in " + path.string() + " is out of range; ignored");
                continue;
            }
            values[key] = static_cast<int32_t>(v);
        }
        if (s.Ok() && rc != SQLITE_DONE)
            Log::Error("Saved settings in " + path.string() + " could not all be read: " + db->LastError());
        return s.Ok() && rc == SQLITE_DONE;
    }

    // A database that could not be written when the run began (a full disk, a
    // permission since restored) may be writable now.
    void Reopen() {
        std::unique_ptr<Database> again = Database::Open(path, kSchema);
        if (!again->IsOpen()) return;
        db = std::move(again);
        writeAll = true;
        Log::Message("The database " + path.string() + " can be written again; saving every setting");
    }
};

PrefsStore::PrefsStore(std::unique_ptr<Impl> impl) : m_Impl(std::move(impl)) {}
PrefsStore::~PrefsStore() = default;

std::shared_ptr<PrefsStore> PrefsStore::Open(const fs::path& dataDir) {
    auto impl = std::make_unique<Impl>();
    impl->wantedDisk = true;
    impl->path = dataDir / "prefs.db";
    std::error_code ec;
    const bool noFile = !fs::exists(impl->path, ec) || fs::file_size(impl->path, ec) == 0;
    impl->db = Database::Open(impl->path, kSchema);
    const bool readOnly = impl->db->status() == Database::OpenStatus::ReadOnly;
    if (!impl->db->IsOpen()) {
        impl->db.reset();
    } else if (!(impl->fileKnown = impl->Load())) {
        // The file is sound but its settings did not all come back (a read
        // that failed once, a lock in between): this run's values stand on
        // defaults, and a save would write them over the player's.
        Log::Error("The database " + impl->path.string() +
                   " cannot be read; leaving it untouched and going on without saving");
        impl->db.reset();
    }
    // A sound file that may not be written still holds the player's progress:
    // show it; saves report that they were not made until the file can be
    // written again.
    if (readOnly) {
        if (noFile) {
            impl->fileKnown = true;  // nothing to read: a new install on a full disk
        } else {
            impl->db = Database::OpenReadOnly(impl->path);
            impl->fileKnown = impl->db->IsOpen() && impl->Load();
            impl->db.reset();
        }
    }
    return std::shared_ptr<PrefsStore>(new PrefsStore(std::move(impl)));
}

std::shared_ptr<PrefsStore> PrefsStore::OpenReadOnly(const fs::path& dataDir) {
    auto impl = std::make_unique<Impl>();
    impl->wantedDisk = true;
    impl->path = dataDir / "prefs.db";
    std::error_code ec;
    if (fs::exists(impl->path, ec)) {
        impl->db = Database::OpenReadOnly(impl->path);
        if (impl->db->IsOpen()) impl->Load();
        // Kept closed: a looking-only store must never write.
        impl->db.reset();
    }
    return std::shared_ptr<PrefsStore>(new PrefsStore(std::move(impl)));
}

std::shared_ptr<PrefsStore> PrefsStore::InMemory() {
    return std::shared_ptr<PrefsStore>(new PrefsStore(std::make_unique<Impl>()));
}

int32_t PrefsStore::GetInt(std::string_view key, int32_t defaultValue) const {
    auto it = m_Impl->values.find(key);
    return it == m_Impl->values.end() ? defaultValue : it->second;
}

void PrefsStore::SetInt(std::string_view key, int32_t value) {
    auto it = m_Impl->values.find(key);
    if (it == m_Impl->values.end())
        m_Impl->values.emplace(std::string(key), value);
    else
        it->second = value;
    auto p = m_Impl->pending.find(key);
    if (p == m_Impl->pending.end())
        m_Impl->pending.emplace(std::string(key), value);
    else
        p->second = value;
}

bool PrefsStore::HasKey(std::string_view key) const { return m_Impl->values.find(key) != m_Impl->values.end(); }

void PrefsStore::DeleteKey(std::string_view key) {
    auto it = m_Impl->values.find(key);
    if (it == m_Impl->values.end()) return;
    m_Impl->values.erase(it);
    auto p = m_Impl->pending.find(key);
    if (p == m_Impl->pending.end())
        m_Impl->pending.emplace(std::string(key), std::nullopt);
    else
        p->second = std::nullopt;
}

bool PrefsStore::Save() {
    Impl& s = *m_Impl;
    if (!s.db) {
        if (!s.wantedDisk) {
            s.pending.clear();
            return true;
        }
        if (s.fileKnown && !s.pending.empty()) s.Reopen();
        if (!s.db) {
            Log::Error("Settings not saved: the database " + s.path.string() + " could not be opened for writing");
            return false;
        }
    }
    if (s.pending.empty() && !s.writeAll) return true;
    Database& db = *s.db;
    if (!db.Exec("BEGIN IMMEDIATE")) {
        Log::Error("Settings not saved to " + s.path.string() + ": " + db.LastError());
        return false;
    }
    Database::Statement put(db, "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                                "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    Database::Statement del(db, "DELETE FROM prefs WHERE key = ?1");
    bool ok = put.Ok() && del.Ok();
    const auto write = [&](const std::string& key, std::optional<int32_t> value) {
        Database::Statement& st = value ? put : del;
        st.Reset();
        st.Bind(1, key);
        if (value) st.Bind(2, static_cast<int64_t>(*value));
        ok = st.Step() == SQLITE_DONE;
    };
    for (auto it = s.pending.begin(); ok && it != s.pending.end(); ++it)
        if (!s.writeAll || !it->second) write(it->first, it->second);
    if (s.writeAll)
        for (auto it = s.values.begin(); ok && it != s.values.end(); ++it) write(it->first, it->second);
    std::string error = ok ? std::string() : db.LastError();
    if (ok && !db.Exec("COMMIT")) {
        ok = false;
        error = db.LastError();
    }
    if (!ok) {
        db.Exec("ROLLBACK");
        Log::Error("Settings not saved to " + s.path.string() + ": " + error);
        return false;
    }
    s.pending.clear();
    s.writeAll = false;
    return true;
}

std::vector<std::pair<std::string, int32_t>> PrefsStore::All() const {
    return {m_Impl->values.begin(), m_Impl->values.end()};
}

bool PrefsStore::IsPersistent() const { return m_Impl->db != nullptr; }
bool PrefsStore::HasPendingWrites() const { return !m_Impl->pending.empty(); }
const fs::path& PrefsStore::databasePath() const { return m_Impl->path; }

// ---- the current store

namespace {
std::shared_ptr<PrefsStore>& Current() {
    static std::shared_ptr<PrefsStore> current;
    return current;
}
}  // namespace

PrefsStore& PlayerPrefs::Store() {
    auto& c = Current();
    if (!c) c = PrefsStore::InMemory();
    return *c;
}

void PlayerPrefs::SetStore(std::shared_ptr<PrefsStore> store) { Current() = std::move(store); }

bool PlayerPrefs::OpenDataDir(const fs::path& dataDir) {
    Current() = PrefsStore::Open(dataDir);
    return Current()->IsPersistent();
}

int32_t PlayerPrefs::GetInt(std::string_view key, int32_t defaultValue) { return Store().GetInt(key, defaultValue); }
void PlayerPrefs::SetInt(std::string_view key, int32_t value) { Store().SetInt(key, value); }
bool PlayerPrefs::HasKey(std::string_view key) { return Store().HasKey(key); }
void PlayerPrefs::DeleteKey(std::string_view key) { Store().DeleteKey(key); }
bool PlayerPrefs::Save() { return Store().Save(); }
std::vector<std::pair<std::string, int32_t>> PlayerPrefs::All() { return Store().All(); }

fs::path DefaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "stackrun";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local" / "share" / "stackrun";
    return fs::path("stackrun-data");
}

}  // namespace eng
