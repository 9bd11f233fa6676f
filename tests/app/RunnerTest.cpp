// The headless runner: argument checking and the shape of its report.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "AppTestSupport.h"
#include "app/GameSetup.h"
#include "app/HeadlessRunner.h"
#include "app/RunOptions.h"
#include "platform/core/Log.h"

namespace {

using apptest::GameOptions;
using apptest::RunGame;
using apptest::ScratchDir;

// Each case must leave a fragment of the reason in ParseResult::error. A bad list that was
// accepted would fail as well, because a nonempty fragment is not found in an empty error text.
TEST(RunOptions, BadArgumentsAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        // Matched as a substring, so the wording around it may change. It must not be empty:
        // find("") returns 0, and the case would then pass with any error or none.
        const char* reasonPart;
    } cases[] = {
        {{"--frames"}, "needs a value"},
        {{"--frames", "ten"}, "--frames"},
        {{"--frames", "-3"}, "--frames"},
        {{"--seconds", "nan"}, "--seconds"},
        {{"--fps", "0"}, "--fps"},
        {{"--seed", "1.5"}, "--seed"},
        {{"--report", ""}, "--report"},
        {{"--fly"}, "unknown argument: --fly"},
        {{"--screen", "720"}, "WIDTHxHEIGHT"},
        {{"--screen", "0x10"}, "WIDTHxHEIGHT"},
        {{"--input", ""}, "--input"},
        {{"--levels", "0"}, "--levels"},
        {{"--levels", "two"}, "--levels"},
        {{"--assets", ""}, "--assets"},
        {{"--record"}, "needs a value"},
        {{"--screenshot", "shot.jpg"}, ".png"},
        {{"--screenshot-frame", "-1"}, "--screenshot-frame"},
        {{"--autoplay", "--input", "taps.jsonl"}, "give one"},
        {{"--seconds", "1e300"}, "--seconds"},
        {{"--headless", "--record", "s.jsonl"}, "--record"},
        {{"--headless", "--screenshot", "shot.png"}, "--screenshot"},
        {{"--headless", "--fullscreen"}, "--fullscreen"},
        {{"--screenshot-frame", "5"}, "give --screenshot too"},
    };
    for (const Case& c : cases) {
        const app::ParseResult r = app::ParseArgs(c.args);
        // The failure text prints args[0], so every case needs at least one argument.
        EXPECT_NE(r.error.find(c.reasonPart), std::string::npos) << c.args[0] << " gave: " << r.error;
    }
    // A valid list is parsed too, since a parser that refused everything could otherwise satisfy
    // much of the table.
    const app::ParseResult ok =
        app::ParseArgs({"--headless", "--frames", "12", "--fps", "30", "--seed", "7", "--report", "-"});
    EXPECT_TRUE(ok.error.empty());
    EXPECT_EQ(ok.options.frames, 12);
    // 30 has an exact float value, so comparing with == is sound here.
    EXPECT_EQ(ok.options.fps, 30.0f);
    EXPECT_EQ(ok.options.seed, 7u);
}

// Each row pairs an argument list with a predicate over the parsed options, so a new flag is
// covered by adding a row rather than a test.
TEST(RunOptions, FlagsReachTheirFields) {
    struct Case {
        std::vector<std::string> args;
        // A plain function pointer: the lambdas in the table convert to it because they capture
        // nothing.
        bool (*check)(const app::RunOptions&);
        // Printed on failure, as a function pointer would say nothing about which flag went wrong.
        const char* what;
    } cases[] = {
        {{"--autoplay", "--levels", "12"}, [](const app::RunOptions& o) { return o.autoplay && o.levels == 12; },
         "autoplay and level count"},
        {{"--until-level-end"}, [](const app::RunOptions& o) { return o.untilLevelEnd && !o.levels; },
         "until the level ends"},
        {{"--assets", "content"}, [](const app::RunOptions& o) { return o.assets == "content"; }, "assets folder"},
        {{"--validate"}, [](const app::RunOptions& o) { return o.validate && o.validatePaths.empty(); },
         "validate everything"},
        {{"--validate", "a.json", "levels", "--headless"},
         [](const app::RunOptions& o) {
             // Vector equality checks count and order as well, so --headless swallowed as a third
             // path would fail here.
             return o.validate && o.headless && o.validatePaths == std::vector<std::string>{"a.json", "levels"};
         },
         "validate named paths, stopping at the next flag"},
        {{"--print-prefs", "--data-dir", "d"}, [](const app::RunOptions& o) { return o.printPrefs && o.dataDir == "d"; },
         "print prefs of a data folder"},
        {{"--fullscreen", "--record", "s.jsonl"},
         [](const app::RunOptions& o) { return o.fullscreen && o.record == "s.jsonl"; }, "window: fullscreen, record"},
        {{"--screenshot", "f.png", "--screenshot-frame", "30"},
         [](const app::RunOptions& o) { return o.screenshot == "f.png" && o.screenshotFrame == 30; },
         "window: screenshot"},
        {{"--window", "360x640"},
         [](const app::RunOptions& o) { return o.screenWidth == 360 && o.screenHeight == 640; }, "window size"},
    };
    for (const Case& c : cases) {
        const app::ParseResult r = app::ParseArgs(c.args);
        EXPECT_TRUE(r.error.empty()) << c.what << ": " << r.error;
        // Runs even after a parse error, because EXPECT_TRUE does not end the test; both messages
        // carry the row's description.
        EXPECT_TRUE(c.check(r.options)) << c.what;
    }
}

