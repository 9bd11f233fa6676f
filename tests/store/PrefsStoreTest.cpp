#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>

#include "TempDir.h"
#include "platform/core/Log.h"
#include "platform/store/Database.h"
#include "platform/store/FolderLock.h"
#include "platform/store/PlayerPrefs.h"

namespace {
namespace fs = std::filesystem;
using testutil::FileSizeLimit;
using testutil::TempDir;

// Reads every row of the prefs table with a connection of its own, as another
// program looking at the file would.
std::map<std::string, int64_t> RawRows(const fs::path& db) {
    std::map<std::string, int64_t> rows;
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(h, "SELECT key, value FROM prefs", -1, &s, nullptr), SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW)
        rows[std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(s, 0)))] = sqlite3_column_int64(s, 1);
    sqlite3_finalize(s);
    sqlite3_close(h);
    return rows;
}

// Opened for writing, as the game opens it: a process killed inside a commit
// leaves a hot journal, which only a writer may roll back (a read-only
// connection refuses the file until then).
std::string IntegrityOf(const fs::path& db) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    else
        out = std::string("no answer: ") + sqlite3_errmsg(h);
    sqlite3_finalize(s);
    sqlite3_close(h);
    return out;
}

// A commit is on disk when it returns only with a journal whose end is synced
// (TRUNCATE) and a full sync; neither is left to SQLite's defaults.
TEST(Database, OpensWithARollbackJournalAndFullSync) {
    TempDir dir;
    {
        // Left in WAL mode by some other tool: opening switches it back.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path() / "x.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; CREATE TABLE t (a INTEGER);", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);
    }
    auto db = eng::Database::Open(dir.path() / "x.db", "CREATE TABLE IF NOT EXISTS t (a INTEGER)");
    ASSERT_TRUE(db->IsOpen());
    EXPECT_EQ(db->status(), eng::Database::OpenStatus::Opened);
    eng::Database::Statement mode(*db, "PRAGMA journal_mode");
    ASSERT_EQ(mode.Step(), SQLITE_ROW);
    EXPECT_EQ(mode.Text(0), "truncate");
    eng::Database::Statement sync(*db, "PRAGMA synchronous");
    ASSERT_EQ(sync.Step(), SQLITE_ROW);
    EXPECT_EQ(sync.Int(0), 2) << "FULL";
}

TEST(PrefsStore, ValueSavedInOneRunIsReadInTheNext) {
    TempDir dir;
    {
        auto run1 = eng::PrefsStore::Open(dir.path());
        ASSERT_TRUE(run1->IsPersistent());
        EXPECT_EQ(run1->GetInt("KEY_COIN_COUNT", 5), 5);
        run1->SetInt("KEY_COIN_COUNT", 12);
        EXPECT_EQ(run1->GetInt("KEY_COIN_COUNT"), 12) << "a set is visible at once, before Save";
        EXPECT_TRUE(run1->HasKey("KEY_COIN_COUNT"));
        EXPECT_TRUE(run1->Save());
        run1->SetInt("KEY_UNSAVED", 1);  // never saved: must not survive
    }
    auto run2 = eng::PrefsStore::Open(dir.path());
    EXPECT_EQ(run2->GetInt("KEY_COIN_COUNT"), 12);
    EXPECT_FALSE(run2->HasKey("KEY_UNSAVED"));
    run2->DeleteKey("KEY_COIN_COUNT");
    EXPECT_FALSE(run2->HasKey("KEY_COIN_COUNT"));
    EXPECT_EQ(run2->GetInt("KEY_COIN_COUNT", 1), 1);
    ASSERT_TRUE(run2->Save());
    EXPECT_TRUE(RawRows(dir.path() / "prefs.db").empty()) << "a saved delete removes the row";
}

TEST(PrefsStore, KeysAreStoredExactlyAsGiven) {
    // The game depends on the misspelt key; the others make sure keys are bound
    // as parameters, never pasted into SQL.
    const std::vector<std::string> keys = {
        "KEY_CURRENT_LEVEL_NULBER", "key_current_level_nulber", "x'); DROP TABLE prefs; --",
        "with \"quotes\" and ?1 and %s", "Üñíçødé ключ", std::string("nul\0inside", 10), " padded ",
    };
    TempDir dir;
    {
        auto store = eng::PrefsStore::Open(dir.path());
        for (size_t i = 0; i < keys.size(); ++i) store->SetInt(keys[i], static_cast<int32_t>(i) + 100);
        ASSERT_TRUE(store->Save());
    }
    auto rows = RawRows(dir.path() / "prefs.db");
    ASSERT_EQ(rows.size(), keys.size());
    auto reopened = eng::PrefsStore::Open(dir.path());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(rows.count(keys[i]), 1u) << "key " << i << " stored as given";
        EXPECT_EQ(reopened->GetInt(keys[i], -1), static_cast<int32_t>(i) + 100) << "key " << i;
    }
    EXPECT_FALSE(reopened->HasKey("KEY_CURRENT_LEVEL_NUMBER")) << "no spelling is corrected";
}

