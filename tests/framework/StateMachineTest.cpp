// The generic state machine: order of exit and enter, the numbers handlers see,
// forwarding, delayed changes and use before Init.
#include <memory>
#include <string>
#include <vector>

#include "Fixture.h"
#include "framework/state/IStateBehaviour.h"

using Velta::Tech::IStateBehaviour;
using Velta::Tech::IStateHandler;

namespace {

// Declared ahead because the handler type needs the name, while the class itself holds pointers to
// handlers.
class Walker;

// Writes "<name>.<moment>(current,previous)" for every call it receives.
class TraceHandler : public IStateHandler<Walker> {
public:
    // The trace is kept by reference and belongs to the walker, so a handler must not be called
    // after its walker is gone.
    TraceHandler(std::string name, std::vector<std::string>& trace) : m_Name(std::move(name)), m_Trace(trace) {}
    void OnStateEnter() override;
    void OnStateExit() override;
    void OnUpdate() override { m_Trace.push_back(m_Name + ".Update"); }
    void OnLateUpdate() override { m_Trace.push_back(m_Name + ".LateUpdate"); }
    void OnFixedUpdate() override { m_Trace.push_back(m_Name + ".FixedUpdate"); }
    // When set, entering changes straight on to this state.
    int32_t chainTo = -1;

private:
    std::string m_Name;
    std::vector<std::string>& m_Trace;
};

// A minimal machine with three traced handlers. It keeps its own shared pointers to them, so tests
// can still reach and compare a handler after the machine has dropped its registration.
class Walker final : public IStateBehaviour<Walker> {
    SR_COMPONENT(Walker, IStateBehaviour<Walker>)
public:
    struct State : Velta::Tech::IState {
        static constexpr int32_t IDLE = 1;
        static constexpr int32_t WALK = 2;
        static constexpr int32_t RUN = 3;
        // Deliberately never registered, to test a change to a number that has no handler.
        static constexpr int32_t UNHANDLED = 4;
    };
    std::vector<std::string> trace;
    std::shared_ptr<TraceHandler> idle, walk, run;

