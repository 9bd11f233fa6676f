// The singleton bases: scene-placed lookups that warn about duplicates and
// never create, and application-wide instances that are created on demand,
// survive loads and whose later copies destroy themselves.
#include <string>
#include <vector>

#include "Fixture.h"
#include "framework/palettes/PaletteManager.h"
#include "framework/singletons/SerializedSingletonMB.h"
#include "framework/singletons/SingletonInstance.h"
#include "framework/singletons/SingletonMB.h"

using Velta::Tech::PaletteManager;

namespace {

// Points at the running test's trace, so that components, which have no link to the fixture, can
// write to it. It is null outside a test.
std::vector<std::string>* g_Trace = nullptr;
// Drops the text when no trace is set, so a component destroyed outside a test's lifetime does no
// harm.
void Note(std::string s) {
    if (g_Trace) g_Trace->push_back(std::move(s));
}

// Leaves a line naming its object when it is destroyed, which lets a test see that the base class
// passed the destruction on to the hook.
class Placed final : public Velta::Tech::SingletonMB<Placed> {
    SR_COMPONENT(Placed, eng::Behaviour)
protected:
    void OnDestroySpecific() override { Note(name() + ".OnDestroySpecific"); }
};

// Used by the quitting test alone: the quitting flag is the process's, set
// once and never cleared (the application quits once), so no other test may
// quit with one of these in its scene first.
class QuitNoted final : public Velta::Tech::SingletonMB<QuitNoted> {
    SR_COMPONENT(QuitNoted, eng::Behaviour)
};

class SerializedPlaced final : public Velta::Tech::SerializedSingletonMB<SerializedPlaced> {
    SR_COMPONENT(SerializedPlaced, eng::Behaviour)
protected:
    void OnDestroySpecific() override { Note(name() + ".OnDestroySpecific"); }
};

// The application-wide kind under test. Each one records in its Awake whether it became the
// instance or is a surplus copy.
class Kept final : public SingletonInstance<Kept> {
    SR_COMPONENT(Kept, eng::Behaviour)
public:
    // Tells apart instances built by a scene, which sets it, from one created on demand, which
    // keeps 0.
    int32_t setting = 0;
    void VisitFields(eng::FieldVisitor& v) override { v("setting", setting); }

protected:
    void Awake() override {
        // The base goes first because the line after it reports the outcome of registration. A
        // copy can still read its object's name here, so it has not been torn down yet at this
        // point.
        SingletonInstance<Kept>::Awake();
        Note(gameObject().name() + (IsRegisteredInstance() ? ".registered" : ".copy"));
    }
};

// Asks for the manager when created.
class Asker final : public eng::Behaviour {
    SR_COMPONENT_NAMED(Asker, eng::Behaviour, "SingletonTestAsker")
protected:
    // Uses the result without a null check, relying on the lookup to create an instance when none
    // is found.
    void Awake() override { Note(std::string("asked ") + Kept::Instance()->gameObject().name()); }
};

using Trace = std::vector<std::string>;

class SingletonTest : public FrameworkTest {
protected:
    SingletonTest() { g_Trace = &trace; }
    // Runs before the trace member and the base fixture are destroyed. Anything noted during the
    // rest of the teardown is therefore dropped instead of being written to a dead vector.
    ~SingletonTest() override { g_Trace = nullptr; }
    template <class T>
    static size_t Live(eng::Engine& e) {
        std::vector<T*> all;
        e.FindObjectsOfType(all, true);
        return all.size();
    }
    Trace trace;
};

TEST_F(SingletonTest, TwoPaletteManagersWarnOnceNamingTheTypeAndTheFirstIsKept) {
    PaletteManager* first = Add<PaletteManager>("PalettesA");
    Add<PaletteManager>("PalettesB");
    // Cleared after both managers exist, so the single warning counted below must come from the
    // lookups and not from adding the components.
    log.Clear();
    // The first lookup finds both managers, warns and keeps one. The two repeats must give the
    // same object without warning again.
    EXPECT_EQ(PaletteManager::Instance(), first);
    EXPECT_EQ(PaletteManager::Instance(), first);
    EXPECT_EQ(PaletteManager::Instance(), first);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 1u);
    EXPECT_TRUE(log.Contains("There is more than one manager of this type in this scene : PaletteManager"));
}

// The same rules hold for both scene-placed bases.
template <class T>
void CheckScenePlacedLookup(eng::Engine& engine, eng::LogCapture& log, Trace& trace) {
    EXPECT_EQ(T::Instance(), nullptr) << "never created";
    EXPECT_EQ(log.Entries().size(), 0u) << "absent is not an error";
    // An empty scene after a failed lookup shows that no object was made behind the caller's back.
    // This check needs the scene, the log and the trace to be empty when the function is called.
    EXPECT_EQ(engine.activeScene().roots().size(), 0u);

    T* a = engine.CreateObject("A")->template AddComponent<T>();
    // The lookup above returned null, so finding the object now shows that a miss is not
    // remembered.
    EXPECT_EQ(T::Instance(), a);
    T::SetActive(false);
    EXPECT_FALSE(a->gameObject().activeSelf());
    a->gameObject().SetActive(true);

    // Once the instance is gone the next lookup searches again.
    eng::Destroy(&a->gameObject());
    // Destruction is carried out by the step, not by the request, so the hook's trace line and the
    // empty lookup can only be checked after it.
    engine.Step(0.1f);
    EXPECT_EQ(trace, (Trace{"A.OnDestroySpecific"}));
    EXPECT_EQ(T::Instance(), nullptr);
    T* b = engine.CreateObject("B")->template AddComponent<T>();
    EXPECT_EQ(T::Instance(), b);
    // This acts on whichever object the lookup has cached, now B.
    T::SetActive(false);
    EXPECT_EQ(T::Instance(), b) << "the cached instance is kept while it lives, active or not";
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0u);
}

