// Random hierarchy changes made from inside every moment (make, destroy,
// destroy at once, deactivate, move, disable, add, keep across loads, load a
// scene, start a routine that waits and runs a nested one, call by name now
// or later, make objects in a batch), seed after seed. After each frame the
// hierarchy must be consistent, and each behaviour must have seen its
// moments in order: one Awake and one Start, OnEnable and OnDisable taking
// turns, and one OnDestroy for every Awake before it is freed, with no call
// by name after it. Run under AddressSanitizer, a freed object still listed
// anywhere fails too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "tests/support/Chaos.h"

namespace {

using chaos::Pick;

// Shared by the scene builders, the random changes and the test. Refs are kept, not pointers,
// because objects are destroyed while listed; RandomObject can thus give null, and its callers
// test for that.
std::vector<eng::Ref<eng::Object>> g_Objects;
eng::Object* RandomObject() { return chaos::RandomOf(g_Objects); }

class Chaos;
// Declared ahead because the moments of Chaos call it, while its body needs the complete class.
void RandomChanges(Chaos& self, bool leaving);

class Chaos : public eng::Behaviour {
    SR_COMPONENT_NAMED(Chaos, eng::Behaviour, "LifecycleChaos")
public:
    int awakes = 0, enables = 0, disables = 0, starts = 0, destroys = 0;
    ~Chaos() override {
        // A behaviour that was never woken passes with 0 and 0.
        EXPECT_EQ(destroys, awakes) << "freed without an OnDestroy for its Awake";
        EXPECT_EQ(enables, disables);
    }
    void Awake() override {
        EXPECT_EQ(++awakes, 1);
        RandomChanges(*this, false);
    }
    void OnEnable() override {
        // The third OnEnable after two OnDisables gives 3 - 2 = 1; two in a row would give 2.
        EXPECT_EQ(++enables - disables, 1);
        // Checked before the random changes, which may deactivate this very object.
        EXPECT_TRUE(gameObject().activeInHierarchy());
        RandomChanges(*this, false);
    }
    void Start() override {
        EXPECT_EQ(++starts, 1);
        RandomChanges(*this, false);
    }
    void Update() override {
        EXPECT_TRUE(isActiveAndEnabled());
        RandomChanges(*this, false);
    }
    void LateUpdate() override {
        EXPECT_TRUE(isActiveAndEnabled());
        RandomChanges(*this, false);
    }
    void FixedUpdate() override {
        EXPECT_TRUE(isActiveAndEnabled());
        RandomChanges(*this, false);
    }
    void OnDisable() override {
        // Must catch up with enables exactly; an OnDisable without an OnEnable before it would
        // overshoot.
        EXPECT_EQ(++disables, enables);
        RandomChanges(*this, true);
    }
    void OnDestroy() override {
        EXPECT_EQ(++destroys, 1);
        // An enabled behaviour has to get its OnDisable before its OnDestroy.
        EXPECT_EQ(enables, disables);
        RandomChanges(*this, true);
    }
    // Called by name, later (Invoke) or at once (SendMessage).
    void Ping() {
        EXPECT_EQ(destroys, 0) << "called by name after its OnDestroy";
        RandomChanges(*this, false);
    }
    // The string is the name that Invoke and SendMessage use in RandomChanges, so they must change
    // together.
    static void ExposeOps(eng::OpTable<Chaos>& ops) { ops.Add<&Chaos::Ping>("Ping"); }
    // Uses its members after each wait, so it may be resumed only while the behaviour still
    // exists. The changes made between waits can destroy, disable or move the owner while the
    // routine is suspended, also inside Inner.
    eng::Routine Later() {
        co_await eng::WaitForSeconds(0.05f);
        RandomChanges(*this, false);
        if (Pick(2)) co_await Inner();
        co_await eng::NextFrame();
        RandomChanges(*this, false);
    }
    eng::Routine Inner() {
        RandomChanges(*this, false);
        co_await eng::NextFrame();
        RandomChanges(*this, false);
    }
};

// Makes no change, or one to three. A change can wake, disable or call another Chaos, whose moment
// comes back here, so calls nest. The leaving flag is true from OnDisable and OnDestroy, and holds
// back new routines and messages.
void RandomChanges(Chaos& self, bool leaving) {
    // Marks this object as having a moment running until the function returns. The immediate
    // destruction below asks for these marks.
    const chaos::RunningMoment running(self.gameObject());
    const int n = Pick(2) == 0 ? Pick(3) + 1 : 0;
    // The limit is tested before a change, not before each object made: with 299 listed, a batch
    // may still add three.
    for (int i = 0; i < n && g_Objects.size() < 300; ++i) {
        eng::Object* o = RandomObject();
        if (o && Pick(8) == 0) o->transform().SetSiblingIndex(static_cast<size_t>(Pick(4)));
        switch (Pick(16)) {
            case 0: {
                eng::Object* parent = Pick(2) ? RandomObject() : nullptr;
                eng::Object* made = eng::NewObject("o", parent ? &parent->transform() : nullptr);
                if (Pick(2)) made->AddComponent<Chaos>();
                // Listed only after AddComponent, so changes made from inside that call cannot
                // pick the new object.
                g_Objects.push_back(eng::Ref<eng::Object>(made));
                break;
            }
            case 1:
                // Frames last 0.016, 0.026 or 0.036 seconds, so a delay of 0.03 can outlast the
                // frame it was asked for in.
                if (o) eng::Destroy(o, Pick(3) == 0 ? 0.03f : 0);
                break;
            case 2:
                if (o) eng::Destroy(o->GetComponent<Chaos>());
                break;
            case 3:
                if (o) o->SetActive(Pick(2));
                break;
            case 4: {
                eng::Object* p = RandomObject();
                // Nothing rules out that p is o itself or lies below it, so SetParent is also
                // asked for moves that would close a loop.
                eng::Transform* to = p && Pick(4) ? &p->transform() : nullptr;
                if (o) o->transform().SetParent(to, Pick(2));
                break;
            }
            case 5:
                if (o)
                    if (Chaos* c = o->GetComponent<Chaos>()) c->SetEnabled(Pick(2));
                break;
            case 6:
                if (o) o->AddComponent<Chaos>();
                break;
            case 7:
                // Only an object without a parent is kept across loads.
                if (o && !o->transform().parent() && Pick(3) == 0) eng::DontDestroyOnLoad(o);
                break;
            case 8:
                if (Pick(20) == 0) eng::Engine::Current()->LoadScene(Pick(2));
                break;
            case 9:
                // A routine is started only on a behaviour that is active and not on its way out.
                if (!leaving && self.isActiveAndEnabled()) self.StartCoroutine(self.Later());
                break;
            case 10:
                if (o) (void)o->GetComponentInParent<Chaos>();
                break;
            case 11:
                if (Pick(3) == 0) eng::Destroy(&self.gameObject());
                break;
            case 12:
                // Frees the object during this call, so it is skipped when a moment is running on
                // it or below it: that moment would return into a freed behaviour.
                if (o && Pick(3) == 0 && chaos::RunningMoment::NoneRunsUnder(*o)) eng::Engine::Current()->DestroyImmediate(o);
                break;
            case 13:
                if (Pick(4) == 0) self.CancelInvoke(); else self.Invoke("Ping", Pick(2) ? 0.0f : 0.04f);
                break;
            case 14:
                // Runs Ping inside this call, so the receiver makes its own random changes before
                // this loop goes on.
                if (o && !leaving) o->SendMessage("Ping", eng::OpArgs{}, false);
                break;
            case 15:
                if (Pick(3) == 0) {
                    // A batch, as a template or scene makes one: what is made
                    // inside wakes when it closes, whatever happened meanwhile.
                    eng::Engine::Batch batch(*eng::Engine::Current());
                    for (int k = Pick(4); k-- > 0;) {
                        eng::Object* parent = Pick(2) ? RandomObject() : nullptr;
                        eng::Object* made = eng::NewObject("b", parent ? &parent->transform() : nullptr);
                        made->AddComponent<Chaos>();
                        g_Objects.push_back(eng::Ref<eng::Object>(made));
                        // This and the next two steps come before the batch closes, so it has to
                        // deal with objects already inactive, due for destruction or moved
                        // elsewhere.
                        if (Pick(3) == 0) made->SetActive(false);
                        if (Pick(4) == 0) eng::Destroy(made);
                        if (eng::Object* p = RandomObject(); p && Pick(4) == 0) made->transform().SetParent(&p->transform());
                    }
                }
                break;
        }
    }
}

// Compares the stored state with one worked out from the top down: an object that is itself active
// under an inactive parent must read as inactive. Its result is what the children are checked
// against.
void CheckTree(eng::Transform& t, bool parentActive) {
    eng::Object& o = t.gameObject();
    EXPECT_EQ(o.activeInHierarchy(), o.activeSelf() && parentActive) << o.name();
    for (eng::Transform* c : t.children()) {
        EXPECT_EQ(c->parent(), &t);
        CheckTree(*c, o.activeInHierarchy());
    }
}

TEST(LifecycleChaos, RandomChangesFromEveryMomentKeepTheHierarchyAndTheMomentsSound) {
    eng::Log::SetEcho(false);
    // Stops at the first seed that fails, so the message names the one to run again.
    for (unsigned seed = 1; seed <= 1000 && !HasFailure(); ++seed) {
        chaos::Seed(seed);
        g_Objects.clear();
        {
            // The inner block ends the engine before the last check of the seed, so failures in
            // the final moments and destructors are reported too. Those moments may still use
            // g_Objects, which is left filled until then.
            eng::Engine e;
            auto scene = [](int objects) {
                // Takes the count by value, since the builder runs after this call has returned.
                return [objects](eng::Scene&) {
                    for (int i = 0; i < objects; ++i) {
                        eng::Object* o = eng::NewObject("s");
                        o->AddComponent<Chaos>();
                        g_Objects.push_back(eng::Ref<eng::Object>(o));
                    }
                };
            };
            e.RegisterSceneBuilder("A", scene(6));
            e.RegisterSceneBuilder("B", scene(1));
            // Two entries, matching the index 0 or 1 that the random scene load picks.
            e.SetBuildList({{"A", ""}, {"B", ""}});
            e.LoadSceneNow(0);
            for (int frame = 0; frame < 120 && !HasFailure(); ++frame) {
                e.Step(0.016f + 0.01f * static_cast<float>(Pick(3)));
                // Also makes room under the limit of 300, without which the changes would stop
                // once enough objects had been made.
                chaos::ForgetDestroyed(g_Objects);
                // Starts at the roots, which have no parent to make them inactive; CheckTree
                // reaches the rest.
                for (const auto& r : g_Objects)
                    if (eng::Object* o = r.Get(); o && !o->transform().parent()) CheckTree(o->transform(), true);
                if (HasFailure()) ADD_FAILURE() << "seed " << seed << ", frame " << frame;
            }
        }
        if (HasFailure()) ADD_FAILURE() << "seed " << seed << " (the engine's end)";
    }
    g_Objects.clear();
    eng::Log::SetEcho(true);
}

}  // namespace
