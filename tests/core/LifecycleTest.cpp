// Lifecycle orders, traced: each test behaviour appends "Name.Moment" to one
// list and the test compares the whole list with the order it expects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"

namespace {

// Shared by the behaviours of these tests, so the order between different objects can be compared
// as well.
std::vector<std::string> g_Trace;

class Tracer : public eng::Behaviour {
    SR_COMPONENT_NAMED(Tracer, eng::Behaviour, "LifecycleTracer")
public:
    void Note(const char* moment) { g_Trace.push_back(gameObject().name() + "." + moment); }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
};

// Spawns a child object with a tracer during its first Update and destroys
// another object named in `victim`.
class Spawner : public eng::Behaviour {
    // Has no Tracer of its own, so its Update is the one moment of it in the trace.
    SR_COMPONENT_NAMED(Spawner, eng::Behaviour, "LifecycleSpawner")
public:
    eng::Ref<eng::Object> victim;
    bool done = false;
    void Update() override {
        if (done) return;
        // Set before the work, so later frames spawn nothing more.
        done = true;
        g_Trace.push_back("Spawner.Update");
        eng::Object* spawned = eng::NewObject("Spawned");
        spawned->AddComponent<Tracer>();
        if (victim) eng::Destroy(victim.Get());
    }
};

// Empties the trace as it returns it, so the next comparison sees only what happened since.
std::vector<std::string> Take() {
    std::vector<std::string> t;
    t.swap(g_Trace);
    return t;
}

class Lifecycle : public ::testing::Test {
protected:
    // The fixture's engine ends after the test body, and its objects may then still write to the
    // trace; clearing here keeps that out of the next test.
    void SetUp() override { g_Trace.clear(); }
    // One frame is a sixtieth of a second, so 20 frames are about 0.33 seconds.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(1.0f / 60.0f);
    }
    eng::Engine engine;
};

TEST_F(Lifecycle, SceneCreationAwakesParentsFirstAndStartsBeforeTheFirstUpdate) {
    engine.RegisterSceneBuilder("S", [&](eng::Scene& s) {
        auto* a = engine.CreateObjectIn(s, "A");
        a->AddComponent<Tracer>();
        // B hangs under A, and C is a root made last, so the expected order A, B, C has the parent
        // before its child.
        auto* b = engine.CreateObjectIn(s, "B", &a->transform());
        b->AddComponent<Tracer>();
        auto* c = engine.CreateObjectIn(s, "C");
        c->AddComponent<Tracer>();
        EXPECT_TRUE(g_Trace.empty()) << "no moment may run while the scene is being built";
    });
    engine.SetBuildList({{"S", ""}});
    std::vector<std::string> loadedAt;
    auto cb = eng::Callback<void(eng::Scene&, eng::LoadSceneMode)>::Lambda(
        [&](eng::Scene&, eng::LoadSceneMode) { g_Trace.push_back("sceneLoaded"); });
    engine.sceneLoaded.Add(cb);
    engine.LoadSceneNow(0);
    Frames(1);
    // The callback falls between the last OnEnable and the first Start. Moments run in rounds: all
    // three objects start before one updates, and all update before the first LateUpdate.
    EXPECT_EQ(Take(), (std::vector<std::string>{"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "C.Awake",
                                                "C.OnEnable", "sceneLoaded", "A.Start", "B.Start", "C.Start",
                                                "A.Update", "B.Update", "C.Update", "A.LateUpdate",
                                                "B.LateUpdate", "C.LateUpdate"}));
}

TEST_F(Lifecycle, DeactivationLeavesChildrenFirstAndReactivationDoesNotAwakeAgain) {
    auto* a = engine.CreateObject("A");
    a->AddComponent<Tracer>();
    auto* b = engine.CreateObject("B", &a->transform());
    b->AddComponent<Tracer>();
    Frames(1);
    // Drops the moments of the first frame, so the comparison below covers only the switch off and
    // on.
    Take();
    a->SetActive(false);
    EXPECT_FALSE(b->activeInHierarchy());
    // The child's own flag is untouched; it is inactive through its parent alone, which is why it
    // comes back with A.
    EXPECT_TRUE(b->activeSelf());
    Frames(1);  // nothing updates while inactive
    a->SetActive(true);
    // Leaving goes from child to parent, coming back from parent to child. Neither Awake nor Start
    // appears a second time.
    EXPECT_EQ(Take(), (std::vector<std::string>{"B.OnDisable", "A.OnDisable", "A.OnEnable", "B.OnEnable"}));
}

