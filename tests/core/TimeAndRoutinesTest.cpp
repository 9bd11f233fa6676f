// Time, fixed steps, routines and calls by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Random.h"

namespace {

// Counts what the engine calls on it. FixedUpdate has its own counter, the routines share resumed,
// and the operations called by name share pinged, so a test that mixes them must expect sums.
class Counter : public eng::Behaviour {
    SR_COMPONENT_NAMED(Counter, eng::Behaviour, "TimeCounter")
public:
    int fixed = 0;
    int resumed = 0;
    int pinged = 0;
    std::vector<double> resumeTimes;
    void FixedUpdate() override { ++fixed; }
    void Ping() { ++pinged; }
    void Add(int n) { pinged += n; }
    // Polls once a frame by invoking itself again at once (up to a point, so
    // that a pass that runs it again at once shows as a count, not a hang).
    void Again() {
        ++pinged;
        if (pinged < 1000) Invoke("Again", 0);
    }
    // Takes back every call it still has waiting.
    void CancelRest() {
        ++pinged;
        CancelInvoke();
    }

    eng::Routine WaitThenMark(float seconds) {
        co_await eng::WaitForSeconds(seconds);
        ++resumed;
        resumeTimes.push_back(eng::Time::time());
    }
    // Adds three to resumed in all: one from each inner wait, run one after the other, and one of
    // its own once both have finished.
    eng::Routine Nested() {
        co_await WaitThenMark(0.1f);
        co_await WaitThenMark(0.1f);
        ++resumed;
    }
    // Marks before it waits, so the first mark falls inside StartCoroutine itself. With n = 3 the
    // marks come at the start and in the next two frames; the third resume only ends the loop.
    eng::Routine EveryFrame(int n) {
        for (int i = 0; i < n; ++i) {
            ++resumed;
            co_await eng::NextFrame();
        }
    }
    // Deactivating the object does not cut the running code short: it goes on to the next co_await
    // and is not resumed from there. So resumed ends at 1, not 0 or 2.
    eng::Routine DestroySelfAfterWait() {
        co_await eng::WaitForSeconds(0.05f);
        gameObject().SetActive(false);  // ends this routine while it runs
        ++resumed;
        co_await eng::WaitForSeconds(0.05f);
        ++resumed;  // never reached
    }

    // Invoke and SendMessage find operations by the names given here, not by the C++ method names.
    // Again needs its entry to be able to invoke itself.
    static void ExposeOps(eng::OpTable<Counter>& ops) {
        ops.Add<&Counter::Ping>("Ping");
        ops.Add<&Counter::Add>("Add");
        ops.Add<&Counter::Again>("Again");
        ops.Add<&Counter::CancelRest>("CancelRest");
    }
};

class TimeTest : public ::testing::Test {
protected:
    void Frames(int n, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < n; ++i) engine.Step(dt);
    }
    eng::Engine engine;
};

TEST_F(TimeTest, FixedStepsFollowScaledTime) {
    auto* c = engine.CreateObject("C")->AddComponent<Counter>();
    Frames(60);  // one second: 50 steps of 0.02 s
    EXPECT_EQ(c->fixed, 50);
    EXPECT_NEAR(eng::Time::time(), 1.0, 1e-4);
    eng::Time::SetTimeScale(0.5f);
    // Sixty frames at half scale add 0.5 s of scaled time, which is 25 more steps of 0.02 s: 50 +
    // 25 = 75.
    Frames(60);
    EXPECT_EQ(c->fixed, 75);
    EXPECT_NEAR(eng::Time::deltaTime(), 0.5f / 60.0f, 1e-6);
    EXPECT_NEAR(eng::Time::unscaledDeltaTime(), 1.0f / 60.0f, 1e-6);
}

