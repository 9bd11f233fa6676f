// The headless runner: argument checking and the shape of its report.
#include <gtest/gtest.h>

#include <sstream>

#include "app/HeadlessRunner.h"
#include "app/RunOptions.h"
#include "platform/core/Log.h"

namespace {

TEST(RunOptions, BadArgumentsAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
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
    };
    for (const Case& c : cases) {
        const app::ParseResult r = app::ParseArgs(c.args);
        EXPECT_NE(r.error.find(c.reasonPart), std::string::npos) << c.args[0] << " gave: " << r.error;
    }
    const app::ParseResult ok =
        app::ParseArgs({"--headless", "--frames", "12", "--fps", "30", "--seed", "7", "--report", "-"});
    EXPECT_TRUE(ok.error.empty());
    EXPECT_EQ(ok.options.frames, 12);
    EXPECT_EQ(ok.options.fps, 30.0f);
    EXPECT_EQ(ok.options.seed, 7u);
}

TEST(HeadlessRunner, ReportCountsFramesAndSimulatedTime) {
    eng::Log::SetEcho(false);
    app::RunOptions o;
    o.headless = true;
    o.seconds = 2.0;
    o.fps = 30;
    o.report = "-";
    std::ostringstream out, err;
    const app::RunOutcome r = app::RunHeadless(o, out, err);
    EXPECT_EQ(r.exitCode, 0) << err.str();
    EXPECT_EQ(r.report["frames"], 60);
    EXPECT_DOUBLE_EQ(r.report["simulated_seconds"].get<double>(), 2.0);
    EXPECT_EQ(r.report["scene_index"], 0);
    for (const char* key : {"wall_seconds", "scene", "log_errors", "log_warnings"})
        EXPECT_TRUE(r.report.contains(key)) << key;
    EXPECT_EQ(nlohmann::json::parse(out.str()), r.report) << "the printed report is the returned one";
}

TEST(HeadlessRunner, UnknownSceneOrMissingLengthExitsWithTwo) {
    eng::Log::SetEcho(false);
    app::RunOptions o;
    o.headless = true;
    std::ostringstream out, err;
    EXPECT_EQ(app::RunHeadless(o, out, err).exitCode, 2);
    o.frames = 1;
    o.scene = "NoSuchScene";
    EXPECT_EQ(app::RunHeadless(o, out, err).exitCode, 2);
    EXPECT_NE(err.str().find("NoSuchScene"), std::string::npos);
}

}  // namespace
