// Saved progress in a sound prefs.db that the game cannot write: left owned
// by another account by a run under sudo, copied back from a backup without
// write permission, or on a device whose writes fail. The player's level,
// coins and switches must be shown as saved, the file kept exactly as it is,
// and every save reported as not made; it is never moved aside as if it were
// damaged, which would start the player again from level 1.
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Fixture.h"
#include "framework/game/Constants.h"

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

// A file the game may not even open cannot be read either, but it is not
// damaged: it stays where it is, and the progress is back once access is.
TEST_F(SavedProgressTest, AProgressFileThatCannotBeOpenedIsLeftWhereItIs) {
    TempDir dir;
    const fs::path db = dir.path() / "prefs.db";
    {
        auto store = eng::PrefsStore::Open(dir.path());
        store->SetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 8);
        store->SetInt(Constants::KEY_COIN_COUNT, 12);
        ASSERT_TRUE(store->Save());
    }
    const std::string saved = Bytes(db);
    {
        PermissionsTaken obstacle(db, fs::perms::none);
        ASSERT_TRUE(obstacle.Active()) << "could not take access away here";
        EXPECT_FALSE(eng::PlayerPrefs::OpenDataDir(dir.path()));
        EXPECT_TRUE(log.Contains("cannot be opened; leaving it untouched"));
        EXPECT_FALSE(log.Contains("moved it to"));
        // The run goes on with what it sets, and its saves fail openly.
        eng::PlayerPrefs::SetInt(Constants::KEY_COIN_COUNT, 20);
        EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_COIN_COUNT, 0), 20);
        EXPECT_FALSE(eng::PlayerPrefs::Save());
        eng::PlayerPrefs::SetStore(nullptr);
    }
    ExpectKeptAndFoundAgain(dir.path(), saved);
}

TEST_F(SavedProgressTest, AProgressFileThatCannotBeWrittenIsReadAndKeptAsItIs) {
    struct Case {
        const char* name;
        std::unique_ptr<Obstacle> (*make)(const fs::path& db);
    };
    const Case cases[] = {
        {"no write permission", [](const fs::path& db) -> std::unique_ptr<Obstacle> {
             return std::make_unique<PermissionsTaken>(
                 db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         }},
        {"writes fail", [](const fs::path&) -> std::unique_ptr<Obstacle> { return std::make_unique<WritesFail>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path db = dir.path() / "prefs.db";
        {
            auto store = eng::PrefsStore::Open(dir.path());
            store->SetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 8);
            store->SetInt(Constants::KEY_COIN_COUNT, 12);
            store->SetInt(Constants::KEY_CAN_PLAY_SOUND, 0);
            ASSERT_TRUE(store->Save());
        }
        const std::string saved = Bytes(db);
        {
            std::unique_ptr<Obstacle> obstacle = c.make(db);
            if (!obstacle->Active()) {
                ADD_FAILURE() << "could not keep the game from writing here";
                continue;
            }
            EXPECT_FALSE(eng::PlayerPrefs::OpenDataDir(dir.path())) << "a store that cannot write is not durable";
            EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 1), 8);
            EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_COIN_COUNT, 0), 12);
            EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CAN_PLAY_SOUND, 1), 0);
            // The run goes on: what it sets is seen at once, and its saves fail
            // openly instead of claiming to be done.
            eng::PlayerPrefs::SetInt(Constants::KEY_COIN_COUNT, 20);
            EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_COIN_COUNT, 0), 20);
            EXPECT_FALSE(eng::PlayerPrefs::Save());
            EXPECT_TRUE(log.Contains("Settings not saved"));
            EXPECT_FALSE(log.Contains("moved it to"));
            eng::PlayerPrefs::SetStore(nullptr);
        }
        ExpectKeptAndFoundAgain(dir.path(), saved);
    }
}

}  // namespace
