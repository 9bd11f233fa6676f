/*
 * Builds canvases and elements on a 720x1280 screen and checks where they land, which ones a point
 * hits, how touches become clicks and taps, and what the renderer is given. The fixture installs
 * the event system and the touch service on one engine. Layout, ray casts and the draw list are
 * read straight after the set-up, without a frame in between; touches are queued and take effect
 * when frames are stepped, so the click tests put press and release in separate frames and then
 * read counters kept by the handlers.
 */
#include <optional>
#include <string>
#include <vector>

#include "InterfaceFixture.h"
#include "platform/camera/Camera.h"
#include "platform/input/Touch.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"  // Bullet types that adding a collider needs
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/RectTransform.h"

namespace {

using eng::Rect;
using eng::Vector2;

class UiTest : public sr_test::InterfaceTest {
protected:
    UiTest() : events(eng::EventSystem::Install(engine)), touch(eng::Touch::Install(engine)) {}

    eng::Object* MakeCanvas(const std::string& name, int32_t order = 0) {
        eng::Object* o = Make(name);
        o->AddComponent<eng::Canvas>()->m_SortingOrder = order;
        return o;
    }
    // An element with a raycast-target image, centred at `at` in its parent, `size` big.
    eng::Object* MakeBox(const std::string& name, eng::Object* parent, Vector2 at, Vector2 size,
                         const std::string& tag = "Untagged") {
        eng::Object* o = Make(name, parent);
        o->SetTag(tag);
        auto* rt = o->AddComponent<eng::RectTransform>();
        // With both anchors on the parent's lower-left corner the size is fixed and `at` counts
        // from that corner: a box at (100, 100) of size (50, 50) covers 75 to 125 on both axes.
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->sizeDelta = size;
        rt->SetAnchoredPosition(at);
        o->AddComponent<eng::Image>();
        return o;
    }
    std::vector<std::string> HitNames(Vector2 p) {
        std::vector<std::string> names;
        for (const auto& r : touch.RaycastGui(p)) names.push_back(r.gameObject ? r.gameObject->name() : "?");
        return names;
    }

    eng::EventSystem& events;
    eng::Touch& touch;
};

struct LayoutCase {
    const char* name;
    Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    Rect expected;  // in a 720x1280 screen
};

TEST_F(UiTest, RectsFollowAnchorsPivotSizeAndPosition) {
    // Size is the anchor span plus sizeDelta; the pivot sits at its own fraction of that span,
    // moved by anchoredPosition. With the margin, 720 - 40 = 680 is centred on 360, so x is 20.
    // The top bar hangs by its upper edge from y = 1280 and starts at 1180. The progress bar's
    // centre is at 640 - 200 = 440, its lower edge at 420.
    const LayoutCase cases[] = {
        {"centred box", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {0, 0}, {260, 590, 200, 100}},
        {"bottom-left corner, pivot at its corner", {0, 0}, {0, 0}, {0, 0}, {50, 60}, {10, 20}, {10, 20, 50, 60}},
        {"top-right corner, pivot at its corner", {1, 1}, {1, 1}, {1, 1}, {50, 60}, {-10, -20}, {660, 1200, 50, 60}},
        {"full stretch", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0, 720, 1280}},
        {"stretch with a 20 px margin", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-40, -40}, {0, 0}, {20, 20, 680, 1240}},
        {"top bar stretched across", {0, 1}, {1, 1}, {0.5f, 1}, {0, 100}, {0, 0}, {0, 1180, 720, 100}},
        {"progress bar placed 200 below the centre", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 40}, {0, -200},
         {160, 420, 400, 40}},
    };
    eng::Object* canvas = MakeCanvas("Canvas");
    for (const LayoutCase& c : cases) {
        eng::Object* o = Make(c.name, canvas);
        auto* rt = o->AddComponent<eng::RectTransform>();
        rt->anchorMin = c.anchorMin;
        rt->anchorMax = c.anchorMax;
        rt->pivot = c.pivot;
        rt->sizeDelta = c.sizeDelta;
        rt->SetAnchoredPosition(c.anchoredPosition);
        const Rect r = rt->ScreenRect();
        EXPECT_NEAR(r.x, c.expected.x, 1e-3f) << c.name;
        EXPECT_NEAR(r.y, c.expected.y, 1e-3f) << c.name;
        EXPECT_NEAR(r.width, c.expected.width, 1e-3f) << c.name;
        EXPECT_NEAR(r.height, c.expected.height, 1e-3f) << c.name;
    }
}

