// The runner on the shipped content: what a run reports and saves with no
// input, with taps that never hold, with the autopilot, and across two runs
// on one data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <sys/wait.h>

#include "AppTestSupport.h"
#include "platform/store/PlayerPrefs.h"

namespace {

using apptest::GameOptions;
using apptest::RunGame;
using apptest::ScratchDir;

// Starts the saved game at `level` (as if the player had got that far).
void SaveLevel(const ScratchDir& data, int32_t level) {
    std::shared_ptr<eng::PrefsStore> store = eng::PrefsStore::Open(data.path() / "data");
    store->SetInt("KEY_CURRENT_LEVEL_NULBER", level);
    ASSERT_TRUE(store->Save());
}

// Taps (never a hold) in the middle of the screen every `every` seconds from t = 1.
std::string TapScript(double every, double until) {
    std::ostringstream s;
    for (double t = 1.0; t < until; t += every)
        s << R"({"t": )" << t << R"(, "type": "down", "x": 360, "y": 450})" << "\n"
          << R"({"t": )" << t + 0.05 << R"(, "type": "up", "x": 360, "y": 450})" << "\n";
    return s.str();
}

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!apptest::HaveShippedContent()) GTEST_SKIP() << "no assets/build.json";
    }
    ScratchDir data;
};

// Every event of a run that nobody plays is a level start (or the app's activation).
bool OnlyStartEvents(const nlohmann::json& events, int32_t* starts) {
    *starts = 0;
    for (const nlohmann::json& e : events) {
        const std::string name = e["name"];
        if (e["service"] == "analytics") {
            if (e["params"]["status"] != "start") return false;
            ++*starts;
        } else if (name != "fb_mobile_content_view" && name != "fb_mobile_activate_app") {
            return false;
        }
    }
    return true;
}

TEST_F(GameRun, NoInputStaysAtNoneAndSavesNoProgress) {
    app::RunOptions o = GameOptions(data);
    o.seconds = 30;
    const apptest::Run r = RunGame(o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.report["levels"].size(), 1u) << r.report["levels"].dump();
    const nlohmann::json& level = r.report["levels"][0];
    EXPECT_EQ(level["result"], "none");
    EXPECT_EQ(level["level_number"], 1);
    EXPECT_EQ(level["level_asset"], "levels/Level01");
    EXPECT_EQ(level["max_tower"], 0);
    const nlohmann::json& prefs = r.report["prefs"];
    EXPECT_EQ(prefs.value("KEY_CURRENT_LEVEL_NULBER", 1), 1) << prefs.dump();
    EXPECT_EQ(prefs.value("KEY_COIN_COUNT", 0), 0) << prefs.dump();
    int32_t starts = 0;
    EXPECT_TRUE(OnlyStartEvents(r.report["events"], &starts)) << r.report["events"].dump(1);
    EXPECT_GE(starts, 1);
    EXPECT_EQ(r.report["log_errors"], 0);
}

// The first shipped level with barriers whose openings lie on both sides of
// the middle of the track: no bot that keeps to its line (and the leader runs
// on the middle unless it is steered) passes both; only a tower swiped from
// one opening to the other does. 0 when there is none.
int32_t FirstLevelNeedingATower() {
    for (int32_t n = 1; n <= 99; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "levels/Level%02d.json", n);
        std::ifstream f(apptest::ShippedAssets() / name);
        if (!f) return 0;
        const nlohmann::json level = nlohmann::json::parse(f, nullptr, false);
        if (level.is_discarded()) continue;
        double lowest = 0, highest = 0;
        for (const nlohmann::json& platform : level["fields"].value("platformConfigs", nlohmann::json::array()))
            for (const nlohmann::json& prop : platform.value("propConfigs", nlohmann::json::array()))
                if (prop.value("propObj", "").find("GapBarrier") != std::string::npos) {
                    const double x = prop["positionOffset"][0].get<double>();
                    lowest = std::min(lowest, x);
                    highest = std::max(highest, x);
                }
        if (lowest <= -15 && highest >= 15) return n;
    }
    return 0;
}