TEST_F(Lifecycle, InactiveObjectAwakesOnlyWhenFirstActivated) {
    eng::Object* a;
    {
        // Holds back Awake until the block ends, when A is already inactive. Without the batch,
        // AddComponent on the active object would wake it at once.
        eng::Engine::Batch batch(engine);
        a = engine.CreateObject("A");
        a->AddComponent<Tracer>();
        a->SetActive(false);
    }
    Frames(2);
    EXPECT_TRUE(Take().empty());
    a->SetActive(true);
    Frames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"A.Awake", "A.OnEnable", "A.Start", "A.Update", "A.LateUpdate"}));
}

TEST_F(Lifecycle, BehaviourDisabledBeforeItsFirstFrameStartsWhenEnabled) {
    auto* a = engine.CreateObject("A");
    auto* t = a->AddComponent<Tracer>();
    // Awake and OnEnable have already run inside AddComponent, so this causes an OnDisable. Start
    // stays due until a frame finds the behaviour enabled.
    t->SetEnabled(false);
    Frames(1);
    t->SetEnabled(true);
    Frames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"A.Awake", "A.OnEnable", "A.OnDisable", "A.OnEnable", "A.Start",
                                                "A.Update", "A.LateUpdate"}));
}

TEST_F(Lifecycle, InstantiateAndDestroyDuringUpdateTakeEffectInOrder) {
    auto* victim = engine.CreateObject("Victim");
    victim->AddComponent<Tracer>();
    auto* child = engine.CreateObject("VictimChild", &victim->transform());
    child->AddComponent<Tracer>();
    // Made after the victim and its child, so its Update comes after theirs: they have updated
    // before it asks for the destruction.
    auto* s = engine.CreateObject("Spawner")->AddComponent<Spawner>();
    s->victim = victim;
    eng::Ref<eng::Object> victimRef(victim), childRef(child);
    Frames(1);
    // Spawned gets Awake/OnEnable at once, but Start and Update only next frame;
    // the victim lives (and updates) to the end of the frame, then leaves
    // children first.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "Victim.Awake", "Victim.OnEnable", "VictimChild.Awake", "VictimChild.OnEnable",
                          "Victim.Start", "VictimChild.Start", "Victim.Update", "VictimChild.Update",
                          "Spawner.Update", "Spawned.Awake", "Spawned.OnEnable", "Victim.LateUpdate",
                          "VictimChild.LateUpdate", "VictimChild.OnDisable", "Victim.OnDisable",
                          "VictimChild.OnDestroy", "Victim.OnDestroy"}));
    EXPECT_FALSE(victimRef);
    EXPECT_FALSE(childRef);
    // The Spawner is still there but done, so only the spawned object adds to the trace.
    Frames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Spawned.Start", "Spawned.Update", "Spawned.LateUpdate"}));
}

TEST_F(Lifecycle, HandlesToDestroyedObjectsAndComponentsReadAsAbsent) {
    auto* a = engine.CreateObject("A");
    auto* t = a->AddComponent<Tracer>();
    eng::Ref<eng::Object> ro(a);
    eng::Ref<Tracer> rt(t);
    eng::Ref<eng::Transform> rtr(&a->transform());
    // Removes the component alone; after the frame its ref is empty while the ref to the object
    // still holds.
    eng::Destroy(t);
    EXPECT_TRUE(rt) << "destruction waits for the end of the frame";
    Frames(1);
    EXPECT_FALSE(rt);
    EXPECT_TRUE(ro);
    eng::Destroy(a, 0.5f);
    // About 0.33 of the 0.5 seconds have passed after these frames, and about 0.67 after the next
    // 20.
    Frames(20);
    EXPECT_TRUE(ro) << "a delayed destruction waits its time";
    Frames(20);
    EXPECT_FALSE(ro);
    // The transform goes with its object, without a Destroy of its own.
    EXPECT_FALSE(rtr);
    // A new object may reuse the slot; the old handle still reads as absent.
    auto* b = engine.CreateObject("B");
    EXPECT_FALSE(ro);
    EXPECT_NE(ro.Get(), b);
}