TEST_F(TimeTest, TimeScaleZeroFreezesFixedStepsRoutinesAndDelayedCalls) {
    auto* c = engine.CreateObject("C")->AddComponent<Counter>();
    Frames(1);
    const int fixedBefore = c->fixed;
    c->StartCoroutine(c->WaitThenMark(0.1f));
    c->Invoke("Ping", 0.1f);
    eng::Time::SetTimeScale(0);
    Frames(120);
    EXPECT_EQ(c->fixed, fixedBefore);
    EXPECT_EQ(c->resumed, 0);
    EXPECT_EQ(c->pinged, 0);
    EXPECT_EQ(eng::Time::deltaTime(), 0.0f);
    EXPECT_EQ(eng::Time::frameCount(), 121u) << "frames still count";
    eng::Time::SetTimeScale(1);
    // Seven frames are 0.117 s, just past the 0.1 s delay. The 120 frozen frames count nothing
    // towards it, so both the routine and the call still have their whole wait ahead.
    Frames(7);
    EXPECT_EQ(c->resumed, 1);
    EXPECT_EQ(c->pinged, 1);
}

TEST_F(TimeTest, RoutinesWaitScaledSecondsAndNest) {
    auto* c = engine.CreateObject("C")->AddComponent<Counter>();
    c->StartCoroutine(c->Nested());
    Frames(5);  // 0.083 s
    EXPECT_EQ(c->resumed, 0);
    Frames(2);  // 0.117 s
    EXPECT_EQ(c->resumed, 1);
    // Thirteen frames in all are 0.217 s, enough for two waits of 0.1 s even though the second
    // starts only on the frame that ends the first.
    Frames(6);
    EXPECT_EQ(c->resumed, 3);
    EXPECT_EQ(engine.RunningRoutineCount(), 0u);
}

TEST_F(TimeTest, SeveralRoutinesRunAtOnceAndNextFrameResumesOncePerFrame) {
    auto* c = engine.CreateObject("C")->AddComponent<Counter>();
    c->StartCoroutine(c->EveryFrame(3));
    c->StartCoroutine(c->EveryFrame(3));
    EXPECT_EQ(c->resumed, 2) << "a routine runs at once up to its first wait";
    Frames(1);
    EXPECT_EQ(c->resumed, 4);
    // Only the first of these frames adds marks, one for each routine, giving 6. The rest show
    // that finished routines add nothing more.
    Frames(5);
    EXPECT_EQ(c->resumed, 6);
}

TEST_F(TimeTest, RoutinesEndWithTheirBehaviour) {
    auto* a = engine.CreateObject("A")->AddComponent<Counter>();
    auto* b = engine.CreateObject("B")->AddComponent<Counter>();
    auto* d = engine.CreateObject("D")->AddComponent<Counter>();
    a->StartCoroutine(a->WaitThenMark(0.1f));
    b->StartCoroutine(b->WaitThenMark(0.1f));
    d->StartCoroutine(d->DestroySelfAfterWait());
    // The raw pointer to a cannot be used once the object is destroyed; the Ref turns false
    // instead, which is what the test checks.
    eng::Ref<Counter> ra(a), rd(d);
    eng::Destroy(&a->gameObject());
    b->SetEnabled(false);  // disabling alone does not stop routines
    Frames(30);
    EXPECT_FALSE(ra);
    EXPECT_EQ(b->resumed, 1);
    EXPECT_EQ(d->resumed, 1);
    EXPECT_EQ(engine.RunningRoutineCount(), 0u);
    eng::LogCapture log;
    // D was left inactive by its own routine, so this start is refused and logged.
    d->StartCoroutine(d->WaitThenMark(0.1f));
    EXPECT_TRUE(log.Contains("Coroutine couldn't be started because the the game object 'D' is inactive!"));
}

