// Random changes made from inside finger events and button clicks: buttons,
// canvases and listeners destroyed (at the end of the frame or at once) or
// switched off, listeners subscribed and unsubscribed, more fingers pressed,
// moved and lifted, the UI ray cast, all while random fingers play over a
// screen of buttons. A listener must never be called after it was
// unsubscribed or destroyed. Run under AddressSanitizer, a freed button or
// listener that is still called fails too.
#include <gtest/gtest.h>

#include <vector>

#include "InterfaceFixture.h"
#include "platform/input/Touch.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "tests/support/Chaos.h"

namespace {

using eng::Vector2;

using chaos::Pick;

// These references do not keep their objects alive, so entries go null as objects are destroyed
// and every use of a picked object has to check for that.
std::vector<eng::Ref<eng::Object>> g_Objects;
Vector2 RandomPoint() { return {static_cast<float>(Pick(720)), static_cast<float>(Pick(1280))}; }
eng::Object* RandomObject() { return chaos::RandomOf(g_Objects); }

// Declared ahead because the calls form a ring: listeners and click handlers make random changes,
// and those changes create further listeners and buttons.
void RandomChanges();

// Hooks one handler to all four finger events and keeps `subscribed` in step with that, so the
// handler itself can tell when it is called wrongly.
class Listener : public eng::Behaviour {
    SR_COMPONENT_NAMED(Listener, eng::Behaviour, "InputChaosListener")
public:
    bool subscribed = false;
    void Subscribe() {
        // At most one subscription per event is held, which the single Remove per event in
        // Unsubscribe relies on.
        if (subscribed) return;
        subscribed = true;
        eng::Touch& t = eng::Touch::Get();
        t.OnFingerDown.Add(eng::Bind<&Listener::Heard>(this));
        t.OnFingerUp.Add(eng::Bind<&Listener::Heard>(this));
        t.OnFingerTap.Add(eng::Bind<&Listener::Heard>(this));
        t.OnFingerUpdate.Add(eng::Bind<&Listener::Heard>(this));
    }
    void Unsubscribe() {
        if (!subscribed) return;
        // Cleared before the handlers are removed, so a call that still arrives from here on fails
        // the check in Heard.
        subscribed = false;
        // Find may give null, and then there is nothing to unsubscribe from.
        if (eng::Touch* t = eng::Touch::Find(gameObject().engine())) {
            t->OnFingerDown.Remove(eng::Bind<&Listener::Heard>(this));
            t->OnFingerUp.Remove(eng::Bind<&Listener::Heard>(this));
            t->OnFingerTap.Remove(eng::Bind<&Listener::Heard>(this));
            t->OnFingerUpdate.Remove(eng::Bind<&Listener::Heard>(this));
        }
    }
    // Random changes also call Subscribe and Unsubscribe directly, so enabling or disabling may
    // find the work already done; the guards make that a no-op.
    void OnEnable() override { Subscribe(); }
    void OnDisable() override { Unsubscribe(); }
    void Heard(const eng::Finger&) {
        EXPECT_TRUE(subscribed) << "called after it unsubscribed";
        // Marks this object as having code on the stack until the handler returns. RandomChanges
        // consults the mark before it destroys anything at once.
        const chaos::RunningMoment running(gameObject());
        if (Pick(6) == 0) RandomChanges();
    }
};

eng::Object* MakeButton(eng::Object* parent) {
    eng::Object* o = eng::NewObject("button", parent ? &parent->transform() : nullptr);
    auto* rt = o->AddComponent<eng::RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->sizeDelta = {static_cast<float>(50 + Pick(400)), static_cast<float>(50 + Pick(400))};
    rt->SetAnchoredPosition(RandomPoint());
    o->AddComponent<eng::Image>();
    auto* b = o->AddComponent<eng::Button>();
    // The handler holds a reference, not an owner: a button does not keep itself alive through its
    // own callback.
    const eng::Ref<eng::Object> self(o);
    b->onClick.Add(eng::Callback<void()>::Lambda([self] {
        const chaos::RunningMoment running(*self.Get());
        RandomChanges();
    }));
    if (Pick(2)) o->AddComponent<Listener>();
    g_Objects.push_back(eng::Ref<eng::Object>(o));
    return o;
}

eng::Object* MakeCanvas() {
    eng::Object* c = eng::NewObject("canvas");
    c->AddComponent<eng::Canvas>()->m_SortingOrder = Pick(3);
    g_Objects.push_back(eng::Ref<eng::Object>(c));
    return c;
}

void RandomChanges() {
    // Half the calls do nothing and the rest make one to three changes, one on average. Since a
    // change can lead back here, for example through Click, this keeps the nesting from running
    // away.
    const int n = Pick(2) == 0 ? Pick(3) + 1 : 0;
    for (int i = 0; i < n; ++i) {
        // Picked anew for each change, because the one before may have destroyed any object.
        eng::Object* o = RandomObject();
        eng::Touch& touch = eng::Touch::Get();
        switch (Pick(12)) {
            case 0: if (o) eng::Destroy(o); break;
            case 1: if (o) o->SetActive(Pick(2)); break;
            case 2:
                if (o)
                    if (auto* l = o->GetComponent<Listener>()) Pick(2) ? l->Subscribe() : l->Unsubscribe();
                break;
            case 3:
                if (o)
                    if (auto* b = o->GetComponent<eng::Button>()) b->interactable = Pick(2);
                break;
            // Fingers 0 to 3 are used here but only 0 to 2 in the frame loop, so finger 3 is
            // pressed solely from inside handlers.
            case 4: touch.Press(Pick(4), RandomPoint()); break;
            case 5: touch.Move(Pick(4), RandomPoint()); break;
            case 6: touch.Release(Pick(4), RandomPoint()); break;
            case 7: (void)touch.RaycastGui(RandomPoint()); break;
            case 8:
                // The limit counts destroyed entries too, until the frame loop forgets them.
                if (g_Objects.size() < 60) MakeButton(Pick(3) ? RandomObject() : nullptr);
                break;
            case 9:
                if (o)
                    if (auto* b = o->GetComponent<eng::Button>()) b->Click();
                break;
            case 10:
                // An object may gather several listeners this way.
                if (o) o->AddComponent<Listener>();
                break;
            case 11:
                // Immediate destruction must spare objects with a handler still running on or
                // under them, or that handler would return into freed memory. The deferred Destroy
                // above needs no such check.
                if (o && Pick(3) == 0 && chaos::RunningMoment::NoneRunsUnder(*o)) eng::Engine::Current()->DestroyImmediate(o);
                break;
        }
    }
}

TEST(InputChaos, RandomChangesFromFingerEventsAndClicksCallNoListenerThatLeft) {
    eng::Log::SetEcho(false);
    for (unsigned seed = 1; seed <= 300 && !HasFailure(); ++seed) {
        // Seeding each round separately lets a failure be repeated from its seed alone.
        chaos::Seed(seed);
        g_Objects.clear();
        {
            // The engine lives for one seed, so every round also tears down whatever listeners and
            // pressed fingers are left.
            eng::Engine e;
            eng::EventSystem::Install(e);
            // Must come before the buttons are made, since a listener subscribes to Touch as soon
            // as it is enabled.
            eng::Touch& touch = eng::Touch::Install(e);
            for (int c = 0; c < 2; ++c) {
                eng::Object* canvas = MakeCanvas();
                for (int b = 0; b < 6; ++b) MakeButton(canvas);
            }
            for (int f = 0; f < 150 && !HasFailure(); ++f) {
                // No finger state is tracked, so moves and releases of fingers that are not down,
                // and repeated presses, occur as well.
                for (int k = Pick(3); k-- > 0;) {
                    const int id = Pick(3);
                    switch (Pick(3)) {
                        case 0: touch.Press(id, RandomPoint()); break;
                        case 1: touch.Move(id, RandomPoint()); break;
                        case 2: touch.Release(id, RandomPoint()); break;
                    }
                }
                if (Pick(40) == 0) touch.ReleaseAll();
                e.Step(1.0f / 60.0f);
                // Runs after the step, when deferred destructions are done, and makes room under
                // the limit for new buttons.
                chaos::ForgetDestroyed(g_Objects);
                if (HasFailure()) ADD_FAILURE() << "seed " << seed << ", frame " << f;
            }
        }
    }
    g_Objects.clear();
    eng::Log::SetEcho(true);
}

}  // namespace
