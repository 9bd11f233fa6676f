// Moments that change the hierarchy while the engine is changing it: an
// object's children destroyed, deactivated or unloaded run game code, and
// that code may make, move, activate or destroy objects. Whatever it does, no
// object keeps a freed parent or child, no component wakes again after its
// OnDestroy, and every awake component gets its OnDestroy. (The tests run
// under AddressSanitizer, where the faults these guard against are reads of
// freed memory.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace {

std::vector<std::string> g_Trace;

class Hook : public eng::Behaviour {
    SR_COMPONENT_NAMED(Hook, eng::Behaviour, "ReentrantHook")
public:
    std::function<void()> onDisable, onDestroy;
    void Note(const char* m) { g_Trace.push_back(gameObject().name() + "." + m); }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void OnDisable() override {
        Note("OnDisable");
        if (onDisable) std::exchange(onDisable, nullptr)();
    }
    void OnDestroy() override {
        Note("OnDestroy");
        if (onDestroy) std::exchange(onDestroy, nullptr)();
    }
    void Ping() { Note("Ping"); }
    static void ExposeOps(eng::OpTable<Hook>& ops) { ops.Add<&Hook::Ping>("Ping"); }
};

class ReentrantLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        g_Trace.clear();
        eng::Log::SetEcho(false);
    }
    void TearDown() override { eng::Log::SetEcho(true); }
    eng::Object* Make(const char* name, eng::Object* parent = nullptr) {
        eng::Object* o = engine.CreateObject(name, parent ? &parent->transform() : nullptr);
        o->AddComponent<Hook>();
        return o;
    }
    static Hook& HookOf(eng::Object* o) { return *o->GetComponent<Hook>(); }
    eng::Engine engine;
};

TEST_F(ReentrantLifecycle, AnObjectBeingDestroyedTakesNoNewChildAndGivesNoneAway) {
    struct Case {
        const char* what;
        // Arms a moment of P's child C (P is then destroyed); X stands outside.
        std::function<void(eng::Engine&, eng::Object* p, eng::Object* c, eng::Object* x)> arm;
        const char* logged;
        bool makesLate;  // the moment makes an object "Late", which outlives P at the root
    } cases[] = {
        {"a child's OnDestroy makes an object under the parent",
         [](eng::Engine& e, eng::Object* p, eng::Object* c, eng::Object*) {
             HookOf(c).onDestroy = [&e, p] { e.CreateObject("Late", &p->transform())->AddComponent<Hook>(); };
         },
         "which is being destroyed; it is made at the root", true},
        {"a child's OnDisable moves an outside object under the parent",
         [](eng::Engine&, eng::Object* p, eng::Object* c, eng::Object* x) {
             HookOf(c).onDisable = [p, x] { x->transform().SetParent(&p->transform()); };
         },
         "while its new parent \"P\" is being destroyed", false},
        {"a child's OnDestroy moves itself out to the outside object",
         [](eng::Engine&, eng::Object*, eng::Object* c, eng::Object* x) {
             HookOf(c).onDestroy = [c, x] { c->transform().SetParent(&x->transform()); };
         },
         "\"C\" while it is being destroyed", false},
    };
    for (const Case& k : cases) {
        eng::LogCapture log;
        eng::Object* p = Make("P");
        eng::Object* c = Make("C", p);
        eng::Object* x = Make("X");
        const eng::Ref<eng::Object> child(c);
        k.arm(engine, p, c, x);
        eng::Destroy(p);
        engine.Step(1.0f / 60.0f);
        EXPECT_FALSE(child) << k.what;
        EXPECT_TRUE(log.Contains(k.logged)) << k.what;
        // X stands where it stood, with no freed child listed under it.
        ASSERT_NE(x->GetComponent<Hook>(), nullptr) << k.what;
        EXPECT_EQ(x->transform().parent(), nullptr) << k.what;
        EXPECT_EQ(x->transform().childCount(), 0u) << k.what;
        eng::Object* late = engine.Find("Late");
        EXPECT_EQ(late != nullptr, k.makesLate) << k.what;
        if (late) {
            EXPECT_EQ(late->transform().parent(), nullptr) << k.what;
            EXPECT_TRUE(late->GetComponent<Hook>()->IsLive()) << k.what;
            eng::Destroy(late);
        }
        eng::Destroy(x);
        engine.Step(1.0f / 60.0f);
    }
}

TEST_F(ReentrantLifecycle, AComponentIsNotWokenAgainByItsObjectActivatedInItsOnDestroy) {
    eng::Object* o = Make("O");
    engine.Step(1.0f / 60.0f);
    g_Trace.clear();
    HookOf(o).onDestroy = [o] {
        o->SetActive(false);
        o->SetActive(true);
    };
    eng::Destroy(o->GetComponent<Hook>());
    engine.Step(1.0f / 60.0f);
    EXPECT_EQ(g_Trace, (std::vector<std::string>{"O.OnDisable", "O.OnDestroy"}));
    EXPECT_TRUE(o->activeInHierarchy());
}