    void Setup() {
        // Must come before the registrations, which only log an error and are refused on a machine
        // that has not been initialised.
        InitStateBehaviour(this);
        idle = std::make_shared<TraceHandler>("Idle", trace);
        walk = std::make_shared<TraceHandler>("Walk", trace);
        run = std::make_shared<TraceHandler>("Run", trace);
        RegisterStateAndHandler(State::IDLE, idle);
        RegisterStateAndHandler(State::WALK, walk);
        RegisterStateAndHandler(State::RUN, run);
    }
    Walker* stateObject() const { return StateObject.Get(); }
};

// Gives the current state first and the previous one second, so "(2,1)" means now in WALK and
// before that in IDLE.
std::string Numbers(const Walker& w) {
    return "(" + std::to_string(w.CurrentState) + "," + std::to_string(w.PreviousState) + ")";
}

// Defined after the walker because it uses the walker's members. The line is written before any
// chained change, so the trace keeps the real order even when that change runs inside this call.
void TraceHandler::OnStateEnter() {
    m_Trace.push_back(m_Name + ".Enter" + Numbers(*SO));
    if (chainTo >= 0) SO->ChangeState(chainTo);
}
void TraceHandler::OnStateExit() { m_Trace.push_back(m_Name + ".Exit" + Numbers(*SO)); }

using Trace = std::vector<std::string>;

class StateMachineTest : public FrameworkTest {
protected:
    // Adding the component alone leaves the machine unusable, so tests that need a working one
    // come through here.
    Walker* MakeWalker() {
        Walker* w = Add<Walker>("Walker");
        w->Setup();
        return w;
    }
};

TEST_F(StateMachineTest, ChangesRunExitThenEnterWithTheNumbersAlreadyMoved) {
    using S = Walker::State;
    struct Case {
        const char* name;
        std::vector<int32_t> changes;
        Trace expected;
        int32_t current, previous;
    };
    // Exit still sees the old numbers and Enter the new ones. For IDLE then WALK, the exit prints
    // (1,-1) and the enter prints (2,1). An unhandled 4 still counts as a state, so the following
    // RUN enters with (3,4).
    const Case cases[] = {
        {"first change runs no exit and leaves previous at -1", {S::IDLE}, {"Idle.Enter(1,-1)"}, 1, -1},
        {"a change exits the old state before entering the new",
         {S::IDLE, S::WALK},
         {"Idle.Enter(1,-1)", "Idle.Exit(1,-1)", "Walk.Enter(2,1)"},
         2, 1},
        {"the same state twice runs nothing and keeps previous",
         {S::IDLE, S::WALK, S::WALK},
         {"Idle.Enter(1,-1)", "Idle.Exit(1,-1)", "Walk.Enter(2,1)"},
         2, 1},
        {"an unhandled number exits the old state and enters nothing, then the next change runs no exit",
         {S::IDLE, S::UNHANDLED, S::RUN},
         {"Idle.Enter(1,-1)", "Idle.Exit(1,-1)", "Run.Enter(3,4)"},
         3, 4},
        {"going back to a left state reuses its handler",
         {S::WALK, S::RUN, S::WALK},
         {"Walk.Enter(2,-1)", "Walk.Exit(2,-1)", "Run.Enter(3,2)", "Run.Exit(3,2)", "Walk.Enter(2,3)"},
         2, 3},
    };
    for (const Case& c : cases) {
        // A fresh walker for each row, because the numbers and the trace carry over between
        // changes. Earlier walkers stay in the scene, but no frame runs, so they do nothing.
        Walker* w = MakeWalker();
        for (int32_t s : c.changes) w->ChangeState(s);
        EXPECT_EQ(w->trace, c.expected) << c.name;
        EXPECT_EQ(w->CurrentState, c.current) << c.name;
        EXPECT_EQ(w->PreviousState, c.previous) << c.name;
    }
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(StateMachineTest, ChangeFromInsideEnterExitsTheJustEnteredState) {
    Walker* w = MakeWalker();
    // Entering WALK now asks for RUN from inside the first change. WALK must already be current by
    // then, or its exit would be missing from the trace.
    w->walk->chainTo = Walker::State::RUN;
    w->ChangeState(Walker::State::IDLE);
    w->ChangeState(Walker::State::WALK);
    EXPECT_EQ(w->trace, (Trace{"Idle.Enter(1,-1)", "Idle.Exit(1,-1)", "Walk.Enter(2,1)", "Walk.Exit(2,1)",
                               "Run.Enter(3,2)"}));
    EXPECT_EQ(w->currentHandler(), w->run.get());
}

TEST_F(StateMachineTest, OnlyTheCurrentHandlerGetsTheFrameAndStepCalls) {
    Walker* w = MakeWalker();
    engine.Step(0.02f);  // nothing current yet: nothing forwarded
    EXPECT_TRUE(w->trace.empty());
    w->ChangeState(Walker::State::WALK);
    w->trace.clear();
    // Made equal to the length of the step so that one frame holds exactly one fixed update, and
    // the trace can be compared in full.
    engine.time().fixedDeltaTime = 0.02f;
    engine.Step(0.02f);
    EXPECT_EQ(w->trace, (Trace{"Walk.FixedUpdate", "Walk.Update", "Walk.LateUpdate"}));
    // The old handler must be let go even though no new one takes its place, or WALK would go on
    // receiving frame calls.
    w->ChangeState(Walker::State::UNHANDLED);
    w->trace.clear();
    engine.Step(0.02f);
    EXPECT_TRUE(w->trace.empty());
}

TEST_F(StateMachineTest, UseBeforeInitLogsAndChangesNothing) {
    Walker* w = Add<Walker>("Walker");
    auto h = std::make_shared<TraceHandler>("Idle", w->trace);
    w->RegisterStateAndHandler(1, h);
    w->ChangeState(1);
    engine.Step(0.1f);
    // One message comes from the registration and one from the change. The step in between adds
    // none, so an uninitialised machine does not fill the log every frame.
    EXPECT_EQ(log.CountContaining("Call Init before using this"), 2u);
    EXPECT_EQ(w->CurrentState, -1);
    EXPECT_EQ(w->PreviousState, -1);
    EXPECT_TRUE(w->trace.empty());
    // A refused registration must not leave the handler tied to an owner.
    EXPECT_FALSE(h->SO);

    // The delayed change is still scheduled and logs when it comes due.
    log.Clear();
    w->ChangeStateAfter(1, 0.2f);
    // Three frames of 0.1 s pass the 0.2 s delay, and the message appears once, when the change is
    // attempted.
    Frames(3);
    EXPECT_EQ(log.CountContaining("Call Init before using this"), 1u);
}

TEST_F(StateMachineTest, RegistrationSetsTheOwnerAndALaterOneWins) {
    Walker* w = MakeWalker();
    EXPECT_EQ(w->stateObject(), w);
    EXPECT_EQ(w->idle->SO.Get(), w);
    auto second = std::make_shared<TraceHandler>("Idle2", w->trace);
    // The same number again replaces the first handler. Only "Idle2" shows in the trace, so the
    // two are not both called.
    w->RegisterStateAndHandler(Walker::State::IDLE, second);
    EXPECT_EQ(second->SO.Get(), w);
    w->ChangeState(Walker::State::IDLE);
    EXPECT_EQ(w->trace, Trace{"Idle2.Enter(1,-1)"});
}

TEST_F(StateMachineTest, InitAgainDropsRegistrationsButKeepsTheCurrentState) {
    Walker* w = MakeWalker();
    w->ChangeState(Walker::State::WALK);
    // Clears the table of handlers but not the one in use, so WALK can still be exited properly by
    // the next change.
    w->InitStateBehaviour(w);
    EXPECT_EQ(w->CurrentState, Walker::State::WALK);
    EXPECT_EQ(w->currentHandler(), w->walk.get());
    w->trace.clear();
    w->ChangeState(Walker::State::RUN);  // no longer registered
    EXPECT_EQ(w->trace, Trace{"Walk.Exit(2,-1)"});
    EXPECT_EQ(w->currentHandler(), nullptr);
}

TEST_F(StateMachineTest, DelayedChangesHappenInGameTimeEachAtItsOwnTime) {
    Walker* w = MakeWalker();
    w->ChangeState(Walker::State::IDLE);
    // Scheduled in the opposite order to their due times, which shows that each delay runs by
    // itself and not in a queue.
    w->ChangeStateAfter(Walker::State::RUN, 0.5f);
    w->ChangeStateAfter(Walker::State::WALK, 0.25f);
    w->trace.clear();

    engine.time().timeScale = 0;  // game time stopped: nothing becomes due
    Frames(10);
    EXPECT_EQ(w->CurrentState, Walker::State::IDLE);

    engine.time().timeScale = 1;
    // At 0.3 s only the 0.25 s change is due. The 0.5 s one follows within the next three frames,
    // and WALK as the previous state confirms the order.
    Frames(3);  // 0.3 s
    EXPECT_EQ(w->CurrentState, Walker::State::WALK);
    Frames(3);  // 0.6 s
    EXPECT_EQ(w->CurrentState, Walker::State::RUN);
    EXPECT_EQ(w->PreviousState, Walker::State::WALK);
}

TEST_F(StateMachineTest, DelayedChangeToTheStateAlreadyCurrentDoesNothing) {
    Walker* w = MakeWalker();
    // Scheduled while nothing is current. By the time it comes due the machine is already in IDLE,
    // so it must count as a change to the same state.
    w->ChangeStateAfter(Walker::State::IDLE, 0.2f);
    w->ChangeState(Walker::State::IDLE);
    w->trace.clear();
    Frames(4);
    // The trace is not empty here, since the current handler receives its frame calls, so only
    // Enter and Exit lines are ruled out.
    for (const std::string& t : w->trace) EXPECT_EQ(t.find("Enter"), std::string::npos) << t;
    for (const std::string& t : w->trace) EXPECT_EQ(t.find("Exit"), std::string::npos) << t;
    EXPECT_EQ(w->PreviousState, -1);
}

TEST_F(StateMachineTest, TheDelayedRoutineDoesNothingUntilItIsStarted) {
    Walker* w = MakeWalker();
    // Only builds the routine. The three frames after it exceed the 0.1 s delay without effect, so
    // the delay counts from the start of the routine, not from its creation.
    eng::Routine built = w->ChangeStateAfterRoutine(Walker::State::RUN, 0.1f);
    Frames(3);
    EXPECT_EQ(w->CurrentState, -1);
    w->StartCoroutine(std::move(built));
    Frames(2);
    EXPECT_EQ(w->CurrentState, Walker::State::RUN);
}

TEST_F(StateMachineTest, PendingDelayedChangesDieWithTheHost) {
    Walker* w = MakeWalker();
    w->ChangeStateAfter(Walker::State::RUN, 0.2f);
    std::shared_ptr<TraceHandler> run = w->run;
    eng::Destroy(&w->gameObject());
    // Half a second is well past the 0.2 s delay, so a routine that had outlived its host would
    // have fired or still be counted below.
    Frames(5);
    EXPECT_EQ(engine.RunningRoutineCount(), 0u);
    EXPECT_EQ(Errors(), 0u);
}

}  // namespace