TEST_F(GameRun, TapsThatNeverHoldFailALevelThatNeedsATower) {
    const int32_t number = FirstLevelNeedingATower();
    ASSERT_GT(number, 0) << "no level with openings on both sides of the middle";
    SaveLevel(data, number);
    app::RunOptions o = GameOptions(data);
    o.untilLevelEnd = true;
    o.input = data.Write("taps.jsonl", TapScript(1.5, 200));
    const apptest::Run r = RunGame(o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GE(r.report["levels"].size(), 1u);
    const nlohmann::json& level = r.report["levels"][0];
    EXPECT_EQ(level["level_number"], number);
    EXPECT_EQ(level["result"], "failure") << level.dump();
    EXPECT_EQ(level["bots_alive"], 0);
    EXPECT_EQ(r.report["prefs"]["KEY_CURRENT_LEVEL_NULBER"], number) << "a failed level is played again";
    EXPECT_EQ(r.report["prefs"].value("KEY_COIN_COUNT", 0), level["coins_collected"]) << "coins are saved anyway";
}

TEST_F(GameRun, AutoplayWinsLevelOneAndTheNextRunStartsAtLevelTwo) {
    app::RunOptions o = GameOptions(data);
    o.autoplay = true;
    o.untilLevelEnd = true;
    const apptest::Run first = RunGame(o);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.report["stop_reason"], "level-end");
    const nlohmann::json& level = first.report["levels"][0];
    EXPECT_EQ(level["result"], "success") << level.dump();
    EXPECT_GT(level["bots_alive"], 0);
    EXPECT_GE(level["max_tower"], 2) << "level 1 teaches holding: the autopilot built a tower";
    EXPECT_EQ(first.report["prefs"]["KEY_CURRENT_LEVEL_NULBER"], 2);
    EXPECT_EQ(first.report["prefs"].value("KEY_COIN_COUNT", 0), level["coins_collected"]);
    EXPECT_NEAR(first.report["simulated_seconds"].get<double>(), level["end_seconds"].get<double>() + 1.0, 0.02)
        << "the run stops a second after the game over";

    app::RunOptions again = GameOptions(data);
    again.seconds = 2;
    const apptest::Run second = RunGame(again);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.report["levels"][0]["level_number"], 2);
    EXPECT_EQ(second.report["levels"][0]["level_asset"], "levels/Level02");
    EXPECT_EQ(second.report["prefs"]["KEY_COIN_COUNT"], level["coins_collected"]);
}

// At a frame or two a second a hold for the first wall lasts into level 1's
// onboarding freeze, which waits for a press made during it.
TEST_F(GameRun, AutoplayPassesTheOnboardingFreezeAtLowFrameRates) {
    for (float fps : {1.0f, 2.0f, 5.0f}) {
        SCOPED_TRACE(fps);
        ScratchDir d;
        app::RunOptions o = GameOptions(d);
        o.autoplay = true;
        o.untilLevelEnd = true;
        o.fps = fps;
        const apptest::Run r = RunGame(o);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const nlohmann::json& level = r.report["levels"][0];
        EXPECT_EQ(level["result"], "success") << level.dump();
        EXPECT_GE(level["max_tower"], 2) << level.dump();
    }
}

// The autopilot reads across the formation's width; content that places an
// offset point absurdly far to the side must not make that reading endless.
TEST_F(GameRun, AutoplayWinsWithAnOffsetPointFarOffTheTrack) {
    ScratchDir content;
    const std::filesystem::path assets = content.path() / "assets";
    std::filesystem::copy(apptest::ShippedAssets(), assets, std::filesystem::copy_options::recursive);
    const std::filesystem::path scene = assets / "scenes" / "Crowd.json";
    nlohmann::json crowd = nlohmann::json::parse(std::ifstream(scene));
    bool moved = false;
    for (nlohmann::json& object : crowd["objects"])
        if (object.value("name", "") == "Crowd")
            for (nlohmann::json& child : object["children"])
                if (child.value("name", "") == "Offsets" && !child["children"].empty()) {
                    child["children"][0]["transform"]["position"] = {-1e38, 0, -60};
                    moved = true;
                }
    ASSERT_TRUE(moved) << "no offset points in the crowd scene";
    std::ofstream(scene) << crowd.dump();

    app::RunOptions o = GameOptions(data);
    o.assets = assets.string();
    o.autoplay = true;
    o.untilLevelEnd = true;
    const apptest::Run r = RunGame(o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.report["levels"][0]["result"], "success") << r.report["levels"].dump();
}

TEST_F(GameRun, LevelsInARowPressNextAndReportEachLevelInOrder) {
    app::RunOptions o = GameOptions(data);
    o.autoplay = true;
    o.levels = 2;
    const apptest::Run r = RunGame(o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.report["stop_reason"], "levels");
    const nlohmann::json& levels = r.report["levels"];
    ASSERT_EQ(levels.size(), 2u) << levels.dump();
    int32_t coins = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(levels[i]["level_number"], i + 1);
        EXPECT_EQ(levels[i]["result"], "success") << levels[i].dump();
        coins += levels[i]["coins_collected"].get<int32_t>();
    }
    EXPECT_EQ(r.report["prefs"]["KEY_CURRENT_LEVEL_NULBER"], 3);
    EXPECT_EQ(r.report["prefs"]["KEY_COIN_COUNT"], coins);
    // The progression events: each level starts once, then succeeds, in
    // order (the splash scene's load is no level and announces nothing).
    std::vector<std::string> progression;
    for (const nlohmann::json& e : r.report["events"])
        if (e["service"] == "analytics") progression.push_back(e["name"].get<std::string>() + " " +
                                                               e["params"]["status"].get<std::string>());
    EXPECT_EQ(progression, (std::vector<std::string>{"Level-1 start", "Level-1 complete", "Level-2 start",
                                                     "Level-2 complete"}));
    // The app events the same way, each level's after its progression event.
    std::vector<std::string> app;
    for (const nlohmann::json& e : r.report["events"])
        if (e["service"] == "app-events" && e["name"] != "fb_mobile_activate_app") {
            const nlohmann::json& p = e["params"];
            app.push_back(e["name"].get<std::string>() + " " +
                          (p.contains("LevelId") ? p["LevelId"].get<std::string>() : p["Level"].get<std::string>()));
        }
    EXPECT_EQ(app, (std::vector<std::string>{"fb_mobile_content_view Level-1", "fb_mobile_level_achieved Level-1",
                                             "fb_mobile_content_view Level-2", "fb_mobile_level_achieved Level-2"}));
}