TEST_F(SingletonTest, ScenePlacedLookupsFindNeverCreateAndSearchAgainOnceTheInstanceIsGone) {
    CheckScenePlacedLookup<Placed>(engine, log, trace);
}

TEST_F(SingletonTest, QuittingTheApplicationIsNotedAndLookupsStillWork) {
    if (QuitNoted::isQuitting()) GTEST_SKIP() << "this process has already quit once (a repeated run)";
    QuitNoted* p = Add<QuitNoted>("QuitNoted");
    // Sets a flag that stays set for the whole process, which is why the test has a singleton type
    // of its own and skips itself on a repeated run.
    engine.ApplicationQuit();
    EXPECT_TRUE(QuitNoted::isQuitting());
    EXPECT_EQ(QuitNoted::Instance(), p);
}

TEST_F(SingletonTest, TheSerializedBaseLooksUpTheSameWay) {
    // A separate component type has its own cached instance, so nothing found for the other base
    // can leak into this run.
    CheckScenePlacedLookup<SerializedPlaced>(engine, log, trace);
}

TEST_F(SingletonTest, AfterASceneLoadTheScenePlacedLookupFindsTheNewScenesObject) {
    Scenes({{"One", [&](eng::Scene& s) { Add<Placed>(s, "InOne"); }},
            {"Two", [&](eng::Scene& s) { Add<Placed>(s, "InTwo"); }},
            {"None", [](eng::Scene&) {}}});
    ASSERT_TRUE(engine.LoadSceneNow(0));
    EXPECT_EQ(Placed::Instance()->name(), "InOne");
    // The instance cached from the first scene is gone after this load. Returning it would give
    // "InOne" or a dead object, so the lookup has to notice and search again.
    ASSERT_TRUE(engine.LoadSceneNow(1));
    EXPECT_EQ(Placed::Instance()->name(), "InTwo");
    // A scene without the component must give null, not the object of the scene before.
    ASSERT_TRUE(engine.LoadSceneNow(2));
    EXPECT_EQ(Placed::Instance(), nullptr);
}

TEST_F(SingletonTest, AnApplicationSingletonIsCreatedWhenAbsentAndSurvivesTheNextLoad) {
    Scenes({{"One", [](eng::Scene&) {}}, {"Two", [](eng::Scene&) {}}});
    ASSERT_TRUE(engine.LoadSceneNow(0));
    // Neither scene holds a manager, so this lookup builds an object named after the type. Its
    // Awake has already run when the call returns, as the trace shows.
    Kept* k = Kept::Instance();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->gameObject().name(), "Kept");
    EXPECT_EQ(k->setting, 0) << "a created instance has only its defaults";
    EXPECT_EQ(trace, Trace{"Kept.registered"});
    // The reference turns false if the object is destroyed, so it can be tested after the load,
    // when a raw pointer might dangle.
    eng::Ref<Kept> ref(k);
    ASSERT_TRUE(engine.LoadSceneNow(1));
    EXPECT_TRUE(ref);
    EXPECT_EQ(Kept::Instance(), ref.Get());
    EXPECT_EQ(Live<Kept>(engine), 1u);
}

TEST_F(SingletonTest, ReloadingASceneWithTheManagerKeepsOnlyTheFirstOne) {
    // Numbers the builds, so both the name and the setting tell which load an instance came from.
    int built = 0;
    Scenes({{"Level", [&](eng::Scene& s) {
                 Kept* k = Add<Kept>(s, "Kept-" + std::to_string(++built));
                 k->setting = built;
             }}});
    ASSERT_TRUE(engine.LoadSceneNow(0));
    ASSERT_TRUE(engine.LoadSceneNow(0));
    ASSERT_TRUE(engine.LoadSceneNow(0));
    // Gives the surplus copies time to finish destroying themselves before they are counted.
    Frames(2);
    EXPECT_EQ(Live<Kept>(engine), 1u);
    ASSERT_NE(Kept::Instance(), nullptr);
    EXPECT_EQ(Kept::Instance()->gameObject().name(), "Kept-1");
    EXPECT_EQ(Kept::Instance()->setting, 1) << "the later scenes' settings are never used";
    // All three ran their Awake, so the later copies did exist for a while and then gave way to
    // the first.
    EXPECT_EQ(trace, (Trace{"Kept-1.registered", "Kept-2.copy", "Kept-3.copy"}));
}

TEST_F(SingletonTest, ALookupBeforeTheScenesManagerWasCreatedTakesThatManagerNotACopy) {
    // Another behaviour of the same batch asks for the manager in its Awake,
    // before the manager's own Awake has run.
    Scenes({{"Level", [&](eng::Scene& s) {
                 // Added first so that its Awake runs first. With the order swapped, the manager
                 // would already be registered and the early lookup would go untested.
                 Add<Asker>(s, "Asker");
                 Add<Kept>(s, "Manager");
             }}});
    ASSERT_TRUE(engine.LoadSceneNow(0));
    Frames(1);
    // The lookup found the scene's own object, not a new one called "Kept". The manager's later
    // Awake then recognises itself as the instance, where a wrong order would have noted it as a
    // copy.
    EXPECT_EQ(trace, (Trace{"asked Manager", "Manager.registered"}));
    EXPECT_EQ(Live<Kept>(engine), 1u);
}

}  // namespace