// A delayed call asked for by a call of this frame's pass, even with no
// delay, waits for the next frame: an operation that invokes itself again at
// once used to run again in the same pass, for ever. And a call that cancels
// others waiting before it in the list does not make the pass skip the next
// due one.
TEST_F(TimeTest, DelayedCallsAskedForDuringThePassWaitForTheNextFrame) {
    auto* poll = engine.CreateObject("Poll")->AddComponent<Counter>();
    poll->Invoke("Again", 0);
    Frames(1);
    EXPECT_EQ(poll->pinged, 1);
    Frames(3);
    EXPECT_EQ(poll->pinged, 4) << "once a frame";
    eng::Time::SetTimeScale(0);
    Frames(2);
    EXPECT_EQ(poll->pinged, 6) << "no delay is due at once at time scale 0 too";
    eng::Time::SetTimeScale(1);
    // Again has queued itself once more, so without this it would go on running in the frames
    // below.
    poll->CancelInvoke();

    auto* x = engine.CreateObject("X")->AddComponent<Counter>();
    auto* y = engine.CreateObject("Y")->AddComponent<Counter>();
    x->Invoke("Ping", 5);  // waiting, first in the list
    // Runs after the 5 s call in list order and removes it while the pass is under way. Y's call
    // stands behind both and must still be reached in that same pass.
    x->Invoke("CancelRest", 0);
    y->Invoke("Ping", 0);
    Frames(1);
    // The single count comes from CancelRest itself, since the cancelled Ping never ran.
    EXPECT_EQ(x->pinged, 1);
    EXPECT_FALSE(x->IsInvoking("Ping"));
    EXPECT_EQ(y->pinged, 1) << "due in the same frame";
}

TEST_F(TimeTest, CallsByNameReachOnlyExposedOperations) {
    auto* c = engine.CreateObject("C")->AddComponent<Counter>();
    eng::LogCapture log;
    c->Invoke("Ping", 0.5f);
    EXPECT_TRUE(c->IsInvoking("Ping"));
    // The delay of 0.5 s is 30 frames. The checks stand at 29 and 31 frames, so rounding in the
    // summed time cannot decide the result.
    Frames(29);
    EXPECT_EQ(c->pinged, 0);
    Frames(2);
    EXPECT_EQ(c->pinged, 1);
    EXPECT_FALSE(c->IsInvoking("Ping"));

    c->Invoke("Unknown", 0);
    EXPECT_TRUE(log.Contains("Trying to Invoke method: TimeCounter.Unknown couldn't be called."));

    c->gameObject().SendMessage("Add", std::any(4));
    // One from the delayed Ping plus the 4 passed to Add. The string sent next does not convert to
    // int, so Add is not run and the sum stays at 5.
    EXPECT_EQ(c->pinged, 5);
    c->gameObject().SendMessage("Add", std::any(std::string("four")));
    EXPECT_EQ(c->pinged, 5);
    EXPECT_TRUE(log.Contains("wrong type"));
    c->gameObject().SendMessage("Nothing");
    EXPECT_TRUE(log.Contains("SendMessage Nothing has no receiver!"));
    const size_t errors = log.Count(eng::LogLevel::Error);
    // The last argument, false, says that no receiver is required, so the same unknown name adds
    // no error this time.
    c->gameObject().SendMessage("Nothing", eng::OpArgs{}, false);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), errors);
}

TEST_F(TimeTest, RandomRepeatsWithASeedAndKeepsItsBounds) {
    eng::Random::InitState(42);
    std::vector<int> first;
    for (int i = 0; i < 100; ++i) first.push_back(eng::Random::Range(0, 3));
    eng::Random::InitState(42);
    // The integer range leaves out its upper bound: Range(0, 3) gives 0, 1 or 2. Seeing both 0 and
    // 2 shows that neither end is lost.
    bool sawMax = false, sawMin = false;
    for (int i = 0; i < 100; ++i) {
        const int v = eng::Random::Range(0, 3);
        EXPECT_EQ(v, first[static_cast<size_t>(i)]);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 3);
        sawMax |= v == 2;
        sawMin |= v == 0;
    }
    EXPECT_TRUE(sawMax && sawMin);
    // An empty integer range gives back its lower bound.
    EXPECT_EQ(eng::Random::Range(5, 5), 5);
    for (int i = 0; i < 1000; ++i) {
        const float f = eng::Random::Range(-1.0f, 1.0f);
        EXPECT_GE(f, -1.0f);
        // Unlike the integer form, the float form may return its upper bound.
        EXPECT_LE(f, 1.0f);
    }
}

}  // namespace
