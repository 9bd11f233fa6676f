// Slips in the shipped content that no field's kind or range can catch, each
// made in a copy of assets/: a level that can never be won, a track entry
// with no piece or with a template that is no track piece, a mesh name that
// names no primitive, a track piece whose spline has no length, a loop past
// the last level. Each is one fault naming
// the file and the field, in the validator's report and once in the game's
// log (not once per copy, nor again when the level is built), and the game
// plays on as it did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../store/TempDir.h"
#include "ShippedEngine.h"
#include "framework/game/Constants.h"
#include "modes/crowd/SGameController.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using levels_test::kAssets;
using levels_test::kLevelCount;

json ReadJson(const fs::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

// The pointer of the first component of `type` in a scene or template that
// sets `field`, or "" when there is none.
std::string FieldOf(const json& j, const std::string& type, const std::string& field, const std::string& at = "") {
    if (j.is_object() && j.value("type", "") == type && j.contains("fields") && j["fields"].contains(field))
        return at + "/fields/" + field;
    std::string found;
    if (j.is_array())
        for (size_t i = 0; i < j.size() && found.empty(); ++i) found = FieldOf(j[i], type, field, at + "/" + std::to_string(i));
    else if (j.is_object())
        for (auto it = j.begin(); it != j.end() && found.empty(); ++it) found = FieldOf(*it, type, field, at + "/" + it.key());
    return found;
}

struct CheckCase {
    const char* name;
    const char* file;  // the shipped file the slip is made in
    // Makes the slip in the file's JSON; returns the pointer of the fault.
    std::function<std::string(json& doc)> slip;
    const char* message;  // a part of the fault's message
    int level = 1;        // the level the game is started at
    // What play itself logs of the slip's consequence, besides the fault.
    std::vector<const char*> playLogs = {};
    std::function<void(SGameController& game)> plays = nullptr;  // what the game does with it
};

json& Entry(json& level, size_t i) { return level["fields"]["platformConfigs"][i]; }

class ContentChecks : public levels_test::ShippedEngine {};

TEST_F(ContentChecks, SlipsThatShowOnlyInPlayAreFaultsOfTheirFileAndField) {
    const std::string loopMessage = "level " + std::to_string(kLevelCount + 1) + " is past the last of the " +
                                    std::to_string(kLevelCount) + " levels in m_LevelObjects";
    const std::string loopLog = "levelToLoopAfterMax " + std::to_string(kLevelCount + 1) + " is outside 1.." +
                                std::to_string(kLevelCount);
    const CheckCase cases[] = {
        {"a level of the start piece alone", "levels/Level01.json",
         [](json& doc) {
             doc["fields"]["platformConfigs"] = json::array({{{"platformObj", "templates/platforms/Start"}}});
             return std::string("/fields/platformConfigs");
         },
         "no piece or prop of the level has an object tagged \"FinishLine\"; the level can never be won", 1,
         {"has no object tagged \"FinishLine\""}},
        {"a level with no pieces", "levels/Level01.json",
         [](json& doc) {
             doc["fields"]["platformConfigs"] = json::array();
             return std::string("/fields/platformConfigs");
         },
         "no piece or prop of the level has an object tagged \"FinishLine\"", 1,
         {"has no object tagged \"FinishLine\"", "TestMarker: the level has no splines"}},
        {"an entry without a piece", "levels/Level01.json",
         [](json& doc) {
             Entry(doc, 1)["platformObj"] = nullptr;
             return std::string("/fields/platformConfigs/1/platformObj");
         },
         "no track piece is set; the entry is skipped", 1, {},
         [](SGameController& game) {
             EXPECT_EQ(game.Splines().size(), game.CurrentLevelObject()->platformConfigs.size() - 1);
         }},
        {"a prop entry without a prop", "levels/Level01.json",
         [](json& doc) {
             Entry(doc, 0)["propConfigs"][0]["propObj"] = nullptr;
             return std::string("/fields/platformConfigs/0/propConfigs/0/propObj");
         },
         "no prop is set; the entry is skipped"},
        {"a coin for a piece", "levels/Level01.json",
         [](json& doc) {
             Entry(doc, 1)["platformObj"] = "templates/props/Coin";
             return std::string("/fields/platformConfigs/1/platformObj");
         },
         "\"templates/props/Coin\" is no track piece (its root has no SplineComputer)"},
        {"a bot for a piece", "levels/Level01.json",
         [](json& doc) {
             Entry(doc, 1)["platformObj"] = "templates/Bot";
             return std::string("/fields/platformConfigs/1/platformObj");
         },
         "\"templates/Bot\" is no track piece (its root has no SplineComputer)"},
        // The path's own fault says it all: the entry left without a piece is not told again.
        {"a piece that is not there", "levels/Level01.json",
         [](json& doc) {
             Entry(doc, 1)["platformObj"] = "templates/platforms/Nowhere";
             return std::string("/fields/platformConfigs/1/platformObj");
         },
         "no asset \"templates/platforms/Nowhere\""},
        // The long straight is laid twice in level 1: one fault, not one per copy.
        {"a misspelt mesh on a track piece", "templates/platforms/LongStraight.json",
         [](json& doc) {
             const std::string p = FieldOf(doc, "MeshRenderer", "m_MeshName");
             EXPECT_FALSE(p.empty()) << "the long straight draws no primitive";
             if (!p.empty()) doc[json::json_pointer(p)] = "Bxo";
             return p;
         },
         "\"Bxo\" names no primitive; the renderer draws nothing"},
        // The crowd passes over such a piece and the level goes on.
        {"a track piece whose spline has no length", "templates/platforms/Straight.json",
         [](json& doc) {
             const std::string p = FieldOf(doc, "SplineComputer", "m_Points");
             EXPECT_FALSE(p.empty()) << "the straight sets no points";
             if (!p.empty()) doc[json::json_pointer(p)] = json::array({{0, 0, 0}, {0, 0, 0}});
             return p;
         },
         "the spline has no length (2 points at one place); a follower passes over it at once", 2},
        {"a loop from past the last level", "scenes/Crowd.json",
         [](json& doc) {
             const std::string p = FieldOf(doc, "SGameController", "m_LevelsToLoopFrom");
             EXPECT_FALSE(p.empty()) << "the game manager sets no loop";
             if (!p.empty()) doc[json::json_pointer(p)] = kLevelCount + 1;
             return p;
         },
         loopMessage.c_str(), kLevelCount + 1, {loopLog.c_str()},
         [](SGameController& game) {
             EXPECT_EQ(game.CurrentLevelName(), "levels/Level" + std::to_string(kLevelCount))
                 << "play loops from the last level";
         }},
    };

    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir copy("checks");
        const fs::path root = copy.path() / "assets";
        fs::copy(kAssets, root, fs::copy_options::recursive);
        json doc = ReadJson(root / c.file);
        const std::string pointer = c.slip(doc);
        std::ofstream(root / c.file) << doc.dump(1);
        const std::string where = std::string(c.file) + "#" + pointer + ": ";

        const eng::content::ValidationReport report = eng::content::Validate({root / c.file}, root);
        ASSERT_EQ(report.faults.size(), 1u) << eng::content::FormatReport(report);
        EXPECT_EQ(report.faults[0].file, c.file);
        EXPECT_EQ(report.faults[0].pointer, pointer);
        EXPECT_NE(report.faults[0].message.find(c.message), std::string::npos) << report.faults[0].message;

        // Started from the splash screen, as a player starts it.
        eng::LogCapture log;
        eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, c.level);
        MakeEngine(root);
        ASSERT_TRUE(engine->LoadSceneNow(0));
        for (int i = 0; i < 120 && engine->activeScene().name() != "Crowd"; ++i) engine->Step(1.0f / 60);
        ASSERT_EQ(engine->activeScene().name(), "Crowd");
        for (int i = 0; i < 60; ++i) engine->Step(1.0f / 60);

        int faults = 0;
        for (const eng::LogEntry& e : log.Entries()) {
            if (e.level != eng::LogLevel::Error && e.level != eng::LogLevel::Warning) continue;
            if (e.text.rfind(where, 0) == 0 && e.text.find(c.message) != std::string::npos) {
                ++faults;
                continue;
            }
            bool consequence = false;
            for (const char* expected : c.playLogs) consequence = consequence || e.text.find(expected) != std::string::npos;
            EXPECT_TRUE(consequence) << "logged besides the fault: " << e.text;
        }
        EXPECT_EQ(faults, 1) << "the fault, " << where << c.message << ", once in the game's log";
        SGameController* game = SGameController::Existing();
        ASSERT_NE(game, nullptr);
        if (c.plays) c.plays(*game);

        engine.reset();
        eng::Resources::ClearCache();
    }
}

}  // namespace