TEST(PrefsStore, ExtremeValuesSurviveARoundTrip) {
    TempDir dir;
    const int32_t values[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
    {
        auto store = eng::PrefsStore::Open(dir.path());
        for (int32_t v : values) store->SetInt("K" + std::to_string(v), v);
        ASSERT_TRUE(store->Save());
    }
    auto store = eng::PrefsStore::Open(dir.path());
    for (int32_t v : values) EXPECT_EQ(store->GetInt("K" + std::to_string(v), 7), v);
}

TEST(PrefsStore, FailedSaveIsReportedAndKeepsTheWritesPending) {
    TempDir dir;
    auto store = eng::PrefsStore::Open(dir.path() / "data");
    ASSERT_TRUE(store->IsPersistent());
    // The directory disappears under the open database: the commit's journal
    // cannot be made, so the save cannot be durable.
    fs::remove_all(dir.path() / "data");
    store->SetInt("KEY_COIN_COUNT", 3);
    eng::LogCapture log;
    EXPECT_FALSE(store->Save());
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains("not saved"));
    EXPECT_TRUE(store->HasPendingWrites());
    EXPECT_EQ(store->GetInt("KEY_COIN_COUNT"), 3);
}

// The disk is full when the game starts and has room again later in the run
// (a download finished, a file was deleted): the progress of the whole run is
// saved as soon as it can be, not lost at the next start.
TEST(PrefsStore, ADatabaseThatCouldNotBeWrittenAtStartIsSavedOnceItCanBe) {
    TempDir dir;
    {
        auto before = eng::PrefsStore::Open(dir.path());
        before->SetInt("KEY_CURRENT_LEVEL_NULBER", 3);
        before->SetInt("KEY_COIN_COUNT", 28);
        ASSERT_TRUE(before->Save());
    }
    eng::LogCapture log;
    std::shared_ptr<eng::PrefsStore> store;
    {
        FileSizeLimit full(1024);  // smaller than the database itself
        store = eng::PrefsStore::Open(dir.path());
        EXPECT_FALSE(store->IsPersistent());
        EXPECT_EQ(store->GetInt("KEY_CURRENT_LEVEL_NULBER"), 3) << "the saved progress is shown";
        store->SetInt("KEY_CURRENT_LEVEL_NULBER", 4);
        store->SetInt("KEY_COIN_COUNT", 40);
        store->SetInt("KEY_PALETTE_INDEX", 1);
        EXPECT_FALSE(store->Save());
        EXPECT_TRUE(log.Contains("not saved"));
        EXPECT_EQ(RawRows(dir.path() / "prefs.db").at("KEY_CURRENT_LEVEL_NULBER"), 3) << "the file is untouched";
    }
    store->DeleteKey("KEY_PALETTE_INDEX");
    store->SetInt("KEY_COIN_COUNT", 45);
    EXPECT_TRUE(store->Save());
    EXPECT_TRUE(store->IsPersistent());
    EXPECT_FALSE(store->HasPendingWrites());
    const std::map<std::string, int64_t> want{{"KEY_COIN_COUNT", 45}, {"KEY_CURRENT_LEVEL_NULBER", 4}};
    EXPECT_EQ(RawRows(dir.path() / "prefs.db"), want);
    EXPECT_EQ(eng::PrefsStore::Open(dir.path())->GetInt("KEY_COIN_COUNT"), 45);
}

// The same on a new install: no file yet, and no room to make one.
TEST(PrefsStore, ANewInstallOnAFullDiskIsSavedOnceThereIsRoom) {
    TempDir dir;
    eng::LogCapture log;
    std::shared_ptr<eng::PrefsStore> store;
    {
        FileSizeLimit full(1024);
        store = eng::PrefsStore::Open(dir.path());
        EXPECT_FALSE(store->IsPersistent());
        store->SetInt("KEY_CURRENT_LEVEL_NULBER", 2);
        EXPECT_FALSE(store->Save());
    }
    store->SetInt("KEY_COIN_COUNT", 9);
    EXPECT_TRUE(store->Save());
    const std::map<std::string, int64_t> want{{"KEY_COIN_COUNT", 9}, {"KEY_CURRENT_LEVEL_NULBER", 2}};
    EXPECT_EQ(RawRows(dir.path() / "prefs.db"), want);
}