// A manager kept across loads, and its copy in the reloaded scene destroying itself in Awake.
class Keeper : public eng::Behaviour {
    SR_COMPONENT_NAMED(Keeper, eng::Behaviour, "LifecycleKeeper")
public:
    // Outlives scenes and engines because it is static, so the test resets it before and after
    // use. Being a Ref, it reads as absent once the first manager is destroyed, and the next one
    // to wake would take its place.
    static inline eng::Ref<Keeper> s_First;
    void Awake() override {
        g_Trace.push_back(gameObject().name() + ".Awake");
        if (s_First) {
            eng::Destroy(&gameObject());
            // Destroy only takes effect at the end of the frame, so without this return the copy
            // would go on to replace s_First and be kept across loads.
            return;
        }
        s_First = this;
        eng::DontDestroyOnLoad(&gameObject());
    }
    void OnDestroy() override { g_Trace.push_back(gameObject().name() + ".OnDestroy"); }
};

TEST_F(Lifecycle, ReloadKeepsTheFirstManagerAndTheCopyDestroysItself) {
    Keeper::s_First.Reset();
    int builds = 0;
    engine.RegisterSceneBuilder("Level", [&](eng::Scene& s) {
        // Numbers the objects by build, so the trace tells the first load (Manager1, Prop1) from
        // the reload (Manager2, Prop2).
        ++builds;
        engine.CreateObjectIn(s, "Manager" + std::to_string(builds))->AddComponent<Keeper>();
        engine.CreateObjectIn(s, "Prop" + std::to_string(builds))->AddComponent<Tracer>();
    });
    engine.SetBuildList({{"Level", ""}});
    engine.LoadSceneNow(0);
    Frames(1);
    Take();
    // The load is only asked for here. In the next frame Prop1 still updates, then leaves, and the
    // new scene is built after it.
    engine.LoadScene(0);
    Frames(1);
    // Manager1 has no entry because it is not destroyed. Manager2 shows no OnEnable because Keeper
    // does not note that moment.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Prop1.Update", "Prop1.LateUpdate", "Prop1.OnDisable",
                                                "Prop1.OnDestroy", "Manager2.Awake", "Prop2.Awake",
                                                "Prop2.OnEnable", "Manager2.OnDestroy"}))
        << "the copy lives until the end of the frame it was created in, and never starts";
    Frames(1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Prop2.Start", "Prop2.Update", "Prop2.LateUpdate"}));
    std::vector<Keeper*> keepers;
    engine.FindObjectsOfType(keepers);
    // Manager1 is the only one left: the copy is gone, and the kept one was not doubled by the
    // reload.
    ASSERT_EQ(keepers.size(), 1u);
    EXPECT_EQ(keepers[0], Keeper::s_First.Get());
    EXPECT_EQ(keepers[0]->gameObject().name(), "Manager1");
    EXPECT_EQ(engine.activeScene().buildIndex(), 0);
    // Drops the handle before the fixture's engine, which owns the manager, comes to its end.
    Keeper::s_First.Reset();
}

TEST_F(Lifecycle, ReparentingKeepsOrResetsWorldPlacement) {
    auto* p = engine.CreateObject("P");
    p->transform().SetPosition({10, 0, 0});
    p->transform().SetLocalEulerAngles({0, 90, 0});
    auto* c = engine.CreateObject("C");
    c->transform().SetPosition({10, 0, 5});
    // With true the world position is kept and the local one is worked out anew. C is (0, 0, 5)
    // from P, and undoing P's 90 degree turn about y takes +z to -x, hence the local (-5, 0, 0).
    c->transform().SetParent(&p->transform(), true);
    EXPECT_NEAR(glm::distance(c->transform().position(), eng::Vector3(10, 0, 5)), 0, 1e-4);
    EXPECT_NEAR(glm::distance(c->transform().localPosition(), eng::Vector3(-5, 0, 0)), 0, 1e-4);
    auto* d = engine.CreateObject("D");
    d->transform().SetPosition({0, 0, 1});
    // With false the local values are kept, so the object moves in the world.
    d->transform().SetParent(&p->transform(), false);
    // Local (0,0,1) under a parent turned 90 degrees: +z becomes +x.
    EXPECT_NEAR(glm::distance(d->transform().position(), eng::Vector3(11, 0, 0)), 0, 1e-4);
    EXPECT_EQ(p->transform().childCount(), 2u);
    // Attached after C, so it is second, at index 1.
    EXPECT_EQ(d->transform().GetSiblingIndex(), 1u);
    // Inactive parent: re-parenting deactivates in the hierarchy.
    p->SetActive(false);
    auto* e = engine.CreateObject("E");
    e->transform().SetParent(&p->transform());
    // E was made active and not switched off itself; it is inactive only because of its new
    // parent.
    EXPECT_FALSE(e->activeInHierarchy());
}

