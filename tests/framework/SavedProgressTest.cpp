// Saved progress in a sound prefs.db that the game cannot use as it is: left
// owned by another account by a run under sudo (or with such a run's hot
// journal beside it), copied back from a backup without write permission, or
// on a device whose reads or writes fail. The file is kept exactly as it is
// and every save reported as not made; it is never moved aside as if it were
// damaged, which would start the player again from level 1. Where it can still
// be read, the level, coins and switches are shown as saved.
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "Fixture.h"
#include "framework/game/Constants.h"
#include "platform/store/FolderLock.h"

using Velta::Settings::Constants;

namespace {
namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Something that keeps the game from writing the file while it lives.
class Obstacle {
public:
    virtual ~Obstacle() = default;
    // False when it cannot be set up here.
    virtual bool Active() const = 0;
};

// Leaves `file` only the permissions `left` while it lives. Root ignores
// permission bits, so there this thread's file-system identity becomes an
// unprivileged account (which also drops root's override of the bits), and
// the folder is opened to that account the way an owner's folder is open to
// its owner: it may rename and create files in it, but not use the file
// beyond what is left.
class PermissionsTaken final : public Obstacle {
public:
    PermissionsTaken(const fs::path& file, fs::perms left) : m_File(file) {
        fs::permissions(file, left);
        if (::geteuid() == 0) {
            fs::permissions(file.parent_path(), fs::perms::all);
            ::setfsuid(kNobody);
            m_Switched = static_cast<uid_t>(::setfsuid(kNobody)) == kNobody;
        }
    }
    ~PermissionsTaken() override {
        if (::geteuid() == 0) ::setfsuid(0);
        fs::permissions(m_File, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
    }
    // False when running as root and the identity could not be switched.
    bool Active() const override { return ::geteuid() != 0 || m_Switched; }

private:
    static constexpr uid_t kNobody = 65534;
    fs::path m_File;
    bool m_Switched = false;
};

// Every write to a file past its first byte fails (as an I/O error, the way a
// failing medium answers), while reading goes on.
class WritesFail final : public Obstacle {
public:
    WritesFail() {
        m_OldSignal = ::signal(SIGXFSZ, SIG_IGN);
        m_Set = ::getrlimit(RLIMIT_FSIZE, &m_Old) == 0;
        if (m_Set) {
            rlimit tiny = m_Old;
            tiny.rlim_cur = 1;
            m_Set = ::setrlimit(RLIMIT_FSIZE, &tiny) == 0;
        }
    }
    ~WritesFail() override {
        if (m_Set) ::setrlimit(RLIMIT_FSIZE, &m_Old);
        ::signal(SIGXFSZ, m_OldSignal);
    }
    bool Active() const override { return m_Set; }

private:
    rlimit m_Old{};
    bool m_Set = false;
    sighandler_t m_OldSignal = SIG_DFL;
};

// Reads of a database file fail with an I/O error, as a failing disk answers
// for its bad sectors, while it lives: SQLite's default file system is wrapped
// by one whose files refuse those reads and pass all else on. From the start,
// every read past the first page fails: the file opens (its header is on the
// first page) and fails when its tables are read. After the first sync, one
// read fails: the file opens, passes its check and takes the schema's commit,
// the next read hits a bad moment of the medium, and all later reads work.
class ReadsFail final : public Obstacle {
public:
    enum class From { Start, FirstSync };
    explicit ReadsFail(From from = From::Start) {
        s_From = from;
        s_Synced = false;
        s_FailedOnce = false;
        s_Real = sqlite3_vfs_find(nullptr);
        if (!s_Real) return;
        m_Vfs = *s_Real;
        m_Vfs.zName = "reads-fail";
        m_Vfs.szOsFile = static_cast<int>(sizeof(File)) + s_Real->szOsFile;
        m_Vfs.xOpen = &Open;
        m_Set = sqlite3_vfs_register(&m_Vfs, 1) == SQLITE_OK;
    }
    ~ReadsFail() override {
        if (m_Set) {
            sqlite3_vfs_unregister(&m_Vfs);
            sqlite3_vfs_register(s_Real, 1);
        }
    }
    bool Active() const override { return m_Set; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
        File* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        file->base.pMethods = nullptr;
        const int rc = s_Real->xOpen(s_Real, name, file->real, flags, outFlags);
        if (file->real->pMethods) file->base.pMethods = &kMethods;
        return rc;
    }
    static inline From s_From = From::Start;
    static inline bool s_Synced = false;
    static inline bool s_FailedOnce = false;
    static constexpr sqlite3_io_methods kMethods = {
        1,
        [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
        [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
            const bool fail = s_From == From::Start ? at != 0 : s_Synced && !std::exchange(s_FailedOnce, true);
            return fail ? SQLITE_IOERR_READ : Real(f)->pMethods->xRead(Real(f), p, n, at);
        },
        [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
            return Real(f)->pMethods->xWrite(Real(f), p, n, at);
        },
        [](sqlite3_file* f, sqlite3_int64 n) { return Real(f)->pMethods->xTruncate(Real(f), n); },
        [](sqlite3_file* f, int flags) {
            const int rc = Real(f)->pMethods->xSync(Real(f), flags);
            s_Synced = true;
            return rc;
        },
        [](sqlite3_file* f, sqlite3_int64* n) { return Real(f)->pMethods->xFileSize(Real(f), n); },
        [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
        [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
        [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
        // Version 1: no shared memory (WAL) and no memory mapping.
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    static inline sqlite3_vfs* s_Real = nullptr;
    sqlite3_vfs m_Vfs{};
    bool m_Set = false;
};

// Saves level 8, 12 coins and the sound switched off in `dir`'s prefs.db, as
// an earlier run would have; returns the file's bytes (none when it failed).
std::string SaveProgress(const fs::path& dir) {
    auto store = eng::PrefsStore::Open(dir);
    store->SetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 8);
    store->SetInt(Constants::KEY_COIN_COUNT, 12);
    store->SetInt(Constants::KEY_CAN_PLAY_SOUND, 0);
    if (!store->Save()) return {};
    store.reset();
    return Bytes(dir / "prefs.db");
}

// The progress file (level 8, 12 coins) is where it was, byte for byte and
// under its own name, and once the obstacle is gone the next run finds the
// progress there.
void ExpectKeptAndFoundAgain(const fs::path& dir, const std::string& saved) {
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
    EXPECT_TRUE(Bytes(dir / "prefs.db") == saved) << "the file is kept byte for byte";
    auto store = eng::PrefsStore::Open(dir);
    EXPECT_TRUE(store->IsPersistent());
    EXPECT_EQ(store->GetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 1), 8);
    EXPECT_EQ(store->GetInt(Constants::KEY_COIN_COUNT, 0), 12);
}

class SavedProgressTest : public FrameworkTest {};

// A file the game may not open, or whose bytes the medium will not give back,
// cannot be read now, and one it may not write can only be read; neither is a
// sign of damage. Each stays where it is, byte for byte, what can be read is
// shown, every save of the run fails openly, and the progress is there for
// the next run once the obstacle is gone.
TEST_F(SavedProgressTest, AProgressFileTheGameCannotUseIsKeptAsItIs) {
    struct Case {
        const char* name;
        std::unique_ptr<Obstacle> (*make)(const fs::path& db);
        bool readable;       // the saved progress is shown
        const char* logged;  // when it is opened
        bool sameBytes = true;
    };
    const Case cases[] = {
        {"no access",
         [](const fs::path& db) -> std::unique_ptr<Obstacle> {
             return std::make_unique<PermissionsTaken>(db, fs::perms::none);
         },
         false, "cannot be opened; leaving it untouched"},
        {"reads fail", [](const fs::path&) -> std::unique_ptr<Obstacle> { return std::make_unique<ReadsFail>(); },
         false, "cannot be read (disk I/O error); leaving it untouched"},
        {"no write permission",
         [](const fs::path& db) -> std::unique_ptr<Obstacle> {
             return std::make_unique<PermissionsTaken>(
                 db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         true, "cannot be written"},
        {"writes fail", [](const fs::path&) -> std::unique_ptr<Obstacle> { return std::make_unique<WritesFail>(); },
         true, "cannot be written"},
        // The open's own commit rewrites the file's header (its change
        // counter), so this file is not kept byte for byte; its settings are.
        {"reads fail after the check",
         [](const fs::path&) -> std::unique_ptr<Obstacle> {
             return std::make_unique<ReadsFail>(ReadsFail::From::FirstSync);
         },
         false, "cannot be read", false},
        // A run under another account killed in the middle of a save leaves a
        // hot journal that this account may read but not write, so SQLite can
        // neither roll it back nor read the file without it.
        {"hot journal owned by another account",
         [](const fs::path& db) -> std::unique_ptr<Obstacle> {
             const fs::path journal = db.string() + "-journal";
             std::ofstream(journal, std::ios::binary | std::ios::trunc)
                 .write("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7\0\0\0\0", 12);
             fs::permissions(db, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                     fs::perms::others_write);
             return std::make_unique<PermissionsTaken>(
                 journal, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         false, "cannot be read (unable to open database file); leaving it untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        TempDir dir;
        const fs::path db = dir.path() / "prefs.db";
        const std::string saved = SaveProgress(dir.path());
        ASSERT_FALSE(saved.empty());
        {
            std::unique_ptr<Obstacle> obstacle = c.make(db);
            if (!obstacle->Active()) {
                ADD_FAILURE() << "could not set the obstacle up here";
                continue;
            }
            EXPECT_FALSE(eng::PlayerPrefs::OpenDataDir(dir.path())) << "a store that cannot write is not durable";
            EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
            if (c.readable) {
                EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 1), 8);
                EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_COIN_COUNT, 0), 12);
                EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CAN_PLAY_SOUND, 1), 0);
            }
            // The run goes on: what it sets is seen at once, and its saves fail
            // openly instead of claiming to be done.
            eng::PlayerPrefs::SetInt(Constants::KEY_COIN_COUNT, 20);
            EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_COIN_COUNT, 0), 20);
            EXPECT_FALSE(eng::PlayerPrefs::Save());
            EXPECT_TRUE(log.Contains("Settings not saved"));
            EXPECT_FALSE(log.Contains("moved it to"));
            eng::PlayerPrefs::SetStore(nullptr);
        }
        ExpectKeptAndFoundAgain(dir.path(), c.sameBytes ? saved : Bytes(db));
    }
}

// A lock file this account may only read (a run under another account left
// it) still keeps a second game off the folder: it used to turn the guard off
// for every later run, and two games saving over each other lose progress.
TEST_F(SavedProgressTest, ALockFileTheGameMayOnlyReadStillKeepsASecondGameOut) {
    using R = eng::FolderLock::Result;
    TempDir dir;
    std::unique_ptr<eng::FolderLock> first, second;
    std::string why;
    ASSERT_EQ(eng::FolderLock::Take(dir.path(), first, why), R::Taken) << why;
    first.reset();
    PermissionsTaken readOnly(dir.path() / ".lock",
                              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(readOnly.Active()) << "could not set the obstacle up here";
    EXPECT_EQ(eng::FolderLock::Take(dir.path(), first, why), R::Taken) << why;
    EXPECT_EQ(eng::FolderLock::Take(dir.path(), second, why), R::InUse) << why;
}

}  // namespace
