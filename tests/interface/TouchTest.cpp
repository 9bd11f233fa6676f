/*
 * Drives finger input through whole engine frames: press, move, release and scroll calls queue on
 * the touch service, and stepping the engine turns them into finger events and pointer state. The
 * fixture hooks a text recorder to the finger events, so a test queues input, steps frames and
 * compares the recorded lines with their frame numbers. Other tests hand script text or a path to
 * the loader and check the parsed events and logged errors. A script player joins the two halves,
 * queueing parsed events as their time comes.
 */
#include <string>
#include <vector>

#include "InterfaceFixture.h"
#include "platform/input/InputScript.h"
#include "platform/input/Touch.h"

namespace {

using eng::Finger;
using eng::Vector2;

// %g drops trailing zeros, so a movement of 4.0 prints as "4", the form the expected lines use.
std::string Fmt(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// Records every finger event as text: "<frame> <event> <id> ..." for trace tests.
struct Tracer {
    eng::Engine* engine = nullptr;
    std::vector<std::string> lines;

    // The frame number is read while the event is being delivered, so a line shows in which frame
    // it came. Moved by (30, -10) in frame 4, finger 1 gives "4 update 1 d=30,-10".
    void Line(const char* what, const Finger& f, bool withDelta) {
        std::string s = std::to_string(engine->time().frameCount) + " " + what + " " + std::to_string(f.Index);
        if (withDelta) s += " d=" + Fmt(f.ScreenDelta.x) + "," + Fmt(f.ScreenDelta.y);
        lines.push_back(s);
    }
    void Down(const Finger& f) { Line("down", f, false); }
    void Up(const Finger& f) { Line("up", f, false); }
    void Tap(const Finger& f) { Line("tap", f, false); }
    void Update(const Finger& f) { Line("update", f, true); }

    // The handlers are bound to this very object, so it has to stay at its address for as long as
    // the events can fire.
    void Attach(eng::Touch& t) {
        t.OnFingerDown += eng::Bind<&Tracer::Down>(this);
        t.OnFingerUp += eng::Bind<&Tracer::Up>(this);
        t.OnFingerTap += eng::Bind<&Tracer::Tap>(this);
        t.OnFingerUpdate += eng::Bind<&Tracer::Update>(this);
    }
};

class TouchTest : public sr_test::InterfaceTest {
protected:
    TouchTest() : touch(eng::Touch::Install(engine)) {
        tracer.engine = &engine;
        tracer.Attach(touch);
    }
    eng::Touch& touch;
    Tracer tracer;
};

// At 10 frames per second, frame k ends at unscaled time k/10.
constexpr float kDt = 0.1f;

TEST_F(TouchTest, ScriptedFileDrivesDownUpdateUpAndTapInFrameOrder) {
    bool ok = false;
    auto events = eng::LoadInputScript(std::string(STACKRUN_SOURCE_DIR) + "/tests/interface/data/tap_then_drag.jsonl", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(events.size(), 6u);
    touch.PlayScript(std::make_shared<eng::InputScriptPlayer>(std::move(events)));
    // The last expected event falls in frame 6; the seventh frame shows that nothing follows once
    // the finger is up.
    Frames(7, kDt);

    const std::vector<std::string> expected = {
        "1 down 0",          "1 update 0 d=0,0",   // pressed this frame: no movement yet
        "2 update 0 d=4,3",  "2 up 0",            "2 tap 0",
        "3 down 1",          "3 update 1 d=0,0",
        "4 update 1 d=30,-10",                     // two moves since frame 3 add up
        "5 update 1 d=0,0",                        // held still
        "6 update 1 d=50,0", "6 up 1",             // held 0.3 s and moved far: no tap
    };
    EXPECT_EQ(tracer.lines, expected);
    EXPECT_TRUE(touch.Fingers().empty());
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
}

struct TapCase {
    const char* name;
    int heldFrames;   // frames between press and release (0: same frame)
    Vector2 via;      // where the finger goes while held
    Vector2 release;  // where it is lifted
    bool tap;
};

// Both limits are inclusive: 5 frames make 0.25 s and still tap, 6 make 0.30 s and do not; a move
// of (15, 20) is 25 px long and still taps, one of (26, 0) does not. The last case goes 100 px
// away and is released at its start, so the farthest distance counts, not the one at release.
TEST_F(TouchTest, TapNeedsAShortPressThatStaysNearItsStart) {
    // Press at (100, 100); tapTime 0.25 s, tapDistance 25 px; frames of 0.05 s.
    const TapCase cases[] = {
        {"released in the same frame", 0, {100, 100}, {100, 100}, true},
        {"quick and still", 2, {100, 100}, {100, 100}, true},
        {"released exactly at the time limit", 5, {100, 100}, {100, 100}, true},
        {"held one frame too long", 6, {100, 100}, {100, 100}, false},
        {"moved exactly the distance limit", 2, {115, 120}, {115, 120}, true},
        {"moved just beyond the distance limit", 2, {126, 100}, {126, 100}, false},
        {"strayed far and came back", 3, {200, 100}, {100, 100}, false},
    };
    for (const TapCase& c : cases) {
        tracer.lines.clear();
        touch.Press(7, {100, 100});
        if (c.heldFrames == 0) {
            touch.Release(7, c.release);
            Frames(1, 0.05f);
        } else {
            Frames(1, 0.05f);
            touch.Move(7, c.via);
            // Starts at 1 because the frame of the press has already been stepped: with heldFrames
            // 2 one more frame passes here, and the release lands in the second frame after the
            // press.
            for (int i = 1; i < c.heldFrames; ++i) Frames(1, 0.05f);
            touch.Release(7, c.release);
            Frames(1, 0.05f);
        }
        const bool tapped = std::find_if(tracer.lines.begin(), tracer.lines.end(), [](const std::string& s) {
                                return s.find(" tap ") != std::string::npos;
                            }) != tracer.lines.end();
        EXPECT_EQ(tapped, c.tap) << c.name;
        EXPECT_TRUE(touch.Fingers().empty()) << c.name;
    }
}

TEST_F(TouchTest, FingersAgeInUnscaledTimeSoInputWorksWhileFrozen) {
    eng::Time::SetTimeScale(0);
    touch.Press(0, {10, 10});
    Frames(1, 0.1f);
    // The age is 0 in the frame of the press and grows from the next one on, so two frames of 0.1
    // s make an age of 0.1.
    Frames(1, 0.1f);
    ASSERT_NE(touch.FindFinger(0), nullptr);
    EXPECT_NEAR(touch.FindFinger(0)->Age, 0.1f, 1e-6f);
    touch.Release(0, {10, 10});
    Frames(1, 0.1f);
    // 0.2 s held in unscaled time: still a tap with the time scale at 0.
    EXPECT_EQ(tracer.lines.back(), "3 tap 0");
}

TEST_F(TouchTest, ReleaseAndNewPressOfOneIdInAFrameAreSplitAcrossFrames) {
    touch.Press(0, {10, 10});
    Frames(1);
    tracer.lines.clear();
    touch.Release(0, {10, 10});
    // Id 0 still belongs to the finger being lifted in this frame, so this press waits until frame
    // 3.
    touch.Press(0, {50, 60});
    touch.Press(1, {70, 80});  // queued behind the deferred press: keeps its order
    Frames(1);
    EXPECT_EQ(tracer.lines, (std::vector<std::string>{"2 update 0 d=0,0", "2 up 0", "2 tap 0"}));
    tracer.lines.clear();
    Frames(1);
    // Both downs come before the updates: events of one frame are grouped by kind, not finger by
    // finger.
    EXPECT_EQ(tracer.lines, (std::vector<std::string>{"3 down 0", "3 down 1", "3 update 0 d=0,0",
                                                      "3 update 1 d=0,0"}));
}

TEST_F(TouchTest, StrayEventsAreDroppedOrMerged) {
    touch.Move(3, {1, 1});     // no finger 3 on the screen
    touch.Release(4, {1, 1});  // nor 4
    Frames(1);
    EXPECT_TRUE(tracer.lines.empty());
    touch.Press(0, {10, 10});
    touch.Press(0, {20, 10});  // a second press without a release moves the finger
    Frames(1);
    // One down for two presses; the update measures from the first press at (10, 10) to (20, 10),
    // hence 10,0 even in the frame of the press.
    EXPECT_EQ(tracer.lines, (std::vector<std::string>{"2 down 0", "2 update 0 d=10,0"}));
}

TEST_F(TouchTest, PointerFollowsTheNewestFingerAndReportsPressAndRelease) {
    touch.Press(0, {10, 10});
    touch.Scroll(2);
    Frames(1);
    EXPECT_TRUE(touch.PointerPressedThisFrame());
    EXPECT_TRUE(touch.PointerHeld());
    EXPECT_FLOAT_EQ(touch.ScrollDelta(), 2);
    touch.Press(1, {40, 50});
    Frames(1);
    EXPECT_EQ(touch.PointerPosition(), Vector2(40, 50));
    // Scrolling lasts for one frame: the 2 queued before the first frame is gone in the second.
    EXPECT_FLOAT_EQ(touch.ScrollDelta(), 0);
    touch.ReleaseAll();
    Frames(1);
    EXPECT_TRUE(touch.PointerReleasedThisFrame());
    EXPECT_FALSE(touch.PointerHeld());
    EXPECT_EQ(touch.PointerPosition(), Vector2(40, 50));
}

// Focus can go between a press and the frame that applies it: the queued
// press is lifted too, a release already queued is not sent again, and a
// queued move decides where the finger is lifted.
TEST_F(TouchTest, ReleaseAllLiftsQueuedPressesAndNoFingerTwice) {
    touch.Press(0, {10, 10});
    touch.Press(1, {30, 30});
    Frames(1);
    touch.Release(0, {11, 11});
    touch.Move(1, {35, 30});
    touch.Press(2, {50, 50});
    std::vector<eng::TouchEvent> ups;
    // Three fingers, two releases: finger 0 has its own in the queue, finger 1 ends at (35, 30)
    // instead of (30, 30), and finger 2 counts though no frame has applied its press.
    touch.ReleasesForAll(ups);
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0].id, 1);
    EXPECT_EQ(ups[0].position, Vector2(35, 30));
    EXPECT_EQ(ups[1].id, 2);
    EXPECT_EQ(ups[1].position, Vector2(50, 50));
    touch.ReleaseAll();
    Frames(2);
    EXPECT_FALSE(touch.PointerHeld());
    EXPECT_TRUE(touch.Fingers().empty());
}

TEST_F(TouchTest, HandlerUnsubscribingDuringAnEventStopsOnlyItself) {
    struct Once {
        eng::Touch* touch;
        int calls = 0;
        void Down(const Finger&) {
            ++calls;
            touch->OnFingerDown -= eng::Bind<&Once::Down>(this);
        }
    } once{&touch};
    touch.OnFingerDown += eng::Bind<&Once::Down>(&once);
    touch.Press(0, {1, 1});
    touch.Press(1, {2, 2});
    Frames(1);
    EXPECT_EQ(once.calls, 1);
    // The recorder was subscribed earlier by the fixture and must still get the second down after
    // the other handler has removed itself.
    EXPECT_EQ(std::count(tracer.lines.begin(), tracer.lines.end(), "1 down 1"), 1);
}

struct BadLine {
    const char* line;
    const char* message;  // part of the logged error
};

TEST(InputScript, BadLinesAreLoggedWithFileLineAndFieldAndSkipped) {
    // 1099511627776 is 2 to the power 40 and 0.5 has a fraction, so neither is a 32-bit whole
    // number; 1e300 is a valid double but far beyond the largest float.
    const BadLine cases[] = {
        {"not json", "input.jsonl:2: not a JSON object"},
        {"[1, 2]", "input.jsonl:2: not a JSON object"},
        {"{\"type\": \"down\", \"x\": 1, \"y\": 1}", "input.jsonl:2: field \"t\" is missing"},
        {"{\"t\": \"soon\", \"type\": \"down\", \"x\": 1, \"y\": 1}", "field \"t\" is not a number"},
        {"{\"t\": -1, \"type\": \"down\", \"x\": 1, \"y\": 1}", "field \"t\" is negative"},
        {"{\"t\": 1, \"type\": \"hover\", \"x\": 1, \"y\": 1}", "field \"type\" is \"hover\""},
        {"{\"t\": 1, \"x\": 1, \"y\": 1}", "field \"type\" is missing"},
        {"{\"t\": 1, \"type\": \"up\", \"y\": 1}", "field \"x\" is missing"},
        {"{\"t\": 1, \"type\": \"up\", \"x\": 1, \"y\": 1, \"id\": \"a\"}", "field \"id\" is not a number"},
        {"{\"t\": 1, \"type\": \"up\", \"x\": 1, \"y\": 1, \"id\": 1099511627776}", "\"id\" is not a whole number of 32 bits"},
        {"{\"t\": 1, \"type\": \"up\", \"x\": 1, \"y\": 1, \"id\": 0.5}", "\"id\" is not a whole number of 32 bits"},
        {"{\"t\": 1, \"type\": \"up\", \"x\": 1e300, \"y\": 1}", "field \"x\" is too large for a position"},
    };
    // The errors are expected, so echoing is off meanwhile. The switch is static and outlives this
    // test, hence the reset at the end.
    eng::Log::SetEcho(false);
    for (const BadLine& c : cases) {
        eng::LogCapture log;
        const std::string text = std::string("{\"t\": 0, \"type\": \"down\", \"x\": 5, \"y\": 6}\n") + c.line + "\n";
        const auto events = eng::ParseInputScript(text, "input.jsonl");
        EXPECT_EQ(events.size(), 1u) << c.line;
        EXPECT_TRUE(log.Contains(c.message)) << c.line;
        EXPECT_EQ(log.Count(eng::LogLevel::Error), 1u) << c.line;
    }
    eng::Log::SetEcho(true);
}

TEST(InputScript, EventsAreSortedByTimeKeepingFileOrderOnTiesAndIdDefaultsToZero) {
    const auto events = eng::ParseInputScript(
        "{\"t\": 0.5, \"type\": \"up\", \"x\": 1, \"y\": 2}\n"
        "{\"t\": 0.1, \"type\": \"down\", \"id\": 2, \"x\": 3, \"y\": 4}\n"
        "{\"t\": 0.5, \"type\": \"move\", \"x\": 5, \"y\": 6}\n",
        "s");
    // The down at 0.1 moves to the front; up and move share 0.5 and keep the order of the text,
    // which takes a stable sort.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event.id, 2);
    EXPECT_EQ(events[1].event.type, eng::TouchEventType::Up);
    EXPECT_EQ(events[1].event.id, 0);
    EXPECT_EQ(events[2].event.type, eng::TouchEventType::Move);
}

TEST(InputScript, MissingFileIsAnErrorNamingIt) {
    eng::Log::SetEcho(false);
    eng::LogCapture log;
    bool ok = true;
    EXPECT_TRUE(eng::LoadInputScript("/nonexistent/input.jsonl", &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Contains("/nonexistent/input.jsonl"));
    eng::Log::SetEcho(true);
}

TEST_F(TouchTest, PumpQueuesEventsWhenTheirTimeComes) {
    eng::InputScriptPlayer player(eng::ParseInputScript(
        "{\"t\": 0.25, \"type\": \"down\", \"x\": 1, \"y\": 1}\n{\"t\": 0.3, \"type\": \"up\", \"x\": 1, \"y\": 1}\n",
        "s"));
    for (int i = 0; i < 4; ++i) {
        // Pump is given the time at which the coming frame will end, and runs before Step so that
        // this frame finds the events queued. The third call passes 0.3 and so queues both.
        player.Pump(touch, engine.time().unscaledTime + kDt);
        engine.Step(kDt);
    }
    // 0.25 falls in the frame ending at 0.3, which also brings the release.
    EXPECT_EQ(tracer.lines, (std::vector<std::string>{"3 down 0", "3 update 0 d=0,0", "3 up 0", "3 tap 0"}));
    EXPECT_TRUE(player.Finished());
}

}  // namespace