// Runs the stackrun executable headless (a process of its own, as a player
// replaying a session would start it) and returns its report.
nlohmann::json RunExecutable(const ScratchDir& scratch, const std::string& args) {
    const std::string report = (scratch.path() / "report.json").string();
    const std::string command = std::string("'") + STACKRUN_EXE + "' --headless " + args + " --report '" + report +
                                "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(report);
    return nlohmann::json::parse(f, nullptr, false);
}

TEST_F(GameRun, ARecordedSessionReplaysOnItsOwnFrameSteps) {
    // Real-time steps as a window gives them (uneven, a few long ones), and
    // the presses on the frames they were recorded in: a tap that starts the
    // level, then taps now and then, never a hold.
    std::ostringstream session;
    double total = 0;
    int64_t frames = 0;
    for (int64_t f = 0; f < 3000; ++f) {
        const float dt = f % 97 == 0 ? 0.05f : (f % 3 == 0 ? 0.0171234f : 0.0161f);
        session << R"({"dt": )" << dt << "}\n";
        total += static_cast<double>(std::stof(std::to_string(dt)));
        if (f % 90 == 60) session << R"({"t": 0, "type": "down", "x": 360, "y": 450})" << "\n";
        if (f % 90 == 63) session << R"({"t": 0, "type": "up", "x": 360, "y": 450})" << "\n";
        ++frames;
    }
    const int32_t number = FirstLevelNeedingATower();
    ASSERT_GT(number, 0);
    SaveLevel(data, number);
    const std::string file = data.Write("session.jsonl", session.str());
    app::RunOptions o = GameOptions(data);
    o.input = file;
    const apptest::Run run = RunGame(o);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.report["frames"], frames) << "a recording runs as many frames as it has steps";
    EXPECT_EQ(run.report["replayed_steps"], frames);
    EXPECT_NEAR(run.report["simulated_seconds"].get<double>(), total, 1e-3);
    EXPECT_EQ(run.report["levels"][0]["result"], "failure") << run.report["levels"].dump();

    // Two replays of the session on like saved games end the same way.
    nlohmann::json reports[2];
    for (nlohmann::json& r : reports) {
        ScratchDir scratch;
        SaveLevel(scratch, number);
        r = RunExecutable(scratch, "--input '" + file + "' --data-dir '" + GameOptions(scratch).dataDir +
                                       "' --assets '" + apptest::ShippedAssets().string() + "'");
        ASSERT_TRUE(r.is_object());
        for (const char* key : {"wall_seconds", "realtime_factor"}) r.erase(key);
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(reports[0]["levels"][0]["result"], "failure");
}

TEST_F(GameRun, AutoplayWinsLevelsOfEveryKindOfHazard) {
    // 4: ramps up and down; 6: a curve, a water gap and barriers only a tower
    // passes; 9: gaps with narrow track between them; 12: all of these.
    for (int32_t number : {4, 6, 9, 12}) {
        ScratchDir d;
        SaveLevel(d, number);
        app::RunOptions o = GameOptions(d);
        o.autoplay = true;
        o.untilLevelEnd = true;
        const apptest::Run r = RunGame(o);
        ASSERT_EQ(r.exitCode, 0) << "level " << number << ": " << r.err;
        const nlohmann::json& level = r.report["levels"][0];
        EXPECT_EQ(level["level_number"], number);
        EXPECT_EQ(level["result"], "success") << level.dump();
        EXPECT_EQ(r.report["prefs"]["KEY_CURRENT_LEVEL_NULBER"], number + 1);
    }
}

// The executable itself, as a player starts it on a machine with no display
// at all: whatever the libraries it loads would print, the standard error
// holds the one line saying so. (The window player's own stream is checked in
// the window tests; this catches lines written around it, such as a display
// library's complaint while SDL probes for a display that cannot be there.)
TEST(PlayWithoutADisplay, TheStandardErrorIsOneLine) {
    ScratchDir scratch;
    const std::string err = (scratch.path() / "stderr.txt").string();
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER '") +
                                STACKRUN_EXE + "' --data-dir '" + (scratch.path() / "data").string() +
                                "' --screenshot '" + (scratch.path() / "shot.png").string() +
                                "' --screenshot-frame 1 > /dev/null 2> '" + err + "'";
    const int status = std::system(command.c_str());
    if (status == 0) GTEST_SKIP() << "this machine shows windows without X or Wayland";
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 3);  // no display
    std::ifstream f(err);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
    EXPECT_NE(text.find("--headless"), std::string::npos) << text;
}

}  // namespace