// A path names each level; a descendant by name looks through the children
// before their subtrees, so a near bone wins over a deeper one of that name.
TEST_F(Lifecycle, DescendantsAreFoundByPathOrByNameAtAnyDepth) {
    auto* root = engine.CreateObject("Root");
    // Makes the object as a root and then attaches it, so siblings stand in the order of these
    // calls.
    auto child = [&](eng::Object* parent, const char* name) {
        eng::Object* o = engine.CreateObject(name);
        o->transform().SetParent(&parent->transform(), false);
        return o;
    };
    eng::Object* hips = child(root, "Hips");
    eng::Object* spine = child(hips, "Spine");
    eng::Object* deepHead = child(spine, "Head");
    eng::Object* hand = child(spine, "Hand");
    // Attached last on purpose of the search below: going down the Hips branch first would meet
    // the deeper Head before this one.
    eng::Object* nearHead = child(root, "Head");
    EXPECT_EQ(root->transform().Find("Hips/Spine/Hand"), &hand->transform());
    // Hand lies under Spine, and a path may not skip that level.
    EXPECT_EQ(root->transform().Find("Hips/Hand"), nullptr);
    EXPECT_EQ(root->transform().FindDescendant("Hand"), &hand->transform());
    EXPECT_EQ(root->transform().FindDescendant("Head"), &nearHead->transform());
    // Started from Hips, the near Head is outside the subtree, so the deeper one is found.
    EXPECT_EQ(hips->transform().FindDescendant("Head"), &deepHead->transform());
    EXPECT_EQ(root->transform().FindDescendant("Root"), nullptr);  // not itself
    EXPECT_EQ(root->transform().FindDescendant("Tail"), nullptr);
}

// Notes the engine that is current when it is destroyed.
class NotesCurrentAtTheEnd : public eng::Behaviour {
    SR_COMPONENT_NAMED(NotesCurrentAtTheEnd, eng::Behaviour, "LifecycleNotesCurrent")
public:
    // Points at a variable of the test. It must be set before the object is destroyed, since
    // OnDestroy writes through it without a check, and the variable must outlive the engine.
    eng::Engine** seen = nullptr;
    void OnDestroy() override { *seen = eng::Engine::Current(); }
};

// Engines ended out of the order they were made in leave the current one
// right: ending the first of two left the second pointing at it, and the
// current engine a freed one. An engine's objects get their last moments
// with their own engine current.
TEST(Engines, EndedOutOfOrderLeaveTheCurrentOneRight) {
    // Whatever is current beforehand, possibly nothing, must be current again once both engines
    // have ended.
    eng::Engine* const before = eng::Engine::Current();
    auto a = std::make_unique<eng::Engine>();
    eng::Engine* seenAtTheEnd = nullptr;
    // Setting the pointer after AddComponent is early enough, as only OnDestroy uses it.
    a->CreateObject("Last")->AddComponent<NotesCurrentAtTheEnd>()->seen = &seenAtTheEnd;
    auto b = std::make_unique<eng::Engine>();
    EXPECT_EQ(eng::Engine::Current(), b.get());
    // Kept because a is empty after its reset. The address is only compared afterwards, not
    // followed.
    eng::Engine* const first = a.get();
    // Ends the older engine while the newer one is current. The current engine has to change to
    // this one for its objects' last moments, then back to b.
    a.reset();
    EXPECT_EQ(seenAtTheEnd, first) << "its own objects end with it current";
    EXPECT_EQ(eng::Engine::Current(), b.get());
    b.reset();
    EXPECT_EQ(eng::Engine::Current(), before);
}

}  // namespace