TEST_F(UiTest, ChildrenLayOutInTheirParentAndScaleWithTheCanvas) {
    eng::Object* canvas = MakeCanvas("Canvas");
    canvas->GetComponent<eng::Canvas>()->m_ReferenceResolution = {360, 640};  // the screen is twice that
    eng::Object* panel = MakeBox("Panel", canvas, {100, 100}, {100, 50});
    // With the pivot on the panel's own corner, the position (100, 100) now names that corner
    // instead of the centre.
    panel->GetComponent<eng::RectTransform>()->pivot = {0, 0};
    eng::Object* child = MakeBox("Child", panel, {0, 0}, {10, 10});
    child->GetComponent<eng::RectTransform>()->anchorMin = {1, 1};
    child->GetComponent<eng::RectTransform>()->anchorMax = {1, 1};
    // Canvas units are 2 pixels: the panel's corner is at (200, 200), 200 x 100 big.
    EXPECT_EQ(panel->GetComponent<eng::RectTransform>()->ScreenRect(), (Rect{200, 200, 200, 100}));
    // The child is centred on the panel's top-right corner, 20 x 20 pixels.
    EXPECT_EQ(child->GetComponent<eng::RectTransform>()->ScreenRect(), (Rect{390, 290, 20, 20}));
    // Moving the object's transform moves the element (the tween path).
    panel->transform().SetLocalPosition({0, 0, 0});
    // At local position 0 the panel's corner lies on the canvas corner, so its top-right corner is
    // at (200, 100) and the child, 20 pixels wide, starts 10 before it on both axes.
    EXPECT_EQ(child->GetComponent<eng::RectTransform>()->ScreenRect(), (Rect{190, 90, 20, 20}));
}

TEST_F(UiTest, RaycastAnswersFrontToBackWithOnlyShownRaycastTargets) {
    eng::Object* back = MakeCanvas("Back", 0);
    eng::Object* front = MakeCanvas("Front", 5);
    MakeBox("Backdrop", back, {360, 640}, {720, 1280});
    eng::Object* panel = MakeBox("Panel", back, {100, 100}, {100, 100}, "GUI");
    MakeBox("Icon", panel, {50, 50}, {20, 20});            // child of the panel: in front of it
    MakeBox("Later sibling", back, {110, 110}, {40, 40});  // later sibling of the panel: in front of it and its child
    MakeBox("Popup", front, {100, 100}, {10, 10});          // higher sorting order: in front of everything
    // This box and the two below lie exactly where Popup does and were made after it, so they
    // would come first if they counted. Each is ruled out in its own way: no raycast target, an
    // inactive object, a disabled image.
    eng::Object* glass = MakeBox("Glass", front, {100, 100}, {10, 10});
    glass->GetComponent<eng::Image>()->raycastTarget = false;
    eng::Object* hidden = MakeBox("Hidden", front, {100, 100}, {10, 10});
    hidden->SetActive(false);
    eng::Object* off = MakeBox("Disabled", front, {100, 100}, {10, 10});
    off->GetComponent<eng::Image>()->SetEnabled(false);

    // Later sibling covers 90 to 130 and Icon, in the middle of the 50 to 150 panel, covers 90 to
    // 110, so (100, 100) lies in both and (60, 60) in neither.
    EXPECT_EQ(HitNames({100, 100}),
              (std::vector<std::string>{"Popup", "Later sibling", "Icon", "Panel", "Backdrop"}));
    EXPECT_EQ(HitNames({60, 60}), (std::vector<std::string>{"Panel", "Backdrop"}));
    EXPECT_EQ(touch.RaycastGui({60, 60}).front().gameObject->tag(), "GUI");
    // Reordering sorting orders reorders the answer.
    front->GetComponent<eng::Canvas>()->SetSortingOrder(-1);
    EXPECT_EQ(HitNames({100, 100}).back(), "Popup");
    // A hidden canvas takes nothing.
    back->SetActive(false);
    front->SetActive(false);
    EXPECT_TRUE(HitNames({100, 100}).empty());
    EXPECT_FALSE(touch.IsOverGui({100, 100}));
}

