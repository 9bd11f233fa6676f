// The event bus and the call lists it feeds: subscription identity across
// enable/disable, lazy lookup per scene, forwarding of names, payload checks.
#include <any>
#include <string>
#include <vector>

#include "Fixture.h"
#include "framework/events/EventManager.h"
#include "framework/events/Payload.h"
#include "presentation/ActionBehaviours.h"
#include "presentation/EventCallManager.h"
#include "presentation/PresentationTypes.h"

using Velta::Settings::Events;
using Velta::Tech::EventManager;

namespace {

// Points at the running fixture's trace and is null otherwise, when Note drops its text. The
// fixture clears it in its destructor because the trace dies before the engine, which is a member
// of the base class: a behaviour called while the engine shuts down must not write into a dead
// vector.
std::vector<std::string>* g_Trace = nullptr;

void Note(std::string s) {
    if (g_Trace) g_Trace->push_back(std::move(s));
}

// Listens to OnGameOver while enabled, reading the payload as a boolean.
class GameOverListener final : public eng::Behaviour {
    SR_COMPONENT(GameOverListener, eng::Behaviour)
public:
    void OnGameOver(const std::any& data) {
        // Gives null when the payload is not a bool, and an empty payload counts as that. The
        // complaint, which starts with the listener name passed here, is already logged by then,
        // so the caller only has to return.
        const bool* success = Velta::Tech::PayloadAs<bool>(data, Events::OnGameOver, "GameOverListener");
        if (!success) return;
        Note(name() + (*success ? ".won" : ".lost"));
    }

protected:
    void OnEnable() override {
        // Enable and disable each build their own binding instead of keeping one. Removal
        // therefore works only because two bindings of the same method and object count as equal;
        // without that, every enable would add one more subscription.
        EventManager::StartListening(Events::OnGameOver, eng::Bind<&GameOverListener::OnGameOver>(this));
    }
    void OnDisable() override {
        EventManager::StopListening(Events::OnGameOver, eng::Bind<&GameOverListener::OnGameOver>(this));
    }
};

// A call-list target that writes what it was called with.
class Recorder final : public eng::Behaviour {
    SR_COMPONENT(Recorder, eng::Behaviour)
public:
    void Mark(std::string text) { Note("call:" + text); }
    void Place(eng::Vector3 p, eng::Quaternion q, bool flag, int32_t n) {
        Note("place:" + std::to_string(p.x) + "," + std::to_string(q.w) + "," + (flag ? "1" : "0") + "," +
             std::to_string(n));
    }
    // Raises a second event from inside a call list, to show how nested raises are ordered. The
    // argument is ignored, but an entry still has to pass one Int to match the signature.
    void Raise(int32_t) { EventManager::TriggerEvent(Events::OnBotDead); }

private:
    // Only the names added here can be reached from a call entry. A method left out, such as
    // OnEnable, is refused even though the behaviour has it.
    static void ExposeOps(eng::OpTable<Recorder>& ops) {
        ops.Add<&Recorder::Mark>("Mark");
        ops.Add<&Recorder::Place>("Place");
        ops.Add<&Recorder::Raise>("Raise");
    }
};

CallArgument Text(std::string s) {
    CallArgument a;
    a.mKind = CallArgument::Kind::Text;
    a.mText = std::move(s);
    return a;
}

// Builds one call-list row. The component defaults to Recorder; passing an empty string instead
// leaves it to the entry to find a behaviour that exposes the operation.
CallEntry Entry(std::string eventName, eng::Object* target, std::string op, std::vector<CallArgument> args,
                std::string component = "Recorder") {
    CallEntry e;
    e.mEventName = std::move(eventName);
    e.mTarget = target;
    e.mComponent = std::move(component);
    e.mOperation = std::move(op);
    e.mArguments = std::move(args);
    return e;
}

class EventBusTest : public FrameworkTest {
protected:
    EventBusTest() {
        g_Trace = &trace;
        // Must come after the base constructor, which resets the name sink to null. In the
        // opposite order no event would reach a call list.
        RegisterPresentationTypes();  // installs the forwarding to call lists
        (void)Recorder::StaticType();
    }
    ~EventBusTest() override { g_Trace = nullptr; }
    std::vector<std::string> trace;
};

TEST_F(EventBusTest, SubscriberEnabledDisabledAndEnabledAgainHearsEachEventOnce) {
    Add<EventManager>("Bus");
    GameOverListener* l = Add<GameOverListener>("Flow");
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    // The raise that follows goes unheard, so four raises leave three trace entries. The later
    // SetActive pair takes the other route to OnDisable and OnEnable, through the object instead
    // of the component.
    l->SetEnabled(false);
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    l->SetEnabled(true);
    EventManager::TriggerEvent(Events::OnGameOver, std::any(false));
    l->gameObject().SetActive(false);
    l->gameObject().SetActive(true);
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EXPECT_EQ(trace, (std::vector<std::string>{"Flow.won", "Flow.lost", "Flow.won"}));
    // The trace alone could hide a stale entry that is never called; the count shows that two
    // re-subscriptions left exactly one.
    EXPECT_EQ(EventManager::Instance()->ListenerCount(Events::OnGameOver), 1u);
}

TEST_F(EventBusTest, UnsubscribingFromAnEventThatNeverHadASubscriberDoesNothing) {
    Add<EventManager>("Bus");
    GameOverListener* l = Add<GameOverListener>("Flow");
    // The listener is bound to OnGameOver, not to this event. The call must neither create an
    // entry for OnBombExploded nor touch the existing subscription.
    EventManager::StopListening(Events::OnBombExploded, eng::Bind<&GameOverListener::OnGameOver>(l));
    EXPECT_EQ(EventManager::Instance()->ListenerCount(Events::OnBombExploded), 0u);
    EXPECT_EQ(EventManager::Instance()->ListenerCount(Events::OnGameOver), 1u);
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EXPECT_EQ(trace, std::vector<std::string>{"Flow.won"});
    // This scene has no call list manager, so the raise logs that one error. Comparing the two
    // counts allows it while failing on any different error.
    EXPECT_EQ(Errors(), log.CountContaining("There needs to be one active EventManger")) << "no other complaint";
}

TEST_F(EventBusTest, SubscribersRunInOrderThenTheCallListsOfThatExactName) {
    Add<EventManager>("Bus");
    eng::Object* target = engine.CreateObject("Target");
    target->AddComponent<Recorder>();
    // Entries are registered when the manager is enabled: fill them while inactive.
    eng::Object* calls = engine.CreateObject("Calls");
    calls->SetActive(false);
    auto* ecm = calls->AddComponent<EventCallManager>();
    // Two rows share a name, one belongs to another event and one differs only in case. Only the
    // two exact matches may run, in list order.
    ecm->events.List = {Entry("OnGameOver", target, "Mark", {Text("first")}),
                        Entry("OnBotDead", target, "Mark", {Text("bot")}),
                        Entry("ongameover", target, "Mark", {Text("wrong case")}),
                        Entry("OnGameOver", target, "Mark", {Text("second")})};
    calls->SetActive(true);
    // The listeners subscribe after the call lists were registered and still run first, so the
    // order is subscribers before lists, not order of registration.
    Add<GameOverListener>("A");
    Add<GameOverListener>("B");

    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EXPECT_EQ(trace, (std::vector<std::string>{"A.won", "B.won", "call:first", "call:second"}));
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(EventBusTest, ACallListManagerEnabledTwiceRunsEveryEntryTwice) {
    Add<EventManager>("Bus");
    eng::Object* target = engine.CreateObject("Target");
    target->AddComponent<Recorder>();
    eng::Object* calls = engine.CreateObject("Calls");
    calls->SetActive(false);
    calls->AddComponent<EventCallManager>()->events.List = {Entry("OnBotDead", target, "Mark", {Text("x")})};
    calls->SetActive(true);
    calls->SetActive(false);
    // Activating again registers the row a second time, and deactivating in between does not take
    // the first registration away, so a single raise calls it twice.
    calls->SetActive(true);
    EventManager::TriggerEvent(Events::OnBotDead);
    EXPECT_EQ(trace, (std::vector<std::string>{"call:x", "call:x"}));
}

TEST_F(EventBusTest, WithoutACallListManagerSubscribersRunAndEachRaiseLogsOnce) {
    Add<EventManager>("Bus");
    Add<GameOverListener>("Flow");
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EventManager::TriggerEvent(Events::OnGameOver, std::any(false));
    EXPECT_EQ(trace, (std::vector<std::string>{"Flow.won", "Flow.lost"}));
    // Two raises give two messages: the failed lookup is reported on each raise, not just on the
    // first.
    EXPECT_EQ(log.CountContaining("There needs to be one active EventManger script on a GameObject in your scene."), 2u);
}

TEST_F(EventBusTest, WithoutABusNothingIsCalledAndNothingLogged) {
    GameOverListener* l = Add<GameOverListener>("Flow");
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EventManager::StopListening(Events::OnBombExploded, eng::Bind<&GameOverListener::OnGameOver>(l));
    EXPECT_EQ(EventManager::Instance(), nullptr);
    EXPECT_TRUE(trace.empty());
    // Covers the listener's own subscription too: with no bus, StartListening, TriggerEvent and
    // StopListening all stay silent.
    EXPECT_EQ(log.Entries().size(), 0u);
}

TEST_F(EventBusTest, AfterAReloadTheNewScenesBusStartsEmpty) {
    Scenes({{"Level", [&](eng::Scene& s) {
                 Add<EventManager>(s, "Bus");
                 Add<GameOverListener>(s, "Flow");
             }},
            {"Empty", [&](eng::Scene& s) { Add<EventManager>(s, "Bus"); }}});
    ASSERT_TRUE(engine.LoadSceneNow(0));
    // A Ref turns false once its object is destroyed, so it can still be tested after the next
    // load, when a raw pointer would dangle.
    eng::Ref<EventManager> first(EventManager::Instance());
    ASSERT_TRUE(first);
    ASSERT_TRUE(engine.LoadSceneNow(1));
    EventManager* second = EventManager::Instance();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first);
    EXPECT_EQ(second->ListenerCount(Events::OnGameOver), 0u);
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    EXPECT_TRUE(trace.empty());
}

TEST_F(EventBusTest, APayloadOfTheWrongTypeIsLoggedAndIgnored) {
    Add<EventManager>("Bus");
    Add<GameOverListener>("Flow");
    EventManager::TriggerEvent(Events::OnGameOver, std::any(std::string("yes")));
    // A raise without a payload is handled like one of the wrong type, which makes two messages in
    // all.
    EventManager::TriggerEvent(Events::OnGameOver);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(log.CountContaining("GameOverListener: payload of OnGameOver"), 2u);
}

TEST_F(EventBusTest, EveryEventForwardsItsMemberNameAndKeepsItsNumber) {
    struct Case {
        Events event;
        int32_t number;
        const char* name;
    };
    const Case cases[] = {
        {Events::OnBombExploded, 0, "OnBombExploded"},          {Events::OnBotDead, 1, "OnBotDead"},
        {Events::OnPlayerFlyingStart, 2, "OnPlayerFlyingStart"}, {Events::OnPlayerFlyingEnd, 3, "OnPlayerFlyingEnd"},
        {Events::OnInteractablePicked, 4, "OnInteractablePicked"}, {Events::OnGameOver, 5, "OnGameOver"},
    };
    // Static so that the lambda below can reach it without a capture. It outlives the test, hence
    // the clear before use when the test is repeated in one process.
    static std::vector<std::string> heard;
    heard.clear();
    // Replaces the sink that the fixture installed, so names arrive here instead of at the call
    // lists and no missing manager is reported. The base destructor resets it.
    EventManager::SetEventNameSink([](std::string_view n) { heard.emplace_back(n); });
    Add<EventManager>("Bus");
    for (const Case& c : cases) {
        EventManager::TriggerEvent(c.event);
        // Stops the test before back() is called on an empty vector.
        ASSERT_FALSE(heard.empty()) << c.name;
        EXPECT_EQ(heard.back(), c.name) << c.name;
        EXPECT_EQ(static_cast<int32_t>(c.event), c.number) << c.name;
    }
    // Looking at the last name would miss an event forwarded twice; the total shows one name per
    // raise.
    EXPECT_EQ(heard.size(), std::size(cases));
}

TEST_F(EventBusTest, CallEntriesPassTypedArgumentsAndRefuseWhatIsNotExposed) {
    Add<EventManager>("Bus");
    eng::Object* target = engine.CreateObject("Target");
    target->AddComponent<Recorder>();
    CallArgument v, q, b, n;
    v.mKind = CallArgument::Kind::Vector3;
    v.mVector3 = {1.5f, 0, 0};
    // The quaternion keeps its default value, whose w prints as 1.000000 in the last check.
    q.mKind = CallArgument::Kind::Quaternion;
    b.mKind = CallArgument::Kind::Bool;
    b.mBool = true;
    n.mKind = CallArgument::Kind::Int;
    n.mInt = 7;
    struct Case {
        const char* name;
        CallEntry entry;
        bool called;
        const char* logged;
    };
    // Entries are executed directly, so the event name E is never looked up. The wrong-type row
    // passes four Ints to match Place's argument count, leaving the types as the only mismatch.
    const Case cases[] = {
        {"typed arguments in order", Entry("E", target, "Place", {v, q, b, n}), true, nullptr},
        {"empty component finds the exposing behaviour", Entry("E", target, "Mark", {Text("t")}, ""), true, nullptr},
        {"an operation that is not exposed", Entry("E", target, "OnEnable", {}), false, "no exposed operation"},
        {"an unknown component type", Entry("E", target, "Mark", {Text("t")}, "Nope"), false, "unknown component type"},
        {"arguments of the wrong type", Entry("E", target, "Place", {n, n, n, n}), false, "wrong type"},
        {"a missing target", Entry("E", nullptr, "Mark", {Text("t")}), false, "has no target"},
    };
    for (const Case& c : cases) {
        // Both are emptied for each row, otherwise a message or call from an earlier row could
        // satisfy this one.
        trace.clear();
        log.Clear();
        EXPECT_EQ(c.entry.Execute(), c.called) << c.name;
        EXPECT_EQ(trace.size(), c.called ? 1u : 0u) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.name;
        }
    }
    trace.clear();
    // The loop only counts calls, so this one checks the values. Floats go through std::to_string,
    // which prints six decimals: 1.5 becomes 1.500000, the true flag 1 and the Int 7.
    ASSERT_TRUE(Entry("E", target, "Place", {v, q, b, n}).Execute());
    EXPECT_EQ(trace.front(), "place:1.500000,1.000000,1,7");
}