TEST(PrefsStore, DirectoryThatCannotBeMadeGivesAStoreThatNeverClaimsDurability) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";  // a file where the directory should go
    eng::LogCapture log;
    auto store = eng::PrefsStore::Open(dir.path() / "file" / "data");
    EXPECT_FALSE(store->IsPersistent());
    store->SetInt("A", 1);
    EXPECT_EQ(store->GetInt("A"), 1);
    EXPECT_FALSE(store->Save());
    EXPECT_GE(log.Count(eng::LogLevel::Error), 2u);
}

struct DamageCase {
    const char* name;
    void (*damage)(const fs::path& db);
};

void WriteGarbage(const fs::path& db) { std::ofstream(db, std::ios::binary) << "this is not a database at all, just text"; }

void OverwritePages(const fs::path& db) {
    // Keep the 100-byte header, so the file still looks like SQLite, and trash the pages.
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    std::string junk(8000, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

void Truncate(const fs::path& db) { fs::resize_file(db, 1500); }

// Rewrites the stored table text, as one flipped byte there does: the pages
// stay sound and the integrity check passes.
void EditSchema(const fs::path& db, const char* sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* err = nullptr;
    const std::string all = std::string("PRAGMA writable_schema = ON;") + sql + "PRAGMA writable_schema = OFF;";
    EXPECT_EQ(sqlite3_exec(h, all.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(h);
}
void RenameAColumn(const fs::path& db) {
    EditSchema(db, "UPDATE sqlite_schema SET sql = replace(sql, 'value', 'valuf') WHERE name = 'prefs';");
}
void RenameTheTable(const fs::path& db) {
    EditSchema(db, "UPDATE sqlite_schema SET name = 'prefz', tbl_name = 'prefz', "
                   "sql = replace(sql, 'prefs', 'prefz') WHERE name = 'prefs';");
}
void AnotherProgramsTable(const fs::path& db) {
    // A sound database of the same name whose table does not key its rows.
    fs::remove(db);
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(h, "CREATE TABLE prefs (key TEXT, value INTEGER); INSERT INTO prefs VALUES ('A', 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
}

TEST(PrefsStore, DamagedDatabaseIsMovedAsideAndTheGameStartsFromDefaults) {
    const DamageCase cases[] = {
        {"garbage", WriteGarbage},
        {"overwritten pages", OverwritePages},
        {"truncated", Truncate},
        {"truncated within the first page", [](const fs::path& db) { fs::resize_file(db, 1); }},
        {"a column renamed in the stored table text", RenameAColumn},
        {"the table renamed", RenameTheTable},
        {"another program's table by that name", AnotherProgramsTable},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        {
            auto store = eng::PrefsStore::Open(dir.path());
            for (int i = 0; i < 300; ++i) store->SetInt("KEY_" + std::to_string(i), i);
            ASSERT_TRUE(store->Save());
        }
        const fs::path db = dir.path() / "prefs.db";
        c.damage(db);
        std::string damagedBytes;
        {
            std::ifstream in(db, std::ios::binary);
            damagedBytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        eng::LogCapture log;
        auto store = eng::PrefsStore::Open(dir.path());
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 1u);
        EXPECT_TRUE(log.Contains("moved it to"));
        EXPECT_TRUE(store->IsPersistent());
        EXPECT_TRUE(store->All().empty()) << "defaults after damage";
        // The damaged file is kept, byte for byte, next to the new one.
        std::vector<fs::path> aside;
        for (auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("prefs.db.damaged-", 0) == 0) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        std::ifstream in(aside[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damagedBytes);
        // And the new database works.
        store->SetInt("KEY_COIN_COUNT", 4);
        EXPECT_TRUE(store->Save());
        EXPECT_EQ(IntegrityOf(db), "ok");
    }
}

TEST(PrefsStore, DatabaseHeldByAnotherProcessIsLeftAlone) {
    TempDir dir;
    {
        auto before = eng::PrefsStore::Open(dir.path());
        before->SetInt("KEY_CURRENT_LEVEL_NULBER", 50);
        ASSERT_TRUE(before->Save());
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "prefs.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    eng::LogCapture log;
    const int savedTimeout = eng::Database::busyTimeoutMs;
    eng::Database::busyTimeoutMs = 20;
    auto store = eng::PrefsStore::Open(dir.path());
    eng::Database::busyTimeoutMs = savedTimeout;
    EXPECT_FALSE(store->IsPersistent());
    EXPECT_TRUE(log.Contains("in use by another process"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << "nothing moved aside";
    // Its settings were never read, so this run's (made from the defaults)
    // must not go over them once the other process lets go.
    store->SetInt("KEY_CURRENT_LEVEL_NULBER", 2);
    EXPECT_FALSE(store->Save());
    EXPECT_EQ(RawRows(dir.path() / "prefs.db").at("KEY_CURRENT_LEVEL_NULBER"), 50);
}

// A child process sets and saves in a loop and tells the parent, through a
// pipe, each iteration whose Save returned. The parent kills it with SIGKILL
// after a random number of iterations (so at a random point of the loop) and
// checks that the database has every reported value and is sound.
TEST(PrefsStore, SavedValuesSurviveSigkillAtRandomMoments) {
    constexpr int kKeys = 17;
    std::mt19937 rng(20261222);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir("crash");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            eng::Log::SetEcho(false);
            auto store = eng::PrefsStore::Open(dir.path());
            for (int32_t i = 1;; ++i) {
                store->SetInt("counter", i);
                store->SetInt("k" + std::to_string(i % kKeys), i);
                if (!store->Save()) _exit(3);
                if (write(fds[1], &i, sizeof i) != sizeof i) _exit(4);
            }
        }
        close(fds[1]);
        const int killAfter = std::uniform_int_distribution<int>(1, 30)(rng);
        int32_t last = 0, got = 0;
        std::map<int, int32_t> lastPerKey;
        while (last < killAfter && read(fds[0], &got, sizeof got) == sizeof got) {
            last = got;
            lastPerKey[got % kKeys] = got;
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself (status " << status << ")";
        ASSERT_EQ(last, killAfter);
        // The child may have gone on saving while the parent was deciding to
        // kill it; whatever it reported before dying counts as saved too.
        while (read(fds[0], &got, sizeof got) == sizeof got) {
            last = got;
            lastPerKey[got % kKeys] = got;
        }
        close(fds[0]);

        EXPECT_EQ(IntegrityOf(dir.path() / "prefs.db"), "ok");
        eng::LogCapture log;
        auto store = eng::PrefsStore::Open(dir.path());
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
        // At least what was reported; one more save may have landed before the kill.
        EXPECT_GE(store->GetInt("counter"), last);
        EXPECT_LE(store->GetInt("counter"), last + 1);
        for (auto [key, value] : lastPerKey) EXPECT_GE(store->GetInt("k" + std::to_string(key)), value) << "k" << key;
    }
}

TEST(FolderLock, IsHeldByOneAtATimeAndLetGoWithItsOwner) {
    using R = eng::FolderLock::Result;
    TempDir dir;
    const fs::path folder = dir.path() / "data";  // made by the first take
    std::unique_ptr<eng::FolderLock> a, b;
    std::string why;
    ASSERT_EQ(eng::FolderLock::Take(folder, a, why), R::Taken) << why;
    EXPECT_EQ(eng::FolderLock::Take(folder, b, why), R::InUse);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(why.find(folder.string()), std::string::npos) << why;
    a.reset();
    EXPECT_EQ(eng::FolderLock::Take(folder, b, why), R::Taken) << why;
    EXPECT_NE(b, nullptr);

    std::ofstream(dir.path() / "file") << "x";  // a file where the folder should go
    EXPECT_EQ(eng::FolderLock::Take(dir.path() / "file" / "data", a, why), R::Unavailable);
    EXPECT_FALSE(why.empty());
}

TEST(PlayerPrefs, WorksInMemoryWhenNoStoreIsOpened) {
    eng::PlayerPrefs::SetStore(nullptr);
    EXPECT_FALSE(eng::PlayerPrefs::HasKey("KEY_CAN_PLAY_SOUND"));
    EXPECT_EQ(eng::PlayerPrefs::GetInt("KEY_CAN_PLAY_SOUND", 1), 1);
    eng::PlayerPrefs::SetInt("KEY_CAN_PLAY_SOUND", 0);
    EXPECT_EQ(eng::PlayerPrefs::GetInt("KEY_CAN_PLAY_SOUND", 1), 0);
    EXPECT_TRUE(eng::PlayerPrefs::Save());
    EXPECT_FALSE(eng::PlayerPrefs::Store().IsPersistent());
    auto all = eng::PlayerPrefs::All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "KEY_CAN_PLAY_SOUND");
    eng::PlayerPrefs::SetStore(nullptr);
    EXPECT_FALSE(eng::PlayerPrefs::HasKey("KEY_CAN_PLAY_SOUND")) << "a fresh store after reset";
}

TEST(PlayerPrefs, DefaultDataDirFollowsXdgThenHome) {
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    setenv("XDG_DATA_HOME", "/x/data", 1);
    setenv("HOME", "/home/p", 1);
    EXPECT_EQ(eng::DefaultDataDir(), fs::path("/x/data/stackrun"));
    setenv("XDG_DATA_HOME", "relative/ignored", 1);  // the XDG rules ignore relative paths
    EXPECT_EQ(eng::DefaultDataDir(), fs::path("/home/p/.local/share/stackrun"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(eng::DefaultDataDir(), fs::path("/home/p/.local/share/stackrun"));
    if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