TEST_F(ReentrantLifecycle, ACallByNameDoesNotReachABehaviourWhoseOnDestroyHasRun) {
    eng::Object* p = Make("P");
    eng::Object* c = Make("C", p);
    engine.Step(1.0f / 60.0f);
    g_Trace.clear();
    // Children go first: the parent's OnDestroy calls the child, already destroyed.
    HookOf(p).onDestroy = [c] { c->SendMessage("Ping", eng::OpArgs{}, false); };
    eng::Destroy(p);
    engine.Step(1.0f / 60.0f);
    EXPECT_EQ(g_Trace, (std::vector<std::string>{"C.OnDisable", "P.OnDisable", "C.OnDestroy", "P.OnDestroy"}));
}

TEST_F(ReentrantLifecycle, ActivatedAgainWhileItsChildrenLeaveTheSubtreeEndsActive) {
    eng::Object* a = Make("A");
    eng::Object* b = Make("B", a);
    eng::Object* c = Make("C", a);
    engine.Step(1.0f / 60.0f);
    g_Trace.clear();
    // The last child leaves first; its OnDisable brings the parent back.
    HookOf(c).onDisable = [a] { a->SetActive(true); };
    a->SetActive(false);
    EXPECT_EQ(g_Trace, (std::vector<std::string>{"C.OnDisable", "C.OnEnable"}));
    for (eng::Object* o : {a, b, c}) {
        EXPECT_TRUE(o->activeInHierarchy()) << o->name();
        EXPECT_TRUE(HookOf(o).IsLive()) << o->name();
    }
}

TEST_F(ReentrantLifecycle, ObjectsMadeByOnDestroyAsTheSceneGoesGetTheirMomentsToo) {
    const std::vector<std::string> whole{"Made.Awake", "Made.OnEnable", "Made.OnDisable", "Made.OnDestroy"};
    auto armed = [](eng::Engine& e) {
        eng::Object* o = e.CreateObject("Maker");
        o->AddComponent<Hook>()->onDestroy = [&e] { e.CreateObject("Made")->AddComponent<Hook>(); };
    };
    auto madeMoments = [] {
        std::vector<std::string> m;
        for (const std::string& t : g_Trace)
            if (t.rfind("Made.", 0) == 0) m.push_back(t);
        return m;
    };
    // A scene load.
    engine.RegisterSceneBuilder("A", [&](eng::Scene&) { armed(engine); });
    engine.RegisterSceneBuilder("B", [](eng::Scene&) {});
    engine.SetBuildList({{"A", ""}, {"B", ""}});
    engine.LoadSceneNow(0);
    engine.LoadSceneNow(1);
    EXPECT_EQ(madeMoments(), whole);
    EXPECT_EQ(engine.Find("Made"), nullptr);
    // The engine's end, from the scene kept across loads: the new object is
    // made in the active scene, which was already emptied.
    g_Trace.clear();
    {
        eng::Engine e;
        eng::Object* keeper = e.CreateObject("Maker");
        keeper->AddComponent<Hook>()->onDestroy = [&e] { e.CreateObject("Made")->AddComponent<Hook>(); };
        e.DontDestroyOnLoad(keeper);
    }
    EXPECT_EQ(madeMoments(), whole);
}

// Each OnDestroy that makes a maker would keep an unload going for ever.
class Ticker : public eng::Behaviour {
    SR_COMPONENT_NAMED(Ticker, eng::Behaviour, "ReentrantTicker")
public:
    void Update() override { ++ticks; }
    int ticks = 0;
};
void MakeAMaker(eng::Engine& e) {
    eng::Object* o = e.CreateObject("Made");
    o->AddComponent<Ticker>();  // in the engine's update list while live
    o->AddComponent<Hook>()->onDestroy = [&e] { MakeAMaker(e); };
}

TEST_F(ReentrantLifecycle, AnUnloadWhoseOnDestroyAlwaysMakesMoreEndsWithAWarning) {
    eng::LogCapture log;
    engine.RegisterSceneBuilder("A", [&](eng::Scene&) { MakeAMaker(engine); });
    engine.RegisterSceneBuilder("B", [](eng::Scene&) {});
    engine.SetBuildList({{"A", ""}, {"B", ""}});
    engine.LoadSceneNow(0);
    engine.LoadSceneNow(1);
    EXPECT_EQ(engine.activeScene().name(), "B");
    EXPECT_EQ(engine.Find("Made"), nullptr);
    EXPECT_TRUE(log.Contains("objects were still being made by the moments of those leaving it"));
    // Every maker that woke was also destroyed with its moments: none is left
    // in an update list to be called after it was freed.
    size_t woke = 0, destroyed = 0;
    for (const std::string& t : g_Trace) {
        woke += t == "Made.Awake";
        destroyed += t == "Made.OnDestroy";
    }
    EXPECT_EQ(woke, destroyed);
    engine.Step(1.0f / 60.0f);
}

}  // namespace