TEST(HeadlessRunner, ReportCountsFramesAndSimulatedTime) {
    eng::Log::SetEcho(false);
    ScratchDir data;
    app::RunOptions o;
    o.headless = true;
    // A folder of its own keeps the run away from the player's saves under XDG_DATA_HOME or HOME.
    o.dataDir = data.str();
    o.seconds = 2.0;
    o.fps = 30;
    // "-" sends the report to the out stream, where the last check reads it back.
    o.report = "-";
    std::ostringstream out, err;
    const app::RunOutcome r = app::RunHeadless(o, out, err);
    EXPECT_EQ(r.exitCode, 0) << err.str();
    // 2.0 s at 30 frames a second is 60 frames.
    EXPECT_EQ(r.report["frames"], 60);
    // EXPECT_DOUBLE_EQ allows only a few units in the last place. Adding up 60 float steps of 1/30
    // would miss 2.0 by about 1e-7 and fail.
    EXPECT_DOUBLE_EQ(r.report["simulated_seconds"].get<double>(), 2.0);
    // Values such as wall_seconds differ from run to run, so these keys are checked for presence
    // alone.
    for (const char* key : {"wall_seconds", "scene", "scene_index", "log_errors", "log_warnings", "levels", "prefs",
                            "events", "stop_reason"})
        EXPECT_TRUE(r.report.contains(key)) << key;
    // parse throws on trailing text, so this also requires that nothing but the report is written
    // to out.
    EXPECT_EQ(nlohmann::json::parse(out.str()), r.report) << "the printed report is the returned one";
}

TEST(HeadlessRunner, UnknownSceneOrMissingLengthExitsWithTwo) {
    eng::Log::SetEcho(false);
    ScratchDir data;
    app::RunOptions o;
    o.headless = true;
    o.dataDir = data.str();
    std::ostringstream out, err;
    // Neither frames, seconds, a level count nor untilLevelEnd is set, so the run has no stated
    // end and is refused.
    EXPECT_EQ(app::RunHeadless(o, out, err).exitCode, 2);
    // Giving a length removes the first reason for refusal, which leaves the scene name as the
    // thing being tested.
    o.frames = 1;
    o.scene = "NoSuchScene";
    EXPECT_EQ(app::RunHeadless(o, out, err).exitCode, 2);
    // err is shared by all the runs in this test and keeps earlier text, so the search looks for
    // the scene's name, which the first run was not given.
    EXPECT_NE(err.str().find("NoSuchScene"), std::string::npos);
    // A folder given as the input script is no script (it read as an empty
    // one: a run that nobody played, ending with 0).
    o.scene.clear();
    // The scratch folder exists, so this tests a path that is present but is not a file. The scene
    // is cleared and frames is still 1, which leaves the input as the one fault.
    o.input = data.str();
    // Has to be alive before the run, because the "cannot be read" message is looked for in the
    // log and not in err.
    eng::LogCapture log;
    EXPECT_EQ(app::RunHeadless(o, out, err).exitCode, 2);
    EXPECT_TRUE(log.Contains("cannot be read")) << err.str();
}

}  // namespace

