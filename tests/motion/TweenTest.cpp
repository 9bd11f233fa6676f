// Tweens: easing, timing in scaled time, completion and kill, weak handles,
// targets that go away, sequences with loops, paths, rotations, shakes.
#include <cmath>
#include <string>
#include <vector>

#include "MotionFixture.h"
#include "platform/core/Random.h"
#include "platform/tween/Tween.h"

using eng::Vector3;
using motion_test::ExpectNear;
namespace tw = eng::tween;

namespace {

constexpr float kPi = 3.14159265f;

class TweenTest : public motion_test::MotionTest {};

TEST(Ease, CurvesHitTheirKnownValues) {
    struct Case {
        tw::Ease ease;
        float t, expected;
    };
    const Case cases[] = {
        {tw::Ease::Linear, 0.3f, 0.3f},
        {tw::Ease::InSine, 0.5f, 1.0f - std::cos(kPi / 4)},
        {tw::Ease::OutSine, 0.5f, std::sin(kPi / 4)},
        {tw::Ease::InOutSine, 0.25f, 0.5f * (1.0f - std::cos(kPi / 4))},
        {tw::Ease::InOutSine, 0.5f, 0.5f},
        {tw::Ease::InQuad, 0.5f, 0.25f},
        {tw::Ease::OutQuad, 0.5f, 0.75f},
        {tw::Ease::InOutQuad, 0.25f, 0.125f},
        {tw::Ease::InCubic, 0.5f, 0.125f},
        {tw::Ease::OutCubic, 0.5f, 0.875f},
        // The bounce curves share one bounce: out at 0.5 is 0.71875.
        {tw::Ease::InBounce, 0.5f, 0.28125f},
        {tw::Ease::OutBounce, 0.5f, 0.71875f},
        {tw::Ease::InOutBounce, 0.25f, 0.140625f},
        {tw::Ease::InOutBounce, 0.75f, 0.859375f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tw::Evaluate(c.ease, c.t), c.expected, 1e-5f) << tw::ToString(c.ease) << " at " << c.t;
}

TEST(Ease, EveryCurveStartsAtZeroAndEndsAtOneAndClampsTime) {
    for (const eng::EnumEntry& e : tw::EnumEntries(tw::Ease{})) {
        const auto ease = static_cast<tw::Ease>(e.value);
        EXPECT_EQ(tw::Evaluate(ease, 0.0f), 0.0f) << e.name;
        EXPECT_EQ(tw::Evaluate(ease, 1.0f), 1.0f) << e.name;
        EXPECT_EQ(tw::Evaluate(ease, -2.0f), 0.0f) << e.name;
        EXPECT_EQ(tw::Evaluate(ease, 3.0f), 1.0f) << e.name;
        EXPECT_EQ(tw::Evaluate(ease, std::nanf("")), 0.0f) << e.name;
    }
}

// Pinning the ends must not hide a curve that jumps there: just after the
// start every curve is still near 0 and just before the end near 1 (the
// circular ones, the steepest, move about 0.045 in that first thousandth).
TEST(Ease, EveryCurveIsNearItsEndsJustInsideThem) {
    for (const eng::EnumEntry& e : tw::EnumEntries(tw::Ease{})) {
        const auto ease = static_cast<tw::Ease>(e.value);
        EXPECT_NEAR(tw::Evaluate(ease, 1e-3f), 0.0f, 0.05f) << e.name;
        EXPECT_NEAR(tw::Evaluate(ease, 1.0f - 1e-3f), 1.0f, 0.05f) << e.name;
    }
}

// An in-out curve runs its in curve over the first half and the mirror of it
// over the second, so it is symmetric about its middle: f(t) + f(1 - t) = 1.
TEST(Ease, InOutCurvesAreSymmetricAboutTheirMiddle) {
    for (const eng::EnumEntry& e : tw::EnumEntries(tw::Ease{})) {
        if (std::string(e.name).rfind("InOut", 0) != 0) continue;
        const auto ease = static_cast<tw::Ease>(e.value);
        for (float t : {0.05f, 0.1f, 0.25f, 0.4f, 0.49f})
            EXPECT_NEAR(tw::Evaluate(ease, t) + tw::Evaluate(ease, 1.0f - t), 1.0f, 1e-5f) << e.name << " at " << t;
    }
}

// A local move from 0 to 10 along x over 1 s, checked after each of a run of
// frames, for the default curve and for explicit ones.
TEST_F(TweenTest, LocalMoveFollowsItsCurveFrameByFrame) {
    struct Case {
        const char* name;
        bool setEase;
        tw::Ease ease;
    };
    const Case cases[] = {
        {"default", false, tw::Ease::Linear},
        {"Linear", true, tw::Ease::Linear},
        {"InSine", true, tw::Ease::InSine},
        {"OutQuad", true, tw::Ease::OutQuad},
        {"InOutSine", true, tw::Ease::InOutSine},
    };
    for (const Case& c : cases) {
        eng::Transform& t = Make(c.name);
        tw::Tween tween = tw::DOLocalMove(t, {10, 0, 0}, 1.0f);
        if (c.setEase) tween.SetEase(c.ease);
        const tw::Ease curve = c.setEase ? c.ease : tw::kDefaultEase;
        for (int frame = 1; frame <= 4; ++frame) {
            engine.Step(0.25f);
            EXPECT_NEAR(t.localPosition().x, 10.0f * tw::Evaluate(curve, 0.25f * frame), 1e-4f)
                << c.name << " frame " << frame;
        }
        EXPECT_EQ(t.localPosition().x, 10.0f) << c.name;
        EXPECT_FALSE(tween.IsActive()) << c.name;
    }
    EXPECT_EQ(tw::kDefaultEase, tw::Ease::OutQuad);
}

// At its end a tween writes its target value itself, not the start plus the
// whole change, which rounding leaves an ulp off for most pairs of floats.
TEST_F(TweenTest, MovesValuesAndPathsLandExactlyOnTheirTargets) {
    eng::Random::InitState(3);
    const auto random = [] { return Vector3(eng::Random::Range(-50.f, 50.f), eng::Random::Range(-50.f, 50.f), 0.3f); };
    for (int i = 0; i < 50; ++i) {
        eng::Transform& move = Make("Move", random());
        eng::Transform& axis = Make("Axis", random());
        eng::Transform& path = Make("Path", random());
        const Vector3 to = random(), waypoints[] = {random(), random()};
        float value = eng::Random::Range(-50.f, 50.f);
        const float end = eng::Random::Range(-50.f, 50.f);
        tw::DOLocalMove(move, to, 0.1f);
        tw::DOLocalMoveY(axis, to.y, 0.1f);
        tw::DOLocalPath(path, waypoints, 0.1f, i % 2 ? tw::PathType::Linear : tw::PathType::CatmullRom);
        tw::To([&] { return value; }, [&](float v) { value = v; }, end, 0.1f);
        engine.Step(0.2f);
        EXPECT_EQ(move.localPosition(), to) << i;
        EXPECT_EQ(axis.localPosition().y, to.y) << i;
        EXPECT_EQ(path.localPosition(), waypoints[1]) << i;
        EXPECT_EQ(value, end) << i;
    }
}

TEST_F(TweenTest, CompletionRunsOnceInTheFrameTheDurationIsReached) {
    eng::Transform& t = Make("Bot");
    std::vector<uint64_t> completedAt;
    tw::Tween tween = tw::DOLocalMove(t, {0, 5, 0}, 0.5f).OnComplete([&] {
        completedAt.push_back(engine.time().frameCount);
        EXPECT_FALSE(tween.IsActive()) << "a completed tween reads inactive inside its own callback";
    });
    Run(4, 0.1f);
    EXPECT_TRUE(completedAt.empty());
    EXPECT_TRUE(tween.IsActive());
    EXPECT_TRUE(tween.IsPlaying());
    Run(3, 0.1f);
    ASSERT_EQ(completedAt.size(), 1u);
    EXPECT_EQ(completedAt[0], 5u);
    EXPECT_EQ(t.localPosition(), Vector3(0, 5, 0));
    EXPECT_FALSE(tween.IsPlaying());
    EXPECT_EQ(tw::ActiveCount(), 0);
}

TEST_F(TweenTest, TimeScaleZeroHoldsTweensUntilTimeRunsAgain) {
    eng::Transform& t = Make("Bot");
    bool done = false;
    tw::Tween tween = tw::DOLocalMove(t, {10, 0, 0}, 1.0f).SetEase(tw::Ease::Linear).OnComplete([&] { done = true; });
    Run(2, 0.25f);
    EXPECT_NEAR(t.localPosition().x, 5.0f, 1e-4f);
    eng::Time::SetTimeScale(0);
    Run(100, 0.1f);
    EXPECT_NEAR(t.localPosition().x, 5.0f, 1e-4f);
    EXPECT_TRUE(tween.IsActive());
    EXPECT_FALSE(done);
    eng::Time::SetTimeScale(0.5f);
    Run(2, 0.25f);  // 0.25 s of game time
    EXPECT_NEAR(t.localPosition().x, 7.5f, 1e-4f);
    eng::Time::SetTimeScale(1);
    engine.Step(0.25f);
    EXPECT_TRUE(done);
}

// Tweens of no length would jump to their ends at their first step: at time
// scale 0 they wait, and complete in the first frame in which time runs.
TEST_F(TweenTest, TimeScaleZeroHoldsTweensOfNoLengthToo) {
    enum class Make { Move, Value, EmptySequence, SequenceOpeningWithNoLength };
    struct Case {
        const char* name;
        Make make;
    };
    const Case cases[] = {
        {"a move of no length", Make::Move},
        {"a value tween of no length", Make::Value},
        {"an empty sequence", Make::EmptySequence},
        {"a sequence whose first step has no length", Make::SequenceOpeningWithNoLength},
    };
    for (const Case& c : cases) {
        eng::Time::SetTimeScale(0);
        eng::Transform& t = this->Make(c.name);
        float value = 0;
        int done = 0, stepDone = 0;
        tw::Tween root;
        switch (c.make) {
            case Make::Move: root = tw::DOLocalMoveX(t, 10, 0); break;
            case Make::Value: root = tw::To([&] { return value; }, [&](float v) { value = v; }, 10, 0); break;
            case Make::EmptySequence: root = tw::NewSequence(); break;
            case Make::SequenceOpeningWithNoLength: {
                tw::Sequence seq = tw::NewSequence();
                seq.Append(tw::DOLocalMoveX(t, 10, 0).OnComplete([&] { ++stepDone; }))
                    .Append(tw::DOLocalMoveY(t, 1, 1));
                root = seq;
                break;
            }
        }
        root.OnComplete([&] { ++done; });
        Run(3, 0.1f);
        EXPECT_TRUE(root.IsActive()) << c.name;
        EXPECT_EQ(done + stepDone, 0) << c.name;
        EXPECT_EQ(t.localPosition().x, 0.0f) << c.name;
        EXPECT_EQ(value, 0.0f) << c.name;
        eng::Time::SetTimeScale(1);
        engine.Step(0.1f);
        if (c.make == Make::SequenceOpeningWithNoLength) {
            EXPECT_EQ(stepDone, 1) << c.name;
            EXPECT_TRUE(root.IsActive()) << c.name;
        } else {
            EXPECT_EQ(done, 1) << c.name;
            EXPECT_FALSE(root.IsActive()) << c.name;
        }
        if (c.make != Make::EmptySequence) {
            EXPECT_EQ(t.localPosition().x + value, 10.0f) << c.name;
        }
        root.Kill();
    }
}

TEST_F(TweenTest, KillWithoutCompletingStopsWhereItIsAndSkipsTheCallback) {
    eng::Transform& t = Make("Bot");
    int calls = 0;
    tw::Tween tween = tw::DOLocalMove(t, {10, 0, 0}, 1.0f).SetEase(tw::Ease::Linear).OnComplete([&] { ++calls; });
    Run(2, 0.25f);
    tween.Kill();
    EXPECT_FALSE(tween.IsActive());
    tween.Kill();  // a second kill is harmless
    Run(10, 0.25f);
    EXPECT_NEAR(t.localPosition().x, 5.0f, 1e-4f);
    EXPECT_EQ(calls, 0);
}

TEST_F(TweenTest, KillWithCompletingJumpsToTheEndAndRunsTheCallbackOnce) {
    eng::Transform& t = Make("Bot");
    int calls = 0;
    tw::Tween tween = tw::DOLocalMove(t, {10, 0, 0}, 1.0f).OnComplete([&] { ++calls; });
    engine.Step(0.25f);
    tween.Kill(true);
    EXPECT_EQ(t.localPosition(), Vector3(10, 0, 0));
    EXPECT_EQ(calls, 1);
    Run(10, 0.25f);
    EXPECT_EQ(calls, 1);
    // A tween killed with completion before its first step reads its start then.
    eng::Transform& u = Make("Other", {1, 1, 1});
    tw::DOLocalMove(u, {2, 2, 2}, 1.0f).Kill(true);
    EXPECT_EQ(u.localPosition(), Vector3(2, 2, 2));
}

TEST_F(TweenTest, StartValueIsReadAtTheFirstStepAndStepsBeginInTheFrameOfCreation) {
    eng::Transform& t = Make("Bot");
    tw::DOLocalMove(t, {10, 0, 0}, 1.0f).SetEase(tw::Ease::Linear);
    t.SetLocalPosition({6, 0, 0});  // moved after the tween was made, before it stepped
    Run(2, 0.25f);
    EXPECT_NEAR(t.localPosition().x, 8.0f, 1e-4f);
}

class Mover final : public eng::Behaviour {
    SR_COMPONENT(Mover, eng::Behaviour)
public:
    tw::Tween tween;
    void Start() override { tween = tw::DOLocalMoveY(transform(), 4, 1).SetEase(tw::Ease::Linear); }
};

TEST_F(TweenTest, TweenStartedInAStartMomentMovesInThatFrame) {
    eng::Transform& t = Make("Bot");
    t.gameObject().AddComponent<Mover>();
    engine.Step(0.25f);
    EXPECT_NEAR(t.localPosition().y, 1.0f, 1e-4f);
}

TEST_F(TweenTest, DestroyedTargetStopsTheTweenSilently) {
    eng::Transform& t = Make("Bot");
    eng::Transform& other = Make("Other");
    int calls = 0;
    tw::Tween tween = tw::DOLocalMove(t, {10, 0, 0}, 1.0f).OnComplete([&] { ++calls; });
    tw::Sequence seq = tw::NewSequence();
    seq.Append(tw::DOLocalMoveY(other, 3, 0.2f)).Append(tw::DOLocalMoveY(t, 3, 0.2f)).OnComplete([&] { ++calls; });
    engine.Step(0.1f);
    engine.Destroy(&t.gameObject());
    Run(20, 0.1f);
    EXPECT_FALSE(tween.IsActive());
    EXPECT_FALSE(seq.IsActive());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);
    EXPECT_EQ(tw::ActiveCount(), 0);
}

TEST_F(TweenTest, LinkedObjectEndsAValueTween) {
    eng::Transform& owner = Make("Owner");
    float value = 2;
    tw::Tween tween = tw::To([&] { return value; }, [&](float v) { value = v; }, 12, 1).SetEase(tw::Ease::Linear);
    tween.SetLink(&owner.gameObject());
    Run(2, 0.25f);
    EXPECT_NEAR(value, 7.0f, 1e-4f);
    engine.Destroy(&owner.gameObject());
    engine.Step(0.25f);  // the owner lives to the end of this frame
    EXPECT_NEAR(value, 9.5f, 1e-4f);
    Run(3, 0.25f);
    EXPECT_FALSE(tween.IsActive());
    EXPECT_NEAR(value, 9.5f, 1e-4f);
}

// The linked object of a value tween that is a step, that waits in its delay,
// or that is killed with completion, stops it just as silently: once the
// object is gone the getter and setter are not called again and no completion
// runs, nor does a step beside it jump to its end.
TEST_F(TweenTest, LinkedObjectStopsStepsDelaysAndCompletingKillsSilently) {
    enum class Then { NextFrames, Kill, KillByTarget };
    struct Case {
        const char* name;
        bool step;    // the value tween is a step of a sequence (with a move joined to it)
        float delay;  // of the value tween
        Then then;    // after the frame at whose end the linked object goes
    };
    const Case cases[] = {
        {"a step, next frames", true, 0, Then::NextFrames},
        {"a step, its sequence killed completing", true, 0, Then::Kill},
        {"a step, killed completing by a target", true, 0, Then::KillByTarget},
        {"a step reached after its object went", true, 0.5f, Then::NextFrames},
        {"a root in its delay, next frames", false, 5, Then::NextFrames},
        {"a root in its delay, killed completing", false, 5, Then::Kill},
        {"a root under way, killed completing", false, 0, Then::Kill},
    };
    for (const Case& c : cases) {
        eng::Transform& owner = Make("Owner");
        eng::Transform& mover = Make("Mover");
        float value = 0;
        int gets = 0, sets = 0, done = 0;
        tw::Tween v = tw::To([&] { return ++gets, value; }, [&](float x) { value = x, ++sets; }, 10, 1)
                          .SetEase(tw::Ease::Linear)
                          .SetDelay(c.delay)
                          .SetLink(&owner.gameObject())
                          .OnComplete([&] { ++done; });
        tw::Tween root = v;
        if (c.step) {
            tw::Sequence seq = tw::NewSequence();
            seq.Append(v).Join(tw::DOLocalMoveX(mover, 3, 2).SetEase(tw::Ease::Linear)).OnComplete([&] { ++done; });
            root = seq;
        }
        engine.Step(0.1f);
        engine.Destroy(&owner.gameObject());
        engine.Step(0.1f);  // the owner lives to the end of this frame
        const int getsBefore = gets, setsBefore = sets;
        if (c.then == Then::NextFrames) {
            engine.Step(0.1f);
            if (c.delay == 0 || !c.step) {
                EXPECT_FALSE(root.IsActive()) << c.name << ": at its next step";
            }
            Run(10, 0.1f);
        } else if (c.then == Then::Kill) {
            root.Kill(true);
        } else {
            EXPECT_EQ(tw::Kill(mover, true), 1) << c.name;
        }
        EXPECT_FALSE(root.IsActive()) << c.name;
        EXPECT_EQ(gets, getsBefore) << c.name;
        EXPECT_EQ(sets, setsBefore) << c.name;
        EXPECT_EQ(done, 0) << c.name;
        EXPECT_LT(mover.localPosition().x, 3.0f) << c.name << ": the joined move jumped to its end";
        root.Kill();  // a case that failed must not run on into the next one's frames
    }
}

TEST_F(TweenTest, HandlesAreWeakAndBelongToTheirEngine) {
    EXPECT_FALSE(tw::Tween{}.IsActive());
    tw::Tween{}.Kill();  // nothing happens
    eng::Transform& t = Make("Bot");
    tw::Tween first = tw::DOLocalMove(t, {1, 0, 0}, 0.1f);
    engine.Step(0.2f);
    EXPECT_FALSE(first.IsActive());
    // The finished tween's record is reused; the old handle must not see the new tween.
    tw::Tween second = tw::DOLocalMove(t, {2, 0, 0}, 1.0f);
    EXPECT_TRUE(second.IsActive());
    EXPECT_FALSE(first.IsActive());
    first.Kill();
    EXPECT_TRUE(second.IsActive());
    {
        eng::Engine other;  // becomes current
        EXPECT_FALSE(second.IsActive());
    }
}

TEST_F(TweenTest, CallbackMayStartTheNextTweenOnTheSameTarget) {
    eng::Transform& t = Make("Bot");
    tw::Tween next;
    tw::DOLocalMoveY(t, 1, 0.5f).SetEase(tw::Ease::Linear).OnComplete([&] {
        next = tw::DOLocalMoveY(t, 0, 0.5f).SetEase(tw::Ease::Linear);
    });
    Run(2, 0.25f);
    EXPECT_EQ(t.localPosition().y, 1.0f);
    EXPECT_TRUE(next.IsActive());
    engine.Step(0.25f);  // the new tween takes its first step in the frame after the callback
    EXPECT_NEAR(t.localPosition().y, 0.5f, 1e-4f);
    engine.Step(0.25f);
    EXPECT_FALSE(next.IsActive());
}

TEST_F(TweenTest, CallbackMayKillItsOwnTweenAndOthers) {
    eng::Transform& t = Make("Bot");
    tw::Tween other = tw::DOLocalMoveX(t, 5, 10.0f);
    tw::Tween self;
    self = tw::DOLocalMoveY(t, 1, 0.1f).OnComplete([&] {
        self.Kill();
        other.Kill(true);
    });
    engine.Step(0.2f);
    EXPECT_FALSE(self.IsActive());
    EXPECT_FALSE(other.IsActive());
    EXPECT_EQ(t.localPosition(), Vector3(5, 1, 0));
}

// A value tween whose setter completes the tween it belongs to (past a
// threshold, or at the very end) ends it once: the setter is called a bounded
// number of times, the completion runs once, the setter is not called after
// it, and the tween is inactive. So does one whose getter does (at the first
// step, reading the start).
TEST_F(TweenTest, SetterThatCompletesItsOwnTweenEndsItOnce) {
    enum class Kill { Own, Sequence, ByTarget };
    struct Case {
        const char* name;
        Kill kill;
        float threshold;  // the value from which the setter kills
        bool getter = false;  // the getter kills instead
    };
    const Case cases[] = {
        {"own tween half way", Kill::Own, 5},
        {"own tween at its end", Kill::Own, 10},
        {"its sequence, from a step", Kill::Sequence, 5},
        {"its sequence, from a step at its end", Kill::Sequence, 10},
        {"by a target of its sequence", Kill::ByTarget, 5},
        {"own tween from its getter", Kill::Own, 0, true},
        {"its sequence from a step's getter", Kill::Sequence, 0, true},
    };
    for (const Case& c : cases) {
        eng::Transform& t = Make(c.name);
        float value = 0;
        int calls = 0, done = 0, callsAtDone = 0;
        tw::Tween v;
        tw::Sequence seq;
        const auto kill = [&] {
            if (c.kill == Kill::Own)
                v.Kill(true);
            else if (c.kill == Kill::Sequence)
                seq.Kill(true);
            else
                tw::Kill(t, true);
        };
        v = tw::To(
                [&] {
                    if (c.getter) kill();
                    return value;
                },
                [&](float x) {
                    value = x;
                    if (++calls > 100) return;  // keeps a tween that re-enters from overflowing the stack
                    if (!c.getter && x >= c.threshold) kill();
                },
                10, 1)
                .SetEase(tw::Ease::Linear);
        tw::Tween root = v;
        if (c.kill != Kill::Own) {
            seq = tw::NewSequence();
            seq.Append(v).Append(tw::DOLocalMoveX(t, 3, 0.5f));
            root = seq;
        }
        root.OnComplete([&] {
            ++done;
            callsAtDone = calls;
        });
        Run(20, 0.1f);
        EXPECT_LE(calls, 12) << c.name;
        EXPECT_EQ(done, 1) << c.name;
        EXPECT_EQ(calls, callsAtDone) << c.name;
        EXPECT_FALSE(root.IsActive()) << c.name;
        EXPECT_EQ(value, 10.0f) << c.name;
        if (c.kill != Kill::Own) {
            EXPECT_EQ(t.localPosition().x, 3.0f) << c.name;
        }
        root.Kill();  // a case that failed must not run on into the next one's frames
    }
}

TEST_F(TweenTest, DelayHoldsTheStartAndPauseHoldsProgress) {
    eng::Transform& t = Make("Bot");
    tw::Tween tween = tw::DOLocalMoveX(t, 10, 1).SetEase(tw::Ease::Linear).SetDelay(0.5f);
    engine.Step(0.25f);
    EXPECT_EQ(t.localPosition().x, 0.0f);
    Run(2, 0.25f);  // 0.25 s past the delay
    EXPECT_NEAR(t.localPosition().x, 2.5f, 1e-4f);
    tween.Pause();
    EXPECT_TRUE(tween.IsActive());
    EXPECT_FALSE(tween.IsPlaying());
    Run(4, 0.25f);
    EXPECT_NEAR(t.localPosition().x, 2.5f, 1e-4f);
    tween.Play();
    engine.Step(0.25f);
    EXPECT_NEAR(t.localPosition().x, 5.0f, 1e-4f);
}

TEST_F(TweenTest, LoopsRestartOrGoBackAndForth) {
    struct Case {
        tw::LoopType type;
        float expectedAt[6];  // x after each 0.25 s frame; a loop lasts 0.5 s
    };
    const Case cases[] = {
        {tw::LoopType::Restart, {5, 0, 5, 10, 10, 10}},  // at exactly the turn a new loop has begun
        {tw::LoopType::Yoyo, {5, 10, 5, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        eng::Transform& t = Make("Bot");
        tw::DOLocalMoveX(t, 10, 0.5f).SetEase(tw::Ease::Linear).SetLoops(2, c.type);
        for (int f = 0; f < 6; ++f) {
            engine.Step(0.25f);
            EXPECT_NEAR(t.localPosition().x, c.expectedAt[f], 1e-4f)
                << (c.type == tw::LoopType::Restart ? "Restart" : "Yoyo") << " frame " << f;
        }
    }
}

TEST_F(TweenTest, SequencePlaysItsStepsInOrderReadingEachStartOnArrival) {
    // The swamp hop: up 40 in 0.5 s (default curve), back in 0.4 s (in-sine).
    eng::Transform& t = Make("Bot", {1, 2, 3});
    int done = 0;
    tw::Sequence seq = tw::NewSequence();
    seq.Append(tw::DOLocalMove(t, {1, 42, 3}, 0.5f))
        .Append(tw::DOLocalMove(t, {1, 2, 3}, 0.4f).SetEase(tw::Ease::InSine))
        .OnComplete([&] { ++done; });
    EXPECT_FLOAT_EQ(seq.Duration(), 0.9f);
    engine.Step(0.25f);
    EXPECT_NEAR(t.localPosition().y, 2 + 40 * tw::Evaluate(tw::kDefaultEase, 0.5f), 1e-3f);
    engine.Step(0.25f);
    EXPECT_NEAR(t.localPosition().y, 42, 1e-3f);
    engine.Step(0.2f);
    EXPECT_NEAR(t.localPosition().y, 42 - 40 * tw::Evaluate(tw::Ease::InSine, 0.5f), 1e-3f);
    EXPECT_EQ(done, 0);
    engine.Step(0.2f);
    ExpectNear(t.localPosition(), {1, 2, 3}, 1e-4f, "back at the start");
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(seq.IsActive());
}

TEST_F(TweenTest, RestartingSequenceRewindsEveryStepOnEachLoop) {
    // The car bounce: local height to y + 0.2 in 0.1 s, then y - 0.2 in 0.1 s,
    // repeated; each loop starts again from y.
    eng::Transform& t = Make("Car", {0, 1, 0});
    int steps = 0, done = 0;
    tw::Sequence seq = tw::NewSequence();
    seq.Append(tw::DOLocalMoveY(t, 1.2f, 0.1f).SetEase(tw::Ease::Linear).OnComplete([&] { ++steps; }))
        .Append(tw::DOLocalMoveY(t, 0.8f, 0.1f).SetEase(tw::Ease::Linear))
        .SetLoops(3)
        .OnComplete([&] { ++done; });
    const float dt = 0.05f;
    // Expected height after each frame: up over two frames, down over two, then again.
    const float expected[] = {1.1f, 1.2f, 1.0f, 0.8f, 1.1f, 1.2f, 1.0f, 0.8f, 1.1f, 1.2f, 1.0f, 0.8f};
    for (int f = 0; f < 12; ++f) {
        engine.Step(dt);
        if (f == 3 || f == 7) continue;  // the end of a loop shows the start of the next
        EXPECT_NEAR(t.localPosition().y, expected[f], 1e-4f) << "frame " << f;
    }
    EXPECT_NEAR(t.localPosition().y, 0.8f, 1e-4f);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(seq.IsActive());
}

TEST_F(TweenTest, SequenceWithLargeFramesStillPlaysEveryLoopBoundary) {
    eng::Transform& t = Make("Car", {0, 1, 0});
    int steps = 0;
    tw::Sequence seq = tw::NewSequence();
    seq.Append(tw::DOLocalMoveY(t, 2, 0.1f).SetEase(tw::Ease::Linear).OnComplete([&] { ++steps; }))
        .Append(tw::DOLocalMoveY(t, 0, 0.1f).SetEase(tw::Ease::Linear))
        .SetLoops(4);
    engine.time().maximumDeltaTime = 1.0f;
    engine.Step(0.45f);  // two loops and a quarter in one frame
    EXPECT_EQ(steps, 2);
    EXPECT_NEAR(t.localPosition().y, 1.5f, 1e-4f);
    engine.Step(0.4f);
    EXPECT_FALSE(seq.IsActive());
    EXPECT_EQ(steps, 4);
    EXPECT_NEAR(t.localPosition().y, 0.0f, 1e-4f);
}

// A step plays only while its sequence is at it (and at every sequence around
// it); its elapsed time is its place in its own span on the sequence's
// current pass, so it starts again when a restarting sequence loops.
TEST_F(TweenTest, StepsPlayAndCountTheirTimeOnlyWhileTheirSequenceIsAtThem) {
    eng::Transform& t = Make("Bot");
    tw::Tween a = tw::DOLocalMoveX(t, 1, 1);
    tw::Tween b = tw::DOLocalMoveY(t, 1, 1);
    tw::Sequence inner = tw::NewSequence();
    inner.Append(b);
    tw::Sequence seq = tw::NewSequence();
    seq.Append(a).Append(inner).SetLoops(2);
    struct Check {
        int frame;  // of 0.25 s; a loop lasts 2 s
        bool aPlaying, bPlaying;
        float aElapsed, bElapsed;
    };
    const Check checks[] = {
        {1, true, false, 0.25f, 0},    // a under way, b not reached
        {5, false, true, 1, 0.25f},    // a done, b under way
        {9, true, false, 0.25f, 0},    // the second loop: both rewound, b waits again
        {13, false, true, 1, 0.25f},
    };
    int frame = 0;
    for (const Check& c : checks) {
        while (frame < c.frame) {
            engine.Step(0.25f);
            ++frame;
        }
        EXPECT_EQ(a.IsPlaying(), c.aPlaying) << "frame " << c.frame;
        EXPECT_EQ(b.IsPlaying(), c.bPlaying) << "frame " << c.frame;
        EXPECT_NEAR(a.Elapsed(), c.aElapsed, 1e-5f) << "frame " << c.frame;
        EXPECT_NEAR(b.Elapsed(), c.bElapsed, 1e-5f) << "frame " << c.frame;
    }
    seq.Pause();
    EXPECT_FALSE(b.IsPlaying());
    EXPECT_TRUE(b.IsActive());
}

// A looping sequence placed in another plays its loops as it does on its own:
// each loop runs to its end (its steps complete, the value reaches the end)
// before the next starts, for frames that do not meet the loop ends and for a
// frame that crosses several.
TEST_F(TweenTest, NestedLoopingSequencePlaysEveryLoopAsItDoesOnItsOwn) {
    struct Case {
        const char* name;
        tw::LoopType type;
        float dt;
    };
    const Case cases[] = {
        {"Restart", tw::LoopType::Restart, 0.15f},
        {"Yoyo", tw::LoopType::Yoyo, 0.15f},
        {"Restart, frames of several loops", tw::LoopType::Restart, 0.9f},
    };
    engine.time().maximumDeltaTime = 1.0f;
    struct Played {
        std::vector<float> x;          // after each frame
        std::vector<float> completedAt;  // x at each completion of the step
    };
    auto play = [&](const Case& c, bool nested) {
        eng::Transform& t = Make(c.name);
        Played out;
        tw::Sequence loop = tw::NewSequence();
        loop.Append(tw::DOLocalMoveX(t, 10, 0.5f).SetEase(tw::Ease::Linear).OnComplete([&] {
                out.completedAt.push_back(t.localPosition().x);
            }))
            .SetLoops(4, c.type);
        tw::Sequence root = loop;
        if (nested) {
            root = tw::NewSequence();
            root.Append(loop);
        }
        for (int f = 0; f < 20 && root.IsActive(); ++f) {
            engine.Step(c.dt);
            out.x.push_back(t.localPosition().x);
        }
        EXPECT_FALSE(root.IsActive()) << c.name;
        return out;
    };
    for (const Case& c : cases) {
        const Played alone = play(c, false), nested = play(c, true);
        EXPECT_EQ(nested.completedAt, alone.completedAt) << c.name;
        ASSERT_EQ(nested.x.size(), alone.x.size()) << c.name;
        for (size_t f = 0; f < alone.x.size(); ++f)
            EXPECT_NEAR(nested.x[f], alone.x[f], 1e-4f) << c.name << " frame " << f;
    }
}

TEST_F(TweenTest, SequenceEasingWarpsItsWholeTimeline) {
    eng::Transform& t = Make("Bot");
    tw::Sequence seq = tw::NewSequence();
    seq.Append(tw::DOLocalMoveX(t, 10, 0.5f).SetEase(tw::Ease::Linear))
        .Append(tw::DOLocalMoveX(t, 20, 0.5f).SetEase(tw::Ease::Linear))
        .SetEase(tw::Ease::InQuad);
    Run(2, 0.25f);  // timeline at 0.25 of its 1 s
    EXPECT_NEAR(t.localPosition().x, 5.0f, 1e-4f);
    engine.Step(0.25f);  // timeline at 0.5625
    EXPECT_NEAR(t.localPosition().x, 11.25f, 1e-4f);
}

TEST_F(TweenTest, RockingSequenceTurnsTheShortWayThroughItsAngles) {
    eng::Transform& t = Make("BotsParent");
    tw::Sequence seq = tw::NewSequence();
    const Vector3 angles[] = {{1, 0, 2}, {0, 0, 0}, {1, 0, -2}, {0, 0, 0}};
    for (const Vector3& a : angles) seq.Append(tw::DOLocalRotate(t, a, 0.5f).SetEase(tw::Ease::Linear));
    seq.SetEase(tw::Ease::Linear).SetLoops(100);
    struct Check {
        int frames;  // of 0.25 s, counted from the start
        Vector3 euler;
    };
    const Check checks[] = {{1, {0.5f, 0, 1}}, {2, {1, 0, 2}}, {5, {0.5f, 0, -1}}, {8, {0, 0, 0}}, {9, {0.5f, 0, 1}}};
    int frame = 0;
    for (const Check& c : checks) {
        while (frame < c.frames) {
            engine.Step(0.25f);
            ++frame;
        }
        const float angle = eng::math::Angle(t.localRotation() * eng::math::Up(),
                                             eng::math::Euler(c.euler) * eng::math::Up());
        EXPECT_LT(angle, 0.01f) << "frame " << c.frames;
        const float rollAngle = eng::math::Angle(t.localRotation() * eng::math::Right(),
                                                 eng::math::Euler(c.euler) * eng::math::Right());
        EXPECT_LT(rollAngle, 0.01f) << "frame " << c.frames;
    }
    EXPECT_TRUE(seq.IsActive());
}

TEST_F(TweenTest, LocalRotateTurnsTheShortestWay) {
    eng::Transform& t = Make("Hero");
    tw::DOLocalRotate(t, {0, 270, 0}, 1.0f).SetEase(tw::Ease::Linear);  // the short way is -90
    Run(2, 0.25f);
    const Vector3 f = t.localRotation() * eng::math::Forward();
    ExpectNear(f, glm::normalize(Vector3(-1, 0, 1)), 1e-4f, "half way turned 45 degrees towards -x");
    Run(2, 0.25f);
    ExpectNear(t.localRotation() * eng::math::Forward(), {-1, 0, 0}, 1e-5f, "at the target");
}

TEST_F(TweenTest, WorldMovesWriteWorldPositionUnderAMovedParent) {
    eng::Transform& parent = Make("Parent", {100, 0, 0});
    eng::Object* child = engine.CreateObject("Child", &parent);
    tw::DOMoveY(parent, 5, 1.0f);  // the parent rises meanwhile (its tween steps first)
    tw::DOMove(child->transform(), {0, 0, 10}, 1.0f);
    Run(4, 0.25f);
    ExpectNear(child->transform().position(), {0, 0, 10}, 1e-4f, "child");
    EXPECT_NEAR(parent.position().y, 5, 1e-5f);
}

TEST_F(TweenTest, PathTweenPassesThroughEveryWaypointAtEvenSpeed) {
    struct Case {
        tw::PathType type;
        const char* name;
    };
    const Case cases[] = {{tw::PathType::Linear, "Linear"}, {tw::PathType::CatmullRom, "CatmullRom"}};
    for (const Case& c : cases) {
        eng::Transform& t = Make(c.name);
        const Vector3 path[] = {{0, 10, 0}, {0, 10, 10}, {5, 20, 15}};
        tw::DOLocalPath(t, path, 1.0f, c.type, tw::PathMode::Full3D, 10).SetEase(tw::Ease::Linear);
        // Record the path densely; every waypoint must be passed (within a
        // frame's travel), and the speed must stay about even.
        std::vector<Vector3> trace;
        for (int f = 0; f < 200; ++f) {
            engine.Step(0.005f);
            trace.push_back(t.localPosition());
        }
        for (const Vector3& w : path) {
            float nearest = 1e9f;
            for (const Vector3& p : trace) nearest = std::min(nearest, glm::length(p - w));
            EXPECT_LT(nearest, 0.3f) << c.name << " waypoint " << w.x << "," << w.y << "," << w.z;
        }
        ExpectNear(trace.back(), path[2], 1e-4f, c.name);
        float lo = 1e9f, hi = 0;
        for (size_t i = 1; i < trace.size(); ++i) {
            const float step = glm::length(trace[i] - trace[i - 1]);
            lo = std::min(lo, step);
            hi = std::max(hi, step);
        }
        EXPECT_LT(hi, lo * 1.35f) << c.name << ": steps range from " << lo << " to " << hi;
    }
}

// A waypoint that repeats the point before it (the first one at the start, or
// the same point twice) adds no piece of path: the tween never turns back.
TEST_F(TweenTest, PathTweenIgnoresWaypointsThatRepeatThePointBeforeThem) {
    struct Case {
        const char* name;
        std::vector<Vector3> path;  // from the origin, all along +z
    };
    const Case cases[] = {
        {"the first waypoint at the start", {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}}},
        {"a waypoint twice", {{0, 0, 10}, {0, 0, 10}, {0, 0, 20}}},
        {"the last waypoint twice", {{0, 0, 10}, {0, 0, 20}, {0, 0, 20}}},
    };
    for (const Case& c : cases) {
        for (tw::PathType type : {tw::PathType::Linear, tw::PathType::CatmullRom}) {
            const std::string name = std::string(c.name) + (type == tw::PathType::Linear ? ", Linear" : ", CatmullRom");
            eng::Transform& t = Make(name.c_str());
            tw::DOLocalPath(t, c.path, 1.0f, type).SetEase(tw::Ease::Linear);
            float z = 0;
            for (int f = 0; f < 100; ++f) {
                engine.Step(0.01f);
                EXPECT_GE(t.localPosition().z, z - 1e-5f) << name << " frame " << f;
                z = t.localPosition().z;
            }
            ExpectNear(t.localPosition(), {0, 0, 20}, 1e-4f, name);
        }
    }
}

TEST_F(TweenTest, ShakeStaysWithinStrengthFadesAndComesBack) {
    eng::Random::InitState(7);
    eng::Transform& cam = Make("Camera", {0, 5, -10});
    const Vector3 home = cam.localPosition();
    tw::Tween shake = tw::DOShakePosition(cam, 1.0f, 2.0f, 10, 90.0f, false, true);
    float firstHalf = 0, secondHalf = 0;
    for (int f = 0; f < 100; ++f) {
        engine.Step(0.01f);
        const float off = glm::length(cam.localPosition() - home);
        EXPECT_LE(off, 2.0f + 1e-4f) << "frame " << f;
        (f < 50 ? firstHalf : secondHalf) = std::max(f < 50 ? firstHalf : secondHalf, off);
    }
    EXPECT_GT(firstHalf, 1.0f);
    EXPECT_LT(secondHalf, firstHalf);
    ExpectNear(cam.localPosition(), home, 1e-5f, "back home");
    EXPECT_FALSE(shake.IsActive());
}

TEST_F(TweenTest, ShakeRepeatsWithTheSeedAndWithoutRandomnessStaysOnOneLine) {
    auto trace = [&](uint64_t seed, float randomness) {
        eng::Random::InitState(seed);
        eng::Transform& cam = Make("Camera");
        tw::DOShakePosition(cam, 0.5f, 1.0f, 20, randomness, false, false);
        std::vector<Vector3> out;
        for (int f = 0; f < 50; ++f) {
            engine.Step(0.01f);
            out.push_back(cam.localPosition());
        }
        return out;
    };
    EXPECT_EQ(trace(3, 90), trace(3, 90));
    EXPECT_NE(trace(3, 90), trace(4, 90));
    const std::vector<Vector3> line = trace(5, 0);
    Vector3 axis(0);
    for (const Vector3& p : line)
        if (glm::length(p) > 0.1f) axis = glm::normalize(p);
    for (const Vector3& p : line) EXPECT_LT(glm::length(glm::cross(p, axis)), 1e-4f);
}

TEST_F(TweenTest, KillingAStepOfASequenceIsRefused) {
    eng::Transform& t = Make("Bot");
    tw::Tween step = tw::DOLocalMoveX(t, 1, 1);
    tw::Sequence seq = tw::NewSequence();
    seq.Append(step);
    step.Kill();
    EXPECT_TRUE(log.Contains("kill the sequence"));
    EXPECT_TRUE(step.IsActive());
    seq.Kill();
    EXPECT_FALSE(step.IsActive());
    // A tween already playing on its own cannot join a sequence.
    tw::Tween running = tw::DOLocalMoveY(t, 1, 1);
    engine.Step(0.1f);
    tw::NewSequence().Append(running);
    EXPECT_TRUE(log.Contains("Append refused"));
}

TEST_F(TweenTest, KillByTargetStopsItsTweensAndSequences) {
    eng::Transform& a = Make("A");
    eng::Transform& b = Make("B");
    tw::Tween ta = tw::DOLocalMoveX(a, 1, 1);
    tw::Tween tb = tw::DOLocalMoveX(b, 1, 1);
    tw::Sequence seq = tw::NewSequence();
    seq.Append(tw::DOLocalMoveY(b, 1, 1)).Append(tw::DOLocalMoveY(a, 1, 1));
    EXPECT_EQ(tw::Kill(a), 2);
    EXPECT_FALSE(ta.IsActive());
    EXPECT_FALSE(seq.IsActive());
    EXPECT_TRUE(tb.IsActive());
}

}  // namespace
