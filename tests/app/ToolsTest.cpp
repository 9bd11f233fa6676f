// The tools that run instead of the game: --validate and --print-prefs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "AppTestSupport.h"
#include "app/Tools.h"
#include "platform/store/PlayerPrefs.h"

namespace {

using apptest::ScratchDir;

// Holds both streams as strings, so a result can be examined after the streams that collected it
// are gone.
struct ToolRun {
    int exitCode;
    std::string out, err;
};

// Calls the tool directly, without argument parsing. Empty assets stands for no --assets, and
// empty paths for checking the whole assets folder.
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
        assets.Write("Good.json", R"({"format": 1, "type": "Material", "fields": {"m_Shader": "Standard"}})");
    // Valid JSON whose number does not fit the field, so the fault can be named by file and JSON
    // pointer: the part after # leads to the field.
    const std::string wrongType =
        assets.Write("WrongType.json", R"({"format": 1, "type": "LevelObject", "fields": {"canSpawnMultipleBots": 3}})");
    // Cut off after "type", so there is no document to point into and just the file name is
    // expected.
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
        // Both streams are searched together, so a case does not fix which one carries the
        // message. The good file's empty text is found at position 0 and so checks nothing.
        EXPECT_NE((r.out + r.err).find(c.printed), std::string::npos) << c.what << "\n" << r.out << r.err;
        // Applies to all cases, but matters for the escaping key: printed raw, it would act on the
        // terminal.
        EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << c.what;
    }
    // Without paths the whole assets folder is checked; a folder that is not there is a fault.
    EXPECT_EQ(Validate(assets.str(), {}).exitCode, 1) << "the folder holds broken files";
    EXPECT_EQ(Validate(assets.str() + "/nothing-here", {}).exitCode, 1);
}

// Named files and folders are checked against the assets folder they lie in
// (the nearest folder holding build.json), so a copy of the content is checked
// as a whole, its references resolving inside it; --assets overrides that.
TEST(Validate, NamedPathsAreCheckedAgainstTheAssetsFolderTheyLieIn) {
    // The cases are built from a copy of the shipped folder, so without it there is nothing to
    // check.
    if (!apptest::HaveShippedContent()) GTEST_SKIP() << "no assets/build.json";
    namespace fs = std::filesystem;
    ScratchDir scratch;
    const fs::path shipped = apptest::ShippedAssets();
    const fs::path copy = scratch.path() / "assets";
    fs::copy(shipped, copy, fs::copy_options::recursive);
    // Puts a fault in the copy that the shipped folder does not have: level 12 uses this template
    // in platformConfigs/4.
    fs::remove(copy / "templates/platforms/Narrow.json");
    // A template that only the copy has, and a scene that uses it.
    scratch.Write("assets/templates/Only.json", R"({"format": 1, "type": "Template", "root": {"name": "Only"}})");
    // The opposite probe: this scene resolves inside the copy, and checked against the shipped
    // folder it would be reported for "templates/Only".
    scratch.Write("assets/scenes/UsesOnly.json",
                  R"({"format": 1, "type": "Scene", "objects": [{"template": "templates/Only"}]})");
    // A file in no assets folder, using a template of the default one.
    const std::string loose = scratch.Write(
        "Loose.json", R"({"format": 1, "type": "Scene", "objects": [{"template": "templates/Bot"}]})");
    // The message ends with the folder that was searched, which shows the assets folder a path was
    // checked against.
    const std::string missing = "no asset \"templates/platforms/Narrow\" in " + copy.string();
    struct Case {
        const char* what;
        std::string assets;  // --assets; empty: not given
        std::vector<std::string> paths;
        int exitCode;
        std::string printed;     // part of the output; empty: nothing in particular
        // Catches a check against the wrong folder even when the exit code is 1 either way, as the
        // removed template already causes a fault.
        std::string notPrinted;  // never part of the output
    } cases[] = {
        {"the copy, named alone", "", {copy.string()}, 1,
         "levels/Level12.json#/fields/platformConfigs/4/platformObj: " + missing, "templates/Only"},
        {"a file of the copy, named alone", "", {(copy / "levels/Level12.json").string()}, 1, missing, ""},
        {"a subfolder of the copy", "", {(copy / "levels").string()}, 1, missing, ""},
        {"the copy beside the shipped folder, each its own", "", {copy.string(), shipped.string()}, 1,
         (copy / "levels/Level12.json").string() + "#/fields/platformConfigs/4/platformObj: " + missing,
         "in " + shipped.string()},
        {"the copy checked against --assets", copy.string(), {copy.string()}, 1, missing, "templates/Only"},
        {"the shipped folder checked against the copy by --assets", copy.string(), {shipped.string()}, 1,
         missing, ""},
        {"the scene using the template only the copy has", "", {(copy / "scenes/UsesOnly.json").string()}, 0,
         "", ""},
        {"a file in no assets folder, against the default one", "", {loose}, 0, "", ""},
    };
    for (const Case& c : cases) {
        const ToolRun r = Validate(c.assets, c.paths);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out << r.err;
        // Looks in out alone, so these faults have to be on the standard output. An empty text is
        // found at 0 and passes.
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.what << "\n" << r.out << r.err;
        // This guard is needed because find("") returns 0 and not npos, so an empty notPrinted
        // would fail its case.
        if (!c.notPrinted.empty()) {
            EXPECT_EQ(r.out.find(c.notPrinted), std::string::npos) << c.what << "\n" << r.out;
        }
    }
}

TEST(Validate, ShippedContentHasNoFaults) {
    // A missing assets folder counts as a fault, so without this skip a checkout that has no
    // content would fail.
    if (!apptest::HaveShippedContent()) GTEST_SKIP() << "no assets/build.json";
    const ToolRun r = Validate(apptest::ShippedAssets().string(), {});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST(PrintPrefs, PrintsWhatIsSavedWithoutMakingAnything) {
    ScratchDir scratch;
    // Only a path so far; the folder must still be absent after the first print.
    const std::filesystem::path data = scratch.path() / "data";
    app::RunOptions o;
    o.printPrefs = true;
    o.dataDir = data.string();
    std::ostringstream out, err;
    EXPECT_EQ(app::RunPrintPrefs(o, out, err), 0);
    // With nothing saved the output is an empty JSON object, so it can still be parsed.
    EXPECT_EQ(nlohmann::json::parse(out.str()), nlohmann::json::object());
    EXPECT_FALSE(std::filesystem::exists(data)) << "looking made the data folder";

    {
        // The block drops this handle on the store before the tool opens the same folder.
        std::shared_ptr<eng::PrefsStore> store = eng::PrefsStore::Open(data);
        store->SetInt("KEY_CURRENT_LEVEL_NULBER", 7);
        store->SetInt("KEY_COIN_COUNT", 12);
        ASSERT_TRUE(store->Save());
    }
    // A fresh stream, because out still holds the first object and two objects in a row do not
    // parse as one document.
    std::ostringstream again;
    EXPECT_EQ(app::RunPrintPrefs(o, again, err), 0);
    // Comparing objects ignores key order but not extra keys, so exactly these two values may be
    // printed.
    EXPECT_EQ(nlohmann::json::parse(again.str()),
              (nlohmann::json{{"KEY_COIN_COUNT", 12}, {"KEY_CURRENT_LEVEL_NULBER", 7}}));
}

}  // namespace