TEST_F(EventBusTest, ACallThatRaisesAnotherEventRunsItInsideTheFirst) {
    Add<EventManager>("Bus");
    eng::Object* target = engine.CreateObject("Target");
    target->AddComponent<Recorder>();
    CallArgument zero;
    zero.mKind = CallArgument::Kind::Int;
    eng::Object* calls = engine.CreateObject("Calls");
    calls->SetActive(false);
    calls->AddComponent<EventCallManager>()->events.List = {Entry("OnGameOver", target, "Raise", {zero}),
                                                            Entry("OnBotDead", target, "Mark", {Text("bot")}),
                                                            Entry("OnGameOver", target, "Mark", {Text("after")})};
    calls->SetActive(true);
    EventManager::TriggerEvent(Events::OnGameOver, std::any(true));
    // Raise runs the whole OnBotDead list before it returns, so bot comes before after. If nested
    // events were queued, the order would be reversed.
    EXPECT_EQ(trace, (std::vector<std::string>{"call:bot", "call:after"}));
}

TEST_F(EventBusTest, ActionBehavioursSwitchObjectsAndLogThroughCallLists) {
    Add<EventManager>("Bus");
    eng::Object* actions = engine.CreateObject("Actions");
    actions->AddComponent<EnableDisableBatch>();
    actions->AddComponent<Logger>();
    eng::Object* a = engine.CreateObject("A");
    eng::Object* b = engine.CreateObject("B");
    CallArgument objs;
    objs.mKind = CallArgument::Kind::Objects;
    objs.mObjects = {eng::Ref<eng::Object>(a), eng::Ref<eng::Object>(b)};
    eng::Object* calls = engine.CreateObject("Calls");
    calls->SetActive(false);
    // The target carries two behaviours, so each row names its component. The calls object is not
    // in the batch, so disabling A and B leaves the lists working for the second event.
    calls->AddComponent<EventCallManager>()->events.List = {
        Entry("OnPlayerFlyingStart", actions, "disableBatch", {objs}, "EnableDisableBatch"),
        Entry("OnPlayerFlyingStart", actions, "log", {Text("flying")}, "Logger"),
        Entry("OnPlayerFlyingEnd", actions, "enableBatch", {objs}, "EnableDisableBatch")};
    calls->SetActive(true);
    EventManager::TriggerEvent(Events::OnPlayerFlyingStart);
    EXPECT_FALSE(a->activeSelf());
    EXPECT_FALSE(b->activeSelf());
    EXPECT_TRUE(log.Contains("flying"));
    EventManager::TriggerEvent(Events::OnPlayerFlyingEnd);
    EXPECT_TRUE(a->activeSelf());
    EXPECT_TRUE(b->activeSelf());
    // The Logger's text is in the log but does not count as an error, and every row found its
    // target, component and operation.
    EXPECT_EQ(Errors(), 0u);
}

}  // namespace
