// Which call lists answer the bus across scene loads and when a scene holds
// more than one call-list manager: the lookup is cached until its manager
// dies, a load finds the new scene's manager, and every manager enabled files
// its entries with the manager that lookup returns.
#include <string>
#include <utility>
#include <vector>

#include "PresentationFixture.h"
#include "framework/events/EventManager.h"
#include "presentation/ActionBehaviours.h"
#include "presentation/EventCallManager.h"

using Velta::Settings::Events;
using Velta::Tech::EventManager;

namespace {

constexpr const char* kNoManager = "There needs to be one active EventManger script on a GameObject in your scene.";

class CallListLifecycleTest : public PresentationTest {
protected:
    // An entry that writes `line` to the log through a Logger on `target`.
    static CallEntry LogEntry(const char* event, eng::Object* target, const char* line) {
        CallEntry e;
        e.mEventName = event;
        e.mTarget = eng::Ref<eng::Object>(target);
        e.mComponent = "Logger";
        e.mOperation = "log";
        CallArgument text;
        text.mKind = CallArgument::Kind::Text;
        text.mText = line;
        e.mArguments = {text};
        return e;
    }
    // A bus, a Logger and a call-list manager whose OnGameOver entry logs `line`.
    void BuildCallScene(eng::Scene& s, const char* line) {
        Add<EventManager>(s, "Bus");
        eng::Object* actions = engine.CreateObjectIn(s, "Actions");
        actions->AddComponent<Logger>();
        Add<EventCallManager>(s, "Calls")->events.List = {LogEntry("OnGameOver", actions, line)};
    }
    // The log's plain messages that are call-list lines, in order.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const auto& e : log.Entries())
            if (e.text.rfind("line:", 0) == 0) out.push_back(e.text);
        return out;
    }
};

TEST_F(CallListLifecycleTest, AfterALoadOnlyTheNewScenesEntriesRunOrTheMissingManagerIsReported) {
    Scenes({{"First", [&](eng::Scene& s) { BuildCallScene(s, "line:first"); }},
            {"Second", [&](eng::Scene& s) { BuildCallScene(s, "line:second"); }},
            {"Bare", [&](eng::Scene& s) { Add<EventManager>(s, "Bus"); }}});
    ASSERT_TRUE(engine.LoadSceneNow(0));
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    ASSERT_EQ(Lines(), std::vector<std::string>{"line:first"});

    // The second scene's manager registers while the first one's is gone, so
    // its entry is filed with itself and the first scene's entry is not heard.
    log.Clear();
    ASSERT_TRUE(engine.LoadSceneNow(1));
    EventCallManager* second = EventCallManager::Instance();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(&second->gameObject(), engine.Find("Calls"));
    EXPECT_EQ(second->EntryCount("OnGameOver"), 1u);
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EXPECT_EQ(Lines(), std::vector<std::string>{"line:second"});
    EXPECT_EQ(Errors(), 0u);

    // A scene without a manager: nothing of the earlier scenes runs, and each
    // raise reports the missing manager once.
    log.Clear();
    ASSERT_TRUE(engine.LoadSceneNow(2));
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EventManager::TriggerEvent(Events::OnBotDead);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(log.CountContaining(kNoManager), 2u);
    EXPECT_EQ(Errors(), 2u);
}

TEST_F(CallListLifecycleTest, EveryManagerOfASceneFilesItsEntriesWithTheOneTheLookupFinds) {
    Add<EventManager>("Bus");
    eng::Object* actions = engine.CreateObject("Actions");
    actions->AddComponent<Logger>();
    const std::pair<const char*, std::vector<CallEntry>> managers[] = {
        {"CallsA", {LogEntry("OnGameOver", actions, "line:a1"), LogEntry("OnBotDead", actions, "line:a-bot")}},
        {"CallsB", {LogEntry("OnGameOver", actions, "line:b1"), LogEntry("OnGameOver", actions, "line:b2")}},
    };
    std::vector<EventCallManager*> made;
    for (const auto& [name, entries] : managers) {
        eng::Object* o = engine.CreateObject(name);
        o->SetActive(false);  // entries are registered when the manager is enabled
        auto* m = o->AddComponent<EventCallManager>();
        m->events.List = entries;
        made.push_back(m);
        o->SetActive(true);
    }
    // The first manager is the one the lookup keeps; the second one's entries
    // join its lists after its own, and the bus runs them all in that order.
    ASSERT_EQ(EventCallManager::Instance(), made[0]);
    EXPECT_EQ(made[0]->EntryCount("OnGameOver"), 3u);
    EXPECT_EQ(made[1]->EntryCount("OnGameOver"), 0u);
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"line:a1", "line:b1", "line:b2"}));

    // TriggerEvent answers from the lookup's lists whichever manager it is called on.
    log.Clear();
    made[1]->TriggerEvent("OnBotDead");
    EXPECT_EQ(Lines(), std::vector<std::string>{"line:a-bot"});
    EXPECT_EQ(Errors(), 0u);
}

}  // namespace
