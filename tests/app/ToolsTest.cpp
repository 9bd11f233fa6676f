// The tools that run instead of the game: --validate and --print-prefs.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "AppTestSupport.h"
#include "app/Tools.h"
#include "platform/store/PlayerPrefs.h"

namespace {

using apptest::ScratchDir;

struct ToolRun {
    int exitCode;
    std::string out, err;
};

ToolRun Validate(const std::string& assets, std::vector<std::string> paths) {
    eng::Log::SetEcho(false);
    app::RunOptions o;
    o.validate = true;
    o.assets = assets;
    o.validatePaths = std::move(paths);
    std::ostringstream out, err;
    const int code = app::RunValidate(o, out, err);
    return {code, out.str(), err.str()};
}

TEST(Validate, ExitCodeSaysWhetherTheContentHasFaults) {
    ScratchDir assets;
    const std::string good =
        assets.Write("Good.json", R"({"format": 1, "type": "LevelObject", "fields": {"canSpawnMultipleBots": true}})");
    const std::string wrongType =
        assets.Write("WrongType.json", R"({"format": 1, "type": "LevelObject", "fields": {"canSpawnMultipleBots": 3}})");
    const std::string broken = assets.Write("Broken.json", R"({"format": 1, "type": )");
    const std::string escaping =
        assets.Write("Escaping.json", R"({"format": 1, "type": "LevelObject", "fields": {"\u001b[2J": 1}})");
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        int exitCode;
        const char* printed;  // part of the output or the error text
    } cases[] = {
        {"a good file", {good}, 0, ""},
        {"a field of the wrong type, named by pointer", {wrongType}, 1, "WrongType.json#/fields/canSpawnMultipleBots"},
        {"a file that is not JSON", {broken}, 1, "Broken.json"},
        {"one bad file among good ones", {good, broken}, 1, "Broken.json"},
        {"a path that does not exist", {assets.str() + "/Missing.json"}, 1, "does not exist"},
        {"a key holding a terminal escape, spelled out", {escaping}, 1, "Escaping.json#/fields/\\x1b[2J"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Validate(assets.str(), c.paths);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.printed), std::string::npos) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << c.what;
    }
    // Without paths the whole assets folder is checked; a folder that is not there is a fault.
    EXPECT_EQ(Validate(assets.str(), {}).exitCode, 1) << "the folder holds broken files";
    EXPECT_EQ(Validate(assets.str() + "/nothing-here", {}).exitCode, 1);
}

TEST(Validate, ShippedContentHasNoFaults) {
    if (!apptest::HaveShippedContent()) GTEST_SKIP() << "no assets/build.json";
    const ToolRun r = Validate(apptest::ShippedAssets().string(), {});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST(PrintPrefs, PrintsWhatIsSavedWithoutMakingAnything) {
    ScratchDir scratch;
    const std::filesystem::path data = scratch.path() / "data";
    app::RunOptions o;
    o.printPrefs = true;
    o.dataDir = data.string();
    std::ostringstream out, err;
    EXPECT_EQ(app::RunPrintPrefs(o, out, err), 0);
    EXPECT_EQ(nlohmann::json::parse(out.str()), nlohmann::json::object());
    EXPECT_FALSE(std::filesystem::exists(data)) << "looking made the data folder";

    {
        std::shared_ptr<eng::PrefsStore> store = eng::PrefsStore::Open(data);
        store->SetInt("KEY_CURRENT_LEVEL_NULBER", 7);
        store->SetInt("KEY_COIN_COUNT", 12);
        ASSERT_TRUE(store->Save());
    }
    std::ostringstream again;
    EXPECT_EQ(app::RunPrintPrefs(o, again, err), 0);
    EXPECT_EQ(nlohmann::json::parse(again.str()),
              (nlohmann::json{{"KEY_COIN_COUNT", 12}, {"KEY_CURRENT_LEVEL_NULBER", 7}}));
}

}  // namespace
