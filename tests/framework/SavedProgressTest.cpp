// Saved progress in a prefs.db that the game may read but not write (left
// owned by another account by a run under sudo, or copied back from a backup
// without write permission). The file is sound: the player's level, coins and
// switches must be shown as saved, the file kept exactly as it is, and every
// save reported as not made, never moved aside as if it were damaged.
#include <sys/fsuid.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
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

// Takes write permission on `file` away while it lives. Root ignores
// permission bits, so there this thread's file-system identity becomes an
// unprivileged account (which also drops root's override of the bits), and
// the folder is opened to that account the way an owner's folder is open to
// its owner: it may rename and create files in it, but not write the file.
class WriteProtected {
public:
    explicit WriteProtected(const fs::path& file) : m_File(file) {
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (::geteuid() == 0) {
            fs::permissions(file.parent_path(), fs::perms::all);
            ::setfsuid(kNobody);
            m_Switched = static_cast<uid_t>(::setfsuid(kNobody)) == kNobody;
        }
    }
    ~WriteProtected() {
        if (::geteuid() == 0) ::setfsuid(0);
        fs::permissions(m_File, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
    }
    // False when running as root and the identity could not be switched.
    bool Active() const { return ::geteuid() != 0 || m_Switched; }

private:
    static constexpr uid_t kNobody = 65534;
    fs::path m_File;
    bool m_Switched = false;
};

class SavedProgressTest : public FrameworkTest {};

TEST_F(SavedProgressTest, AProgressFileThatCannotBeWrittenIsReadAndKeptAsItIs) {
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
        WriteProtected guard(db);
        if (!guard.Active()) GTEST_SKIP() << "cannot take write permission away from root";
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
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
    EXPECT_TRUE(Bytes(db) == saved) << "the file is kept byte for byte";
    // Once it may be written again, the next run finds the progress there.
    auto store = eng::PrefsStore::Open(dir.path());
    EXPECT_TRUE(store->IsPersistent());
    EXPECT_EQ(store->GetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 1), 8);
    EXPECT_EQ(store->GetInt(Constants::KEY_COIN_COUNT, 0), 12);
}

}  // namespace
