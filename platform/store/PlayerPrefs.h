#pragma once
// The persistent key-value store of the running game: 32-bit integers under
// text keys, kept in a SQLite database in the data directory.
//
// Writes are pending until Save, which commits all of them in one transaction
// and returns only once the data is on disk. Keys are stored exactly as given,
// misspellings included ("KEY_CURRENT_LEVEL_NULBER").
//
// With no store opened, PlayerPrefs works on an in-memory store, so tests and
// code made without a data directory run without files.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eng {

class Database;

class PrefsStore {
public:
    // The database "prefs.db" in `dataDir` (made if missing). A damaged or
    // unreadable database is moved aside next to it (kept) with an error, and the
    // store starts empty. When even a new database cannot be made, the store is
    // in-memory and every Save reports failure.
    static std::shared_ptr<PrefsStore> Open(const std::filesystem::path& dataDir);
    // The settings saved in `dataDir`, read without making, checking, moving or
    // writing anything: an empty store when there is no database, or (logged)
    // when it cannot be read. Its Save always fails; it is for looking only.
    static std::shared_ptr<PrefsStore> OpenReadOnly(const std::filesystem::path& dataDir);
    // A store that keeps nothing on disk; Save succeeds and does nothing.
    static std::shared_ptr<PrefsStore> InMemory();
    ~PrefsStore();
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    int32_t GetInt(std::string_view key, int32_t defaultValue = 0) const;
    void SetInt(std::string_view key, int32_t value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    // Commits every pending write in one transaction. False (and logged) when the
    // writes are not durable; they stay pending and the next Save tries again.
    bool Save();
    // Every key and its value (pending writes included), sorted by key.
    std::vector<std::pair<std::string, int32_t>> All() const;
    // Whether the store writes to a database file.
    bool IsPersistent() const;
    // Whether there are writes not yet saved.
    bool HasPendingWrites() const;
    const std::filesystem::path& databasePath() const;

    struct Impl;

private:
    explicit PrefsStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_Impl;
};

class PlayerPrefs {
public:
    static int32_t GetInt(std::string_view key, int32_t defaultValue = 0);
    static void SetInt(std::string_view key, int32_t value);  // visible to GetInt at once
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static bool Save();                                         // false (and logged) when not durable
    static std::vector<std::pair<std::string, int32_t>> All();  // for the report and --print-prefs

    // The current store; an in-memory one is made on first use when none is set.
    static PrefsStore& Store();
    // Installs `store` as the current one (null: back to a fresh in-memory store).
    static void SetStore(std::shared_ptr<PrefsStore> store);
    // Opens the store of `dataDir` and installs it. False when it is not persistent.
    static bool OpenDataDir(const std::filesystem::path& dataDir);
};

// The data directory when none is given: $XDG_DATA_HOME/stackrun, else
// ~/.local/share/stackrun, else "./stackrun-data".
std::filesystem::path DefaultDataDir();

}  // namespace eng
