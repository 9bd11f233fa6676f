// Recording a windowed session and reading it back: the frame steps, the
// finger events and the focus changes come back exactly, each on the frame it
// came in, and scripts written before steps existed read as they always did.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/InputScript.h"
#include "platform/input/Touch.h"
#include "platform/window/SessionRecorder.h"

namespace {

using namespace eng;

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("stackrun_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// Collects what a player hands out, frame by frame.
struct Sink {
    std::vector<std::pair<int64_t, TouchEvent>> got;
    int64_t frame = 0;
};

TEST(SessionRecord, StepsAndEventsReadBackExactlyOnTheirFrames) {
    const std::string path = TempPath("session.jsonl");
    // Awkward real-time steps: their sums do not round-trip through decimal
    // times, which is why events carry their frame.
    const float steps[] = {1.0f / 60, 0.0171234f, 0.0333333f, 0.0089f, 0.0166f};
    const TouchEvent down{TouchEventType::Down, 0, {360.25f, 400.5f}};
    const TouchEvent move{TouchEventType::Move, 0, {361.125f, 420.0f}};
    const TouchEvent up{TouchEventType::Up, 0, {362, 430}};
    const TouchEvent second{TouchEventType::Down, 1, {10, 20}};
    {
        window::SessionRecorder rec;
        ASSERT_TRUE(rec.Open(path));
        double t = 0;
        for (int f = 0; f < 5; ++f) {
            if (f == 1) rec.Queue(down);
            if (f == 3) {
                rec.Queue(move);
                rec.Queue(second);
                rec.Queue(up);
                rec.Pause(true);
            }
            if (f == 4) rec.Pause(false);
            t += steps[f];
            rec.Step(steps[f], t);
        }
    }
    bool ok = false;
    LogCapture log;
    InputScript script = LoadInputSession(path, &ok);
    std::filesystem::remove(path);
    ASSERT_TRUE(ok);
    EXPECT_EQ(log.Count(LogLevel::Error), 0u);
    ASSERT_EQ(script.steps.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(script.steps[i], steps[i]) << "step " << i;
    ASSERT_EQ(script.events.size(), 4u);
    const struct {
        int64_t frame;
        TouchEvent e;
    } want[] = {{1, down}, {3, move}, {3, second}, {3, up}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(script.events[i].frame, want[i].frame) << "event " << i;
        EXPECT_EQ(script.events[i].event.type, want[i].e.type) << "event " << i;
        EXPECT_EQ(script.events[i].event.id, want[i].e.id) << "event " << i;
        EXPECT_EQ(script.events[i].event.position, want[i].e.position) << "event " << i;
    }
    ASSERT_EQ(script.pauses.size(), 2u);
    EXPECT_TRUE(script.pauses[0].paused);
    EXPECT_EQ(script.pauses[0].frame, 3);
    EXPECT_FALSE(script.pauses[1].paused);
    EXPECT_EQ(script.pauses[1].frame, 4);

    // The player hands each event to its frame even when the time it is
    // pumped with is off by more than the tolerance of timed events.
    InputScriptPlayer player(std::move(script));
    ASSERT_EQ(player.StepCount(), 5);
    EXPECT_EQ(*player.Step(2), steps[2]);
    EXPECT_FALSE(player.Step(5).has_value());
    Sink sink;
    std::vector<std::pair<int64_t, bool>> moments;
    for (; sink.frame < 5; ++sink.frame)
        player.Pump([&](const TouchEvent& e) { sink.got.emplace_back(sink.frame, e); }, -1.0,
                    [&](bool paused) { moments.emplace_back(sink.frame, paused); });
    ASSERT_EQ(sink.got.size(), 4u);
    EXPECT_EQ(sink.got[0].first, 1);
    EXPECT_EQ(sink.got[1].first, 3);
    EXPECT_EQ(sink.got[3].first, 3);
    EXPECT_EQ(moments, (std::vector<std::pair<int64_t, bool>>{{3, true}, {4, false}}));
    EXPECT_TRUE(player.Finished());
}

TEST(SessionRecord, ScriptsWithoutStepsAreTimedAsBefore) {
    InputScript script = ParseInputSession(
        "# a hand-written script\n"
        "{\"t\": 0.05, \"type\": \"down\", \"x\": 1, \"y\": 2}\n"
        "{\"t\": 0.02, \"type\": \"up\", \"id\": 3, \"x\": 3, \"y\": 4}\n"
        "{\"t\": 0.06, \"pause\": false}\n"
        "{\"t\": 0.03, \"pause\": true}\n",
        "old.jsonl");
    EXPECT_FALSE(script.HasSteps());
    ASSERT_EQ(script.events.size(), 2u);
    EXPECT_EQ(script.events[0].frame, -1);
    EXPECT_EQ(script.events[0].event.id, 3);  // sorted by time
    InputScriptPlayer player(std::move(script));
    EXPECT_FALSE(player.HasSteps());
    std::vector<int64_t> frames;
    std::vector<std::pair<int64_t, bool>> moments;
    for (int64_t f = 0; f < 4; ++f)
        player.Pump([&](const TouchEvent&) { frames.push_back(f); }, 0.02 * static_cast<double>(f + 1),
                    [&](bool paused) { moments.emplace_back(f, paused); });
    EXPECT_EQ(frames, (std::vector<int64_t>{0, 2}));
    // Sorted by time, each on the first frame reaching it.
    EXPECT_EQ(moments, (std::vector<std::pair<int64_t, bool>>{{1, true}, {2, false}}));
}

TEST(SessionRecord, BadStepAndFocusLinesAreLoggedWithFileLineAndFieldAndSkipped) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"{\"dt\": \"fast\"}", "steps.jsonl:2: field \"dt\" is not a number"},
        {"{\"dt\": 0}", "steps.jsonl:2: field \"dt\" is 0, expected seconds above 0"},
        {"{\"dt\": -0.016}", "field \"dt\" is -0.016"},
        {"{\"dt\": 1e300}", "expected seconds above 0 and at most 10"},
        {"{\"t\": 1, \"pause\": \"yes\"}", "steps.jsonl:2: field \"pause\" is \"yes\", expected true"},
        {"{\"pause\": true}", "steps.jsonl:2: field \"t\" is missing"},
        {"{\"t\": -1, \"pause\": false}", "steps.jsonl:2: field \"t\" is negative"},
    };
    Log::SetEcho(false);
    for (const auto& c : cases) {
        LogCapture log;
        const std::string text = std::string("{\"dt\": 0.02}\n") + c.line + "\n{\"dt\": 0.03}\n";
        const InputScript s = ParseInputSession(text, "steps.jsonl");
        EXPECT_EQ(s.steps, (std::vector<float>{0.02f, 0.03f})) << c.line;
        EXPECT_TRUE(s.pauses.empty()) << c.line;
        EXPECT_TRUE(log.Contains(c.message)) << c.line << " logged: "
                                              << (log.Entries().empty() ? "" : log.Entries()[0].text);
        EXPECT_EQ(log.Count(LogLevel::Error), 1u) << c.line;
    }
    Log::SetEcho(true);
}

