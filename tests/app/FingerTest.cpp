// The finger the autopilot and the runner press with, and how they find the
// button a person would press.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/autopilot/FingerDriver.h"
#include "app/autopilot/ScreenButtons.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/Touch.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace {

// Stands in for the level flow: counts the presses of its next button.
class NextReceiver final : public eng::Behaviour {
    SR_COMPONENT(NextReceiver, eng::Behaviour)
public:
    int clicks = 0;
    void HandleNextButtonClick() { ++clicks; }
    static void ExposeOps(eng::OpTable<NextReceiver>& ops) {
        ops.Add<&NextReceiver::HandleNextButtonClick>("HandleNextButtonClick");
    }
};

// Writes down the finger events the game hears, frame by frame.
struct Tracer {
    int frame = 0;
    std::vector<std::string> lines;
    void Note(const std::string& what) { lines.push_back("frame " + std::to_string(frame) + ": " + what); }
    void Down(const eng::Finger&) { Note("down"); }
    void Up(const eng::Finger&) { Note("up"); }
    void Tap(const eng::Finger&) { Note("tap"); }
    void Update(const eng::Finger& f) {
        if (f.ScreenDelta.x != 0) Note("drag " + std::to_string(static_cast<int>(f.ScreenDelta.x)));
    }
};

class FingerTest : public ::testing::Test {
protected:
    FingerTest() : touch(eng::Touch::Install(engine)) {
        eng::Log::SetEcho(false);
        eng::EventSystem::Install(engine);
        touch.OnFingerDown += eng::Bind<&Tracer::Down>(&tracer);
        touch.OnFingerUp += eng::Bind<&Tracer::Up>(&tracer);
        touch.OnFingerTap += eng::Bind<&Tracer::Tap>(&tracer);
        touch.OnFingerUpdate += eng::Bind<&Tracer::Update>(&tracer);
    }
    ~FingerTest() override { eng::Log::SetEcho(true); }

    void Frame(app::FingerDriver& finger) {
        finger.BeforeFrame(dt);
        engine.Step(dt);
        ++tracer.frame;
    }
    // An image drawn at `centre`, `size` big, in front of its earlier siblings.
    eng::Object* MakeImage(const char* name, eng::Object* canvas, eng::Vector2 centre, eng::Vector2 size) {
        eng::Object* o = engine.CreateObject(name, &canvas->transform());
        auto* rt = o->AddComponent<eng::RectTransform>();
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->sizeDelta = size;
        rt->SetAnchoredPosition(centre);
        o->AddComponent<eng::Image>();
        return o;
    }
    // A button drawn at `centre`, `size` big, that calls `method` on `target`.
    eng::Object* MakeButton(eng::Object* canvas, eng::Vector2 centre, eng::Vector2 size, const char* method,
                            eng::Object* target) {
        eng::Object* o = MakeImage("Button", canvas, centre, size);
        o->AddComponent<eng::Button>()->m_OnClick.push_back({eng::Ref<eng::Object>(target), method});
        return o;
    }

    eng::Engine engine;
    eng::Touch& touch;
    const float dt = 1.0f / 60.0f;
    Tracer tracer;
};

TEST_F(FingerTest, TapsComeUpAfterTheirHoldAndHoldsDragAndLift) {
    app::FingerDriver finger(touch);
    finger.Tap({100, 100}, 0.05f);
    for (int i = 0; i < 5; ++i) Frame(finger);
    finger.Press({300, 300});
    Frame(finger);
    finger.MoveBy({4, 0});
    Frame(finger);
    finger.MoveBy({0, 0});  // held still: no event, no drag
    Frame(finger);
    finger.Release();
    Frame(finger);
    // A 0.05 s tap is two frames long at 60 frames a second; a press of three
    // frames that never strays is a tap too.
    EXPECT_EQ(tracer.lines, (std::vector<std::string>{"frame 0: down", "frame 2: up", "frame 2: tap", "frame 5: down",
                                                      "frame 6: drag 4", "frame 8: up", "frame 8: tap"}));
    EXPECT_FALSE(finger.Held());
}

