// Lookups by type see only active objects: the scene-placed singletons, the
// application-wide ones and the event bus all skip a switched-off copy, and a
// switched-off duplicate is no reason to warn.
#include <any>
#include <string>
#include <vector>

#include "Fixture.h"
#include "framework/events/EventManager.h"
#include "framework/singletons/SingletonInstance.h"
#include "framework/singletons/SingletonMB.h"

using Velta::Settings::Events;
using Velta::Tech::EventManager;

namespace {

// Builds small scenes from named objects, some of them switched off, and then checks what a lookup
// by type returns. For the singleton tests, LoadSceneOf loads the scene and empties the log, so
// later warning counts cover the lookup and not the loading. The two singleton types differ when
// nothing active is found: LookupPlaced yields null, while LookupKept is created on a new object.
// The bus test goes through LookupListener, which subscribes when enabled and counts the events it
// hears in g_Heard.
class LookupPlaced final : public Velta::Tech::SingletonMB<LookupPlaced> {
    SR_COMPONENT(LookupPlaced, eng::Behaviour)
};

class LookupKept final : public SingletonInstance<LookupKept> {
    SR_COMPONENT(LookupKept, eng::Behaviour)
};

int g_Heard = 0;

class LookupListener final : public eng::Behaviour {
    SR_COMPONENT(LookupListener, eng::Behaviour)
public:
    void Hear(const std::any&) { ++g_Heard; }

protected:
    // Subscribing happens only at the moment of enabling, so a listener enabled while no bus can
    // be found stays unsubscribed until it is enabled again.
    void OnEnable() override { EventManager::StartListening(Events::OnBotDead, eng::Bind<&LookupListener::Hear>(this)); }
    void OnDisable() override { EventManager::StopListening(Events::OnBotDead, eng::Bind<&LookupListener::Hear>(this)); }
};

class InactiveObjectLookupTest : public FrameworkTest {
protected:
    // The counter is global and outlives a single test, so it has to start from zero here.
    InactiveObjectLookupTest() { g_Heard = 0; }
    // One scene whose root objects carry a T each, switched on or off as listed.
    template <class T>
    void LoadSceneOf(const std::vector<std::pair<std::string, bool>>& objects) {
        // The list is captured by copy, so the builder does not depend on the caller's argument,
        // which may be a temporary.
        Scenes({{"Scene", [this, objects](eng::Scene& s) {
                     for (const auto& [name, active] : objects) {
                         eng::Object* o = engine.CreateObjectIn(s, name);
                         // Switched before the component is added, so a T listed as off is never
                         // attached to an active object.
                         o->SetActive(active);
                         o->AddComponent<T>();
                     }
                 }}});
        // A failed ASSERT leaves only this helper; the calling test still runs on.
        ASSERT_TRUE(engine.LoadSceneNow(0));
        log.Clear();
    }
};

TEST_F(InactiveObjectLookupTest, ScenePlacedLookupTakesTheFirstActiveObjectAndWarnsOnlyAboutActiveDuplicates) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> objects;
        const char* found;  // null: none
        size_t warnings;
    };
    const Case cases[] = {
        {"an inactive object first is passed over", {{"Off", false}, {"On", true}}, "On", 0},
        {"an inactive duplicate is no duplicate", {{"On", true}, {"Off", false}}, "On", 0},
        {"two active ones warn even beside an inactive one", {{"Off", false}, {"A", true}, {"B", true}}, "A", 1},
        {"only an inactive one is none, and nothing is made", {{"Off", false}}, nullptr, 0},
    };
    for (const Case& c : cases) {
        LoadSceneOf<LookupPlaced>(c.objects);
        LookupPlaced* found = LookupPlaced::Instance();
        if (c.found) {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(found->name(), c.found) << c.name;
        } else {
            EXPECT_EQ(found, nullptr) << c.name;
            // A lookup that made an object would raise the count from 1 to 2.
            EXPECT_EQ(engine.activeScene().roots().size(), c.objects.size()) << c.name;
        }
        EXPECT_EQ(log.Count(eng::LogLevel::Warning), c.warnings) << c.name;
        if (c.warnings) {
            EXPECT_TRUE(log.Contains("There is more than one manager of this type in this scene : LookupPlaced"))
                << c.name;
        }
    }
}

TEST_F(InactiveObjectLookupTest, AnApplicationSingletonWithOnlyAnInactiveCopyInTheSceneIsMadeAfresh) {
    LoadSceneOf<LookupKept>({{"SwitchedOff", false}});
    LookupKept* k = LookupKept::Instance();
    ASSERT_NE(k, nullptr);
    // The name is that of the type, not "SwitchedOff", which proves that the scene's copy was not
    // the one returned.
    EXPECT_EQ(k->gameObject().name(), "LookupKept");
    EXPECT_TRUE(k->gameObject().activeInHierarchy());

    // The switched-off copy, once it wakes, finds the registered one and goes.
    for (eng::Object* root : engine.activeScene().roots())
        if (root->name() == "SwitchedOff") root->SetActive(true);
    // The duplicate's removal is checked only after a frame has run.
    Frames(1);
    std::vector<LookupKept*> all;
    engine.FindObjectsOfType(all, true);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front(), k);
}

TEST_F(InactiveObjectLookupTest, ABusOnAnInactiveObjectIsNotFoundUntilItIsSwitchedOn) {
    Scenes({{"Scene", [this](eng::Scene& s) {
                 eng::Object* bus = engine.CreateObjectIn(s, "Bus");
                 bus->SetActive(false);
                 bus->AddComponent<EventManager>();
             }}});
    ASSERT_TRUE(engine.LoadSceneNow(0));
    EXPECT_EQ(EventManager::Instance(), nullptr);
    // Enabling calls StartListening while the lookup still yields null, so nothing is remembered
    // for a bus that appears later.
    LookupListener* early = Add<LookupListener>("Early");  // subscribes to no bus
    EventManager::TriggerEvent(Events::OnBotDead);
    EXPECT_EQ(g_Heard, 0);

    // Taking the front root relies on the bus having been created first, while the scene was
    // built.
    engine.activeScene().roots().front()->SetActive(true);
    EventManager* bus = EventManager::Instance();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->ListenerCount(Events::OnBotDead), 0u) << "the early subscription went nowhere";
    // Switching off and on runs OnEnable a second time, now with a bus to be found. The OnDisable
    // in between stops a subscription that was never made, which must do no harm.
    early->SetEnabled(false);
    early->SetEnabled(true);
    EventManager::TriggerEvent(Events::OnBotDead);
    // Exactly 1: the event sent before the bus was active is not delivered late, and the listener
    // is registered once.
    EXPECT_EQ(g_Heard, 1);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0u);
}

}  // namespace