TEST(SessionRecord, TheEventsAloneOfARecordingReadWithTheOldCall) {
    const std::vector<ScriptedTouch> events = ParseInputScript(
        "{\"dt\": 0.016}\n{\"t\": 0.016, \"type\": \"down\", \"id\": 0, \"x\": 5, \"y\": 6}\n{\"dt\": 0.016}\n",
        "rec.jsonl");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame, 0);
}

TEST(SessionRecord, AnUnwritableFileIsReportedAndNothingIsRecorded) {
    Log::SetEcho(false);
    LogCapture log;
    window::SessionRecorder rec;
    EXPECT_FALSE(rec.Open("/nonexistent/dir/session.jsonl"));
    EXPECT_FALSE(rec.IsOpen());
    rec.Queue({});
    rec.Step(0.016f, 0.016);
    EXPECT_TRUE(log.Contains("/nonexistent/dir/session.jsonl"));
    Log::SetEcho(true);
}

// The record reaches the file while the session goes on, a second of play at
// a time, so a game that crashes keeps all but its last second.
TEST(SessionRecord, ReachesTheFileWhileTheSessionGoesOn) {
    const std::string path = TempPath("running.jsonl");
    window::SessionRecorder rec;
    ASSERT_TRUE(rec.Open(path));
    for (int i = 0; i < 60; ++i) rec.Step(0.016f, 0.016 * i);
    bool ok = false;
    const InputScript sofar = LoadInputSession(path, &ok);  // read while it is still open
    EXPECT_TRUE(ok);
    EXPECT_EQ(sofar.steps.size(), 60u);
    EXPECT_TRUE(rec.Close());
    std::filesystem::remove(path);
}

TEST(SessionRecord, WritesThatFailOnTheWayAreReportedAtTheClose) {
    // /dev/full opens, and every write that reaches it fails (no space).
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Log::SetEcho(false);
    LogCapture log;
    window::SessionRecorder rec;
    ASSERT_TRUE(rec.Open("/dev/full"));
    for (int i = 0; i < 2000; ++i) rec.Step(0.016f, 0.016 * i);  // past the stream's buffer
    EXPECT_FALSE(rec.Close());
    EXPECT_TRUE(log.Contains("could not be finished"));
    EXPECT_TRUE(rec.Close()) << "nothing left open";
    Log::SetEcho(true);
}

}  // namespace