namespace {

// A headless run on an assets folder without content, with its own data folder.
app::RunOptions WithoutContent(const ScratchDir& empty, const ScratchDir& data) {
    app::RunOptions o;
    o.headless = true;
    // The options hold path strings, not the ScratchDir objects, so the caller keeps both folders
    // alive for as long as the run needs them.
    o.assets = empty.str();
    // A subfolder this helper does not create, so a first run on it finds no saved game.
    o.dataDir = data.str() + "/data";
    return o;
}

TEST(HeadlessRunner, WithoutContentTheCodeBuiltBootSceneRuns) {
    ScratchDir empty, data;
    app::RunOptions o = WithoutContent(empty, data);
    o.frames = 3;
    std::ostringstream out, err;
    const app::RunOutcome r = app::RunHeadless(o, out, err);
    EXPECT_EQ(r.exitCode, 0) << err.str();
    EXPECT_EQ(r.report["scene"], "Boot");
    EXPECT_GE(r.report["log_warnings"], 1) << "the missing build list is reported";
    // With no levels played the report still holds an empty array, not null or a missing key, so a
    // reader can loop over it without a special case.
    EXPECT_EQ(r.report["levels"], nlohmann::json::array());
}

TEST(HeadlessRunner, ARunWaitingForALevelEndGivesUpAtItsTimeLimit) {
    // No content, so no level ever ends: the run stops after 300 simulated
    // seconds without a level end and says so, rather than running for ever,
    // however many levels it was to play.
    for (const int32_t levels : {0, 1, 40}) {
        // New folders on each pass, so nothing saved by one run can reach the next.
        ScratchDir empty, data;
        app::RunOptions o = WithoutContent(empty, data);
        // 0 in the list stands for the other way of waiting, untilLevelEnd with no level count.
        if (levels == 0)
            o.untilLevelEnd = true;
        else
            o.levels = levels;
        // A low rate keeps the wait short: 300 s at 10 frames a second is 3000 frames, where 60 a
        // second would take 18000.
        o.fps = 10;
        std::ostringstream out, err;
        const app::RunOutcome r = app::RunHeadless(o, out, err);
        // 1 tells a run that gave up from one refused at the start, which exits with 2.
        EXPECT_EQ(r.exitCode, 1) << levels;
        EXPECT_EQ(r.report["stop_reason"], "time-limit") << levels;
        EXPECT_EQ(r.report["frames"], 3000) << levels;
        // Waiting for a level end counts as one level, hence the max: 0 and 1 both give "0 of 1",
        // and 40 gives "0 of 40".
        const std::string ended = "0 of " + std::to_string(std::max(levels, 1)) + " level(s) ended";
        EXPECT_NE(err.str().find(ended), std::string::npos) << err.str();
    }
}

// On a recorded session's own steps, lengths in seconds are kept in the
// session's time, not counted in frames of --fps: a session recorded at 100
// frames a second runs 1 s as 100 of its frames (it ran 60, 0.6 s), and a
// run waiting for a level end gives up after 300 s of it (it gave up after
// 300 s' worth of frames at 60 a second, 180 s).
TEST(HeadlessRunner, LengthsInSecondsOnRecordedStepsAreTheStepsOwnTime) {
    ScratchDir empty, data, scripts;
    {
        // The inner block closes the stream, which flushes the steps to disk before a run reads
        // them.
        std::ofstream f(scripts.str() + "/steps.jsonl");
        // 32000 steps of 0.01 s make 320 s, which is 20 s past the 300 s limit. With a shorter
        // script the recording could run out before the limit was reached.
        for (int i = 0; i < 32000; ++i) f << "{\"dt\": 0.01}\n";
    }
    struct Case {
        const char* name;
        // Left empty for the waiting case, so that no length in seconds competes with the time
        // limit.
        std::optional<double> seconds;
        bool untilLevelEnd;
        int64_t frames;
        double simulated;
        const char* stop;
    };
    // At 0.01 s a step, 1 s is 100 frames and 300 s is 30000. Counting at 60 frames a second would
    // give 60 and 18000 instead.
    for (const Case& c : {Case{"one second", 1.0, false, 100, 1.0, "length"},
                          Case{"waiting for a level end", std::nullopt, true, 30000, 300.0, "time-limit"}}) {
        app::RunOptions o = WithoutContent(empty, data);
        o.input = scripts.str() + "/steps.jsonl";
        o.seconds = c.seconds;
        o.untilLevelEnd = c.untilLevelEnd;
        std::ostringstream out, err;
        const app::RunOutcome r = app::RunHeadless(o, out, err);
        EXPECT_EQ(r.report["frames"], c.frames) << c.name;
        // 0.01 has no exact binary value, so the sum of up to 30000 steps is compared with a
        // tolerance.
        EXPECT_NEAR(r.report["simulated_seconds"].get<double>(), c.simulated, 1e-3) << c.name;
        EXPECT_EQ(r.report["stop_reason"], c.stop) << c.name;
    }
}

// Restores an environment variable when the test ends.
class EnvVar {
public:
    // A null value unsets the variable, which is not the same as setting it to an empty string;
    // the data folder test uses both.
    EnvVar(const char* name, const char* value) : m_Name(name) {
        // Copied before the change, because setenv or unsetenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name)) m_Old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // An empty m_Old means the variable did not exist, so it is removed again rather than left
    // behind as an empty string.
    ~EnvVar() {
        if (m_Old)
            ::setenv(m_Name, m_Old->c_str(), 1);
        else
            ::unsetenv(m_Name);
    }

private:
    // Kept as a pointer, not a copy, so the name has to outlive the object; the callers pass
    // string literals.
    const char* m_Name;
    std::optional<std::string> m_Old;
};

TEST(GameSetup, DataFolderComesFromTheFlagThenXdgThenHome) {
    struct Case {
        const char* what;
        const char* flag;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"the flag wins", "/tmp/mine", "/xdg", "/home/p", "/tmp/mine"},
        {"XDG_DATA_HOME next", "", "/xdg", "/home/p", "/xdg/stackrun"},
        {"a relative XDG_DATA_HOME is ignored", "", "rel", "/home/p", "/home/p/.local/share/stackrun"},
        {"then the home folder", "", nullptr, "/home/p", "/home/p/.local/share/stackrun"},
        {"an empty XDG_DATA_HOME counts as unset", "", "", "/home/p", "/home/p/.local/share/stackrun"},
    };
    for (const Case& c : cases) {
        // Both guards live inside the loop body, so each case's environment is undone before the
        // next case sets its own.
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        app::RunOptions o;
        // An empty flag stands for no --data-dir, which lets the lookup go on to the environment.
        o.dataDir = c.flag;
        EXPECT_EQ(app::ResolveDataDir(o), std::filesystem::path(c.expected)) << c.what;
    }
    app::RunOptions o;
    o.assets = "/content";
    EXPECT_EQ(app::ResolveAssetsRoot(o), std::filesystem::path("/content"));
    o.assets.clear();
    // Also passes when the source tree has no content, since there is then no build.json to find.
    EXPECT_TRUE(std::filesystem::exists(app::ResolveAssetsRoot(o) / "build.json") ||
                !std::filesystem::exists(std::filesystem::path(STACKRUN_SOURCE_DIR) / "assets" / "build.json"))
        << "a build tree reads the source tree's content";
}

// Two copies of the game on one data folder would each save their own
// progress over the other's: the second is refused before it opens anything,
// and goes once the first has let go.
TEST(HeadlessRunner, ASecondRunOnTheSameDataFolderIsRefusedWithFour) {
    ScratchDir scratch;
    app::RunOptions o = GameOptions(scratch);
    o.frames = 3;
    {
        // The lock belongs to this pointer, and the end of the block releases it before the last
        // run.
        std::unique_ptr<eng::FolderLock> first;
        std::string why;
        // An ASSERT, because without the lock in hand a refusal below would prove nothing.
        ASSERT_EQ(eng::FolderLock::Take(o.dataDir, first, why), eng::FolderLock::Result::Taken) << why;
        const auto refused = RunGame(o);
        EXPECT_EQ(refused.exitCode, app::kExitDataFolderInUse);
        EXPECT_NE(refused.err.find("in use by another stackrun"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(o.dataDir), std::string::npos) << "names the folder: " << refused.err;
        // The scratch folder is new, so a prefs.db here could only come from the refused run.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(o.dataDir) / "prefs.db")) << "opened the store";
    }
    // The same options and folder as the refused run, so the released lock is what makes the
    // difference.
    const auto after = RunGame(o);
    EXPECT_EQ(after.exitCode, 0) << after.err;
}

}  // namespace