TEST_F(UiTest, FingersKnowWhetherTheyAreOverTheUi) {
    eng::Object* canvas = MakeCanvas("Canvas");
    MakeBox("Button", canvas, {100, 100}, {50, 50}, "GUI");
    struct Probe {
        std::vector<bool> over, started;
        void Down(const eng::Finger& f) {
            over.push_back(f.IsOverGui);
            started.push_back(f.StartedOverGui);
        }
    } probe;
    touch.OnFingerDown += eng::Bind<&Probe::Down>(&probe);
    touch.Press(0, {100, 100});
    touch.Press(1, {500, 500});
    Frames(1);
    EXPECT_EQ(probe.over, (std::vector<bool>{true, false}));
    touch.Move(0, {600, 600});
    Frames(1);
    EXPECT_FALSE(touch.FindFinger(0)->IsOverGui);
    EXPECT_TRUE(touch.FindFinger(0)->StartedOverGui);
    EXPECT_TRUE(events.IsPointerOverGameObject({90, 90}));

    // Where a finger went down counts, not where it got to by the end of the
    // frame of its press: one pressed on the button and slid off, one pressed
    // beside it and slid on.
    touch.Press(2, {100, 100});
    touch.Move(2, {600, 600});
    touch.Press(3, {500, 500});
    touch.Move(3, {100, 100});
    Frames(1);
    // The first two entries are from the earlier presses. Finger 2 went down on the button and
    // ends the frame at (600, 600), finger 3 the other way round, so their flags are opposite:
    // started comes from the press point, over from the position at the end of the frame.
    EXPECT_EQ(probe.started, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(probe.over, (std::vector<bool>{true, false, false, true}));
}

struct ClickCase {
    const char* name;
    Vector2 press, release;
    bool interactable;
    int clicks;
    std::optional<Vector2> slide = std::nullopt;  // where the finger moves within the frame of its press
};

// The press point and the release point decide; where the finger slid within the frame of its
// press does not, as the last two cases show.
TEST_F(UiTest, PressAndReleaseOverTheSameButtonClicksIt) {
    eng::Object* canvas = MakeCanvas("Canvas");
    eng::Object* buttonObj = MakeBox("Next", canvas, {100, 100}, {100, 100});
    MakeBox("Label", buttonObj, {50, 50}, {80, 30});  // a child graphic leads to the button too
    MakeBox("Other", canvas, {400, 400}, {50, 50});
    auto* button = buttonObj->AddComponent<eng::Button>();
    int clicks = 0;
    button->onClick += eng::Callback<void()>::Lambda([&] { ++clicks; });

    // Label covers (60, 85) to (140, 115), so the first case presses on the label and lets go
    // below it, on the button's own image. Both lead to the same button, and that makes the click.
    const ClickCase cases[] = {
        {"press and release on the button", {100, 100}, {120, 80}, true, 1},
        {"on its child label", {100, 100}, {100, 100}, true, 1},
        {"released outside", {100, 100}, {300, 300}, true, 0},
        {"released over another element", {100, 100}, {400, 400}, true, 0},
        {"pressed outside, released on it", {300, 300}, {100, 100}, true, 0},
        {"not interactable", {100, 100}, {100, 100}, false, 0},
        {"pressed on it, slid off within the press frame, released on it", {100, 100}, {100, 100}, true, 1,
         Vector2{300, 300}},
        {"pressed beside it, slid onto it within the press frame", {300, 300}, {100, 100}, true, 0,
         Vector2{100, 100}},
    };
    for (const ClickCase& c : cases) {
        clicks = 0;
        button->interactable = c.interactable;
        touch.Press(0, c.press);
        if (c.slide) touch.Move(0, *c.slide);
        Frames(1);
        touch.Release(0, c.release);
        Frames(1);
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

// A behaviour that content wires to a button by operation name, and that is
// also tapped through its collider.
class ClickProbe : public eng::Behaviour, public eng::IPointerClickHandler {
    SR_COMPONENT(ClickProbe, eng::Behaviour)
public:
    // Two counters keep the ways in apart: handled for calls made by name, taps for pointer
    // clicks.
    int handled = 0;
    int taps = 0;
    void HandleGameStart() { ++handled; }
    void OnPointerClick(const eng::Finger&) override { ++taps; }
    // The string is the name that content writes into a button's click calls; here it is tied to
    // the method to run.
    static void ExposeOps(eng::OpTable<ClickProbe>& ops) { ops.Add<&ClickProbe::HandleGameStart>("HandleGameStart"); }
};

TEST_F(UiTest, ContentClickCallsReachExposedOperationsAndBadOnesAreLogged) {
    eng::Object* canvas = MakeCanvas("Canvas");
    eng::Object* buttonObj = MakeBox("TapToStart", canvas, {360, 640}, {720, 1280});
    auto* button = buttonObj->AddComponent<eng::Button>();
    eng::Object* flow = Make("ESSENTIALS");
    auto* probe = flow->AddComponent<ClickProbe>();
    button->m_OnClick.push_back({flow, "HandleGameStart"});
    // Calls are numbered from 0, so this one is call 1 in the log. Its missing target is logged,
    // and the good call before it still runs once.
    button->m_OnClick.push_back({nullptr, "HandleGameStart"});
    button->Click();
    EXPECT_EQ(probe->handled, 1);
    EXPECT_TRUE(log.Contains("Button 'TapToStart': click call 1 has no target object (field m_OnClick)"));
    // A disabled button does not click.
    button->SetEnabled(false);
    button->Click();
    EXPECT_EQ(probe->handled, 1);
}

TEST_F(UiTest, TapOnAColliderReachesItsObjectUnlessUiIsInFront) {
    eng::Object* camObj = Make("Main Camera");
    camObj->SetTag("MainCamera");
    camObj->AddComponent<eng::Camera>();
    eng::Object* toggle = Make("HaptikToggle");
    eng::Object* collider = Make("Collider", toggle);  // the handler sits on the parent
    auto* probe = toggle->AddComponent<ClickProbe>();
    // Stand-in for the physics ray cast: the collider fills the right half of the view.
    events.SetWorldPicker([&](const eng::Ray& r) -> eng::Object* { return r.direction.x > 0 ? collider : nullptr; });

    struct Case {
        const char* name;
        Vector2 press, release;
        int taps;
        std::optional<Vector2> slide = std::nullopt;  // where the finger moves within the frame of its press
    } cases[] = {
        {"tap on the collider", {600, 640}, {610, 650}, 1},
        {"tap beside it", {100, 640}, {100, 640}, 0},
        {"pressed on it, released beside it", {600, 640}, {100, 640}, 0},
        {"UI in front of it", {600, 100}, {600, 100}, 0},
        {"pressed beside it, slid onto it within the press frame", {100, 640}, {600, 640}, 0, Vector2{600, 640}},
    };
    eng::Object* canvas = MakeCanvas("Canvas");
    // Covers the full width up to y = 200, so the touch at (600, 100) meets the bar although its
    // ray would pick the collider; the touches at y = 640 pass above it.
    MakeBox("Bottom bar", canvas, {360, 100}, {720, 200});
    for (const Case& c : cases) {
        probe->taps = 0;
        touch.Press(0, c.press);
        if (c.slide) touch.Move(0, *c.slide);
        Frames(1);
        touch.Release(0, c.release);
        Frames(1);
        EXPECT_EQ(probe->taps, c.taps) << c.name;
    }
}

// No world picker is set here, so the event system's own way of finding the object under the ray
// is tested.
TEST_F(UiTest, TapOnABoxColliderGoesThroughThePhysicsRayCast) {
    eng::Object* camObj = Make("Main Camera");
    camObj->SetTag("MainCamera");
    camObj->AddComponent<eng::Camera>();
    eng::Object* toggle = Make("HaptikToggle");
    toggle->transform().SetPosition({0, 0, 10});
    // A cube of edge 2 around (0, 0, 10) reaches from z = 9 to 11: the ray through the centre of
    // the screen meets it, the one near the corner passes by.
    toggle->AddComponent<eng::BoxCollider>()->SetSize({2, 2, 2});
    auto* probe = toggle->AddComponent<ClickProbe>();
    Frames(1);  // let the physics world take the collider in
    touch.Press(0, {360, 640});  // the centre of the screen looks at the box
    Frames(1);
    touch.Release(0, {360, 640});
    Frames(1);
    EXPECT_EQ(probe->taps, 1);
    touch.Press(0, {20, 20});  // the corner misses it
    Frames(1);
    touch.Release(0, {20, 20});
    Frames(1);
    // The counter is not reset in between, so a 1 here means that the second tap added nothing.
    EXPECT_EQ(probe->taps, 1);
}

TEST_F(UiTest, DrawListHoldsVisibleElementsBackToFrontWithWhatTheRendererNeeds) {
    eng::Object* canvas = MakeCanvas("HUD", 1);
    // Made after HUD but with the lower order, so its backdrop must come first in the list.
    eng::Object* under = MakeCanvas("Under", 0);
    MakeBox("Backdrop", under, {360, 640}, {720, 1280})->GetComponent<eng::Image>()->m_Texture = "ui/backdrop.png";
    eng::Object* label = Make("Level", canvas);
    // With just the size set, the element is centred on the screen: (720 - 300) / 2 = 210 and 640
    // - 40 = 600, the rect expected below.
    label->AddComponent<eng::RectTransform>()->sizeDelta = {300, 80};
    auto* text = label->AddComponent<eng::Text>();
    text->SetText("Level 12");
    text->SetFontSize(40);
    text->SetAlignment(eng::TextAlignment::Left);
    text->color = {1, 0, 0, 1};
    eng::Object* barObj = Make("Bar", canvas);
    barObj->AddComponent<eng::RectTransform>()->sizeDelta = {400, 40};
    auto* bar = barObj->AddComponent<eng::ProgressBar>();
    bar->SetValue(25);
    eng::Object* hidden = MakeBox("Hidden", canvas, {0, 0}, {10, 10});
    hidden->SetActive(false);

    std::vector<eng::UiDrawItem> items;
    events.CollectDrawList(items);
    // Backdrop, text and two items for the bar; the hidden box adds none. An assert, because the
    // items are indexed below.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, eng::UiDrawKind::Image);
    EXPECT_EQ(items[0].texture, "ui/backdrop.png");
    EXPECT_EQ(items[0].sortingOrder, 0);
    EXPECT_EQ(items[1].kind, eng::UiDrawKind::Text);
    EXPECT_EQ(items[1].text, "Level 12");
    EXPECT_FLOAT_EQ(items[1].fontSize, 40);
    EXPECT_EQ(items[1].alignment, eng::TextAlignment::Left);
    EXPECT_EQ(items[1].color, (eng::Color{1, 0, 0, 1}));
    EXPECT_EQ(items[1].rect, (Rect{210, 600, 300, 80}));
    // The bar: background over the whole rect, then the fill over a quarter of it.
    EXPECT_EQ(items[2].rect, (Rect{160, 620, 400, 40}));
    // A value of 25 out of 100 fills 400 * 0.25 = 100 pixels, from the same left edge.
    EXPECT_EQ(items[3].rect, (Rect{160, 620, 100, 40}));
    EXPECT_EQ(items[3].object.Get(), barObj);
}

TEST(ProgressBar, ValueStaysWithinZeroToHundred) {
    // NaN compares false with both limits, so a plain pair of comparisons can let it through; it
    // has to end up as 0.
    const struct {
        float set, expected;
    } cases[] = {{50, 50}, {-3, 0}, {100.5f, 100}, {0, 0}, {100, 100}, {std::nanf(""), 0}};
    eng::Engine engine;
    auto* bar = engine.CreateObject("Bar")->AddComponent<eng::ProgressBar>();
    for (const auto& c : cases) {
        bar->SetValue(c.set);
        EXPECT_FLOAT_EQ(bar->Value(), c.expected) << c.set;
    }
    // The vehicle ride drains a third per frame: 300 frames from 100 empty it.
    bar->SetValue(100);
    int frames = 0;
    // The cap on frames ends the loop even if the value stops falling. Clamping brings a last step
    // below 0 back to exactly 0.
    while (bar->Value() > 0 && frames < 1000) {
        bar->SetValue(bar->Value() - 1.0f / 3.0f);
        ++frames;
    }
    // One third has no exact binary form, so rounding may take one frame more or less.
    EXPECT_NEAR(frames, 300, 1);
}

}  // namespace