// The window lifts every finger when it loses the focus. A finger the driver
// held is then up for it too, so the next press goes down (the autopilot kept
// "holding" a finger the game no longer saw, and never pressed again).
TEST_F(FingerTest, AFingerLiftedBySomeoneElseIsUpAndPressesAgain) {
    app::FingerDriver finger(touch);
    finger.Press({300, 300});
    Frame(finger);
    Frame(finger);
    touch.ReleaseAll();
    Frame(finger);
    Frame(finger);
    EXPECT_FALSE(finger.Held());
    finger.Press({200, 200});
    Frame(finger);
    EXPECT_EQ(tracer.lines,
              (std::vector<std::string>{"frame 0: down", "frame 2: up", "frame 2: tap", "frame 4: down"}));
    EXPECT_TRUE(finger.Held());
}

TEST_F(FingerTest, APressBeforeATapIsLiftedFirst) {
    app::FingerDriver finger(touch);
    finger.Press({300, 300});
    Frame(finger);
    finger.Tap({100, 100});
    for (int i = 0; i < 6; ++i) Frame(finger);
    // The lift and the new press of one finger never fall in one frame, and
    // the tap still comes down and up.
    EXPECT_EQ(tracer.lines, (std::vector<std::string>{"frame 0: down", "frame 1: up", "frame 1: tap", "frame 2: down",
                                                      "frame 3: up", "frame 3: tap"}));
}

TEST_F(FingerTest, TheButtonToPressIsTheVisibleOneThatCallsTheOperation) {
    eng::Object* canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<eng::Canvas>();
    eng::Object* flow = engine.CreateObject("Flow");
    auto* receiver = flow->AddComponent<NextReceiver>();
    MakeButton(canvas, {100, 100}, {80, 40}, "HandleGameStart", flow);
    eng::Object* hidden = MakeButton(canvas, {360, 200}, {200, 80}, "HandleNextButtonClick", flow);
    eng::Object* shown = MakeButton(canvas, {360, 400}, {200, 80}, "HandleNextButtonClick", flow);
    eng::Object* covered = MakeButton(canvas, {360, 600}, {200, 80}, "HandleNextButtonClick", flow);
    // A panel drawn over the third button (later siblings are in front).
    MakeImage("Panel", canvas, {360, 600}, {300, 200});
    engine.SetActive(*hidden, false);
    (void)covered;

    const std::optional<eng::Vector2> at = app::FindButtonCalling(engine, "HandleNextButtonClick");
    ASSERT_TRUE(at.has_value());
    EXPECT_FLOAT_EQ(at->x, 360);
    EXPECT_FLOAT_EQ(at->y, 400);
    EXPECT_FALSE(app::FindButtonCalling(engine, "HandleSomethingElse").has_value());

    // Pressing there with the finger clicks it once.
    app::FingerDriver finger(touch);
    finger.Tap(*at);
    for (int i = 0; i < 5; ++i) Frame(finger);
    EXPECT_EQ(receiver->clicks, 1);
    engine.SetActive(*shown, false);
    EXPECT_FALSE(app::FindButtonCalling(engine, "HandleNextButtonClick").has_value())
        << "the only other one is covered or hidden";

    // A button whose middle is covered is pressed where it shows.
    MakeButton(canvas, {360, 900}, {300, 80}, "HandleNextButtonClick", flow);
    MakeImage("Badge", canvas, {360, 900}, {100, 100});
    const std::optional<eng::Vector2> edge = app::FindButtonCalling(engine, "HandleNextButtonClick");
    ASSERT_TRUE(edge.has_value());
    EXPECT_GT(std::abs(edge->x - 360), 50) << "not under the badge";
    EXPECT_NEAR(edge->y, 900, 40) << "on the button";
    finger.Tap(*edge);
    for (int i = 0; i < 5; ++i) Frame(finger);
    EXPECT_EQ(receiver->clicks, 2);
}

}  // namespace
