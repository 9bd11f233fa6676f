// Animator parameters, trigger consumption and reset, the state transitions
// the game's characters rely on, and the procedural pose.
#include <set>
#include <string>

#include "BodiesFixture.h"

namespace bodies_test {
namespace {

using eng::AnimatorState;
using eng::HumanBone;

// Drives a humanoid body through whole engine frames and reads back its parameters, state and
// bones. A test makes a body with MakeBody, sets parameters or triggers, then calls Frames,
// because a state change happens in a step and not in the setter. Checks placed before the first
// Frames call therefore see pending triggers, and checks after it see what the transitions did
// with them. The engine and the captured log belong to the fixture and are new for each test,
// while bodies made in a loop share one engine and keep stepping together.
class AnimatorTest : public BodiesTest {};

TEST_F(AnimatorTest, ParametersReadBackWhatWasSetAndStartAtTheHumanoidDefaults) {
    // No frame runs in this test, so the values come straight from the defaults and the setters,
    // and no transition can consume a trigger before it is read.
    eng::Animator* a = MakeBody();
    EXPECT_FLOAT_EQ(a->GetFloat("Forward"), 0);
    EXPECT_TRUE(a->GetBool("OnGround")) << "characters that never set OnGround must stand on the ground";
    EXPECT_FALSE(a->GetBool("Crouch"));
    for (const char* t : {"ResetMove", "JumpUp", "IsVictoryLap", "IsLankyRun", "Cycling", "IsDead"})
        EXPECT_FALSE(a->GetTrigger(t)) << t;

    a->SetFloat("Forward", 0.7f);
    a->SetBool("OnGround", false);
    a->SetBool("Crouch", true);
    a->SetTrigger("Cycling");
    EXPECT_FLOAT_EQ(a->GetFloat("Forward"), 0.7f);
    EXPECT_FALSE(a->GetBool("OnGround"));
    EXPECT_TRUE(a->GetBool("Crouch"));
    EXPECT_TRUE(a->GetTrigger("Cycling"));
    // A wrong name or type logs a warning, as the test for unknown parameters shows, so a count of
    // zero confirms that the names set above are declared with these types.
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 0u);
}

TEST_F(AnimatorTest, TriggerStaysSetUntilATransitionConsumesIt) {
    eng::Animator* a = MakeBody();
    a->SetTrigger("IsDead");
    EXPECT_TRUE(a->GetTrigger("IsDead"));
    Frames(1);
    EXPECT_FALSE(a->GetTrigger("IsDead")) << "the transition to Dead consumes the trigger";
    EXPECT_EQ(a->currentState(), AnimatorState::Dead);

    // From Dead no transition uses JumpUp: it waits, and fires once Locomotion is back.
    a->SetTrigger("JumpUp");
    Frames(5);
    EXPECT_TRUE(a->GetTrigger("JumpUp"));
    EXPECT_EQ(a->currentState(), AnimatorState::Dead);
    a->SetTrigger("ResetMove");
    // One step takes one transition: this frame consumes ResetMove and lands in Locomotion, and
    // the waiting JumpUp fires only in the next frame.
    Frames(1);
    EXPECT_EQ(a->currentState(), AnimatorState::Locomotion);
    Frames(1);
    EXPECT_EQ(a->currentState(), AnimatorState::Jump);
    EXPECT_FALSE(a->GetTrigger("JumpUp"));
}

TEST_F(AnimatorTest, ResetTriggerClearsAPendingTrigger) {
    eng::Animator* a = MakeBody();
    a->SetTrigger("JumpUp");
    a->ResetTrigger("JumpUp");
    EXPECT_FALSE(a->GetTrigger("JumpUp"));
    // One frame is enough for a pending JumpUp to start the jump, so staying in Locomotion for
    // three shows that nothing of the trigger was left.
    Frames(3);
    EXPECT_EQ(a->currentState(), AnimatorState::Locomotion);
}

TEST_F(AnimatorTest, TriggersLeadToTheirStatesAndResetMoveLeadsBack) {
    struct Case {
        const char* name;
        const char* before;  // a trigger to reach the starting state, or null
        const char* trigger;
        AnimatorState expected;
    };
    // The last row expects the starting state again: Cycling has no way into Jump, so the trigger
    // must leave the state alone.
    const Case cases[] = {
        {"jump from running", nullptr, "JumpUp", AnimatorState::Jump},
        {"carrying run", nullptr, "IsLankyRun", AnimatorState::LankyRun},
        {"victory from running", nullptr, "IsVictoryLap", AnimatorState::Victory},
        {"cycling", nullptr, "Cycling", AnimatorState::Cycling},
        {"dead", nullptr, "IsDead", AnimatorState::Dead},
        {"victory while carrying", "IsLankyRun", "IsVictoryLap", AnimatorState::Victory},
        {"jump while carrying", "IsLankyRun", "JumpUp", AnimatorState::Jump},
        {"dead while cycling", "Cycling", "IsDead", AnimatorState::Dead},
        {"back to running from the jump", "JumpUp", "ResetMove", AnimatorState::Locomotion},
        {"back to running from cycling", "Cycling", "ResetMove", AnimatorState::Locomotion},
        {"back to running from the dance", "IsVictoryLap", "ResetMove", AnimatorState::Locomotion},
        {"no jump while cycling", "Cycling", "JumpUp", AnimatorState::Cycling},
    };
    for (const Case& c : cases) {
        // A new body per row starts from Locomotion, so no state or pending trigger carries over
        // from the row before.
        eng::Animator* a = MakeBody(c.name);
        if (c.before) {
            a->SetTrigger(c.before);
            // The first trigger needs a frame of its own. Set together, both would be pending in
            // Locomotion, and the row would no longer test the transition out of its starting
            // state.
            Frames(1);
        }
        a->SetTrigger(c.trigger);
        Frames(1);
        EXPECT_EQ(a->currentState(), c.expected) << c.name << ": in " << a->currentStateName();
    }
}

TEST_F(AnimatorTest, ResetMoveInLocomotionIsConsumedSoALaterJumpIsNotCutShort) {
    eng::Animator* a = MakeBody();
    a->SetTrigger("ResetMove");  // the crowd's run state sets it on entry
    a->SetFloat("Forward", 1);
    Frames(1);
    // The trigger is used up although the state is already Locomotion. Left pending, it would pull
    // the body out of the next jump, as ResetMove does from Jump in the table above.
    EXPECT_FALSE(a->GetTrigger("ResetMove"));
    a->SetTrigger("JumpUp");
    // Ten frames instead of one give a leftover ResetMove time to end the jump.
    Frames(10);
    EXPECT_EQ(a->currentState(), AnimatorState::Jump);
}

TEST_F(AnimatorTest, CarryingRunEndsWhenForwardRisesToARun) {
    eng::Animator* a = MakeBody();
    // 0.7 is low enough to keep the carrying run going for ten frames, while 1 ends it in a single
    // frame, so the limit lies above 0.7 and no higher than 1.
    a->SetFloat("Forward", 0.7f);
    a->SetTrigger("IsLankyRun");
    Frames(10);
    EXPECT_EQ(a->currentState(), AnimatorState::LankyRun);
    a->SetFloat("Forward", 1);
    Frames(1);
    EXPECT_EQ(a->currentState(), AnimatorState::Locomotion);
}

TEST_F(AnimatorTest, UnknownOrMistypedParameterWarnsOnceAndChangesNothing) {
    eng::Animator* a = MakeBody();
    a->SetFloat("Forwrd", 1);
    a->SetFloat("Forwrd", 2);
    EXPECT_FLOAT_EQ(a->GetFloat("Forwrd"), 0);
    // Two writes and one read have used the bad name by now, yet it is logged once.
    EXPECT_EQ(log.CountContaining("'Forwrd' does not exist"), 1u);
    a->SetBool("Forward", true);
    EXPECT_EQ(log.CountContaining("'Forward' is used with the wrong type"), 1u);
    // The refused bool must not leak into the float as 1.
    EXPECT_FLOAT_EQ(a->GetFloat("Forward"), 0);
    // Writing to an unknown name does not create the parameter.
    EXPECT_FALSE(a->HasParameter("Forwrd"));
}

TEST_F(AnimatorTest, ContentDeclaresMoreParameters) {
    eng::Animator* a = nullptr;
    {
        // The entries go in while the batch is open, and the reads wait until its scope has ended.
        // No frame runs in between, so the declared values must be in force by then.
        eng::Engine::Batch batch(engine);
        a = engine.CreateObject("Body")->AddComponent<eng::Animator>();
        a->m_Parameters.push_back({"Wave", eng::AnimatorParameterType::Bool, 0, true});
        // The nameless entry is there to provoke the log line checked below. It must not stop the
        // valid entry beside it from working.
        a->m_Parameters.push_back({"", eng::AnimatorParameterType::Float, 0, false});
    }
    // Nobody called SetBool, so true can only come from the last field of the declaration.
    EXPECT_TRUE(a->GetBool("Wave"));
    EXPECT_TRUE(log.Contains("has no m_Name"));
}

TEST_F(AnimatorTest, RunCycleSpeedFollowsForwardAndSpeed) {
    struct Case {
        float forward;
        float speed;
        float expectedPhase;  // after 0.25 s, with 1.4 cycles per second at Forward 1
    };
    // Ten steps of 0.025 s make 0.25 s, so Forward 1 at speed 1 gives 1.4 * 0.25 = 0.35. Half of
    // Forward halves it to 0.175, and speed 2 doubles it to 0.7. The phases stay below 1, so no
    // row completes a cycle.
    const Case cases[] = {{0, 1, 0}, {0.5f, 1, 0.175f}, {1, 1, 0.35f}, {1, 2, 0.7f}, {1, 0, 0}};
    for (const Case& c : cases) {
        eng::Animator* a = MakeBody();
        a->SetFloat("Forward", c.forward);
        a->SetSpeed(c.speed);
        Frames(10, 0.025f);
        EXPECT_NEAR(a->cyclePhase(), c.expectedPhase, 1e-4f) << "Forward " << c.forward << " speed " << c.speed;
    }
}

TEST_F(AnimatorTest, SkeletonHasEveryBoneOnceWithItsCapsule) {
    eng::Animator* a = MakeBody();
    ASSERT_TRUE(a->skeleton().IsBound());
    std::set<std::string> names;
    for (size_t i = 0; i < a->boneCount(); ++i) {
        const eng::BoneInfo b = a->bone(i);
        // The assert ends the test here, before the lines below would dereference a null
        // transform.
        ASSERT_NE(b.transform, nullptr) << b.name;
        EXPECT_EQ(b.transform->gameObject().name(), b.name);
        EXPECT_GT(b.length, 0) << b.name;
        EXPECT_GT(b.radius, 0) << b.name;
        EXPECT_TRUE(b.transform->IsChildOf(a->transform())) << b.name;
        names.insert(b.name);
    }
    // A set keeps one copy of a name, so a bone listed twice in place of another would leave the
    // size short.
    EXPECT_EQ(names.size(), static_cast<size_t>(eng::kHumanBoneCount));
    // At rest the head's top is at the body height.
    const eng::Transform* head = a->GetBoneTransform(HumanBone::Head);
    EXPECT_EQ(head->parent(), a->GetBoneTransform(HumanBone::Spine));
    // The capsule's round cap reaches one radius past the bone's tip, so the radius is added to
    // get the top of the head.
    EXPECT_NEAR(a->skeleton().TipPosition(HumanBone::Head).y + a->bone(static_cast<size_t>(HumanBone::Head)).radius,
                a->m_Height, 0.05f);
}

TEST_F(AnimatorTest, ExistingBonesAreFoundByNameInsteadOfBuilt) {
    eng::Object* o = engine.CreateObject("Body");
    eng::Object* hips = engine.CreateObject("Hips", &o->transform());
    eng::Object* rig = engine.CreateObject("Rig", &hips->transform());  // bones may sit deeper
    eng::Object* spine = engine.CreateObject("Spine", &rig->transform());
    // The animator comes last, so the bones are already there for it to find. Added first, it
    // would build its own set.
    eng::Animator* a = o->AddComponent<eng::Animator>();
    EXPECT_EQ(a->GetBoneTransform(HumanBone::Hips), &hips->transform());
    EXPECT_EQ(a->GetBoneTransform(HumanBone::Spine), &spine->transform());
    // Head was not supplied, so it is built and hung under the Spine that was found.
    EXPECT_EQ(a->GetBoneTransform(HumanBone::Head)->parent(), &spine->transform());
    // Hips is still the only child, which shows that no second skeleton was built beside it.
    EXPECT_EQ(o->transform().childCount(), 1u);
}

TEST_F(AnimatorTest, RunningSwingsTheFeetInOppositeDirections) {
    eng::Animator* a = MakeBody();
    a->SetFloat("Forward", 1);
    Frames(30);  // past the blend-in
    float minProduct = 0;
    bool leftAhead = false, rightAhead = false;
    // Sixty frames are one second, or 1.4 cycles at Forward 1, so each foot passes its foremost
    // point at least once.
    for (int i = 0; i < 60; ++i) {
        Frames(1);
        const float l = a->GetBoneTransform(HumanBone::LeftFoot)->position().z;
        const float r = a->GetBoneTransform(HumanBone::RightFoot)->position().z;
        // The body stands at the origin, so the signs of z tell front from back. The product drops
        // below zero only when the feet are on opposite sides: 0.8 ahead and 0.7 behind give
        // -0.56.
        minProduct = std::min(minProduct, l * r);
        leftAhead = leftAhead || l > 0.5f;
        rightAhead = rightAhead || r > 0.5f;
    }
    EXPECT_TRUE(leftAhead && rightAhead) << "each foot comes forward in a cycle";
    EXPECT_LT(minProduct, -0.5f) << "one foot is ahead while the other is behind";
}

TEST_F(AnimatorTest, DeadPoseLiesOnTheGround) {
    eng::Animator* a = MakeBody();
    a->SetTrigger("IsDead");
    // One second is long enough for the blend into the dead pose to finish, which the last check
    // confirms.
    Frames(60);
    EXPECT_LT(a->GetBoneTransform(HumanBone::Head)->position().y, 0.25f * a->m_Height);
    EXPECT_FALSE(a->IsInTransition());
}

TEST_F(AnimatorTest, DisabledAnimatorKeepsItsPoseAndStillTakesParameters) {
    eng::Animator* a = MakeBody();
    a->SetFloat("Forward", 1);
    Frames(20);
    a->SetEnabled(false);
    // Taken as a copy after disabling, so the exact comparison below catches even a tiny later
    // change.
    const eng::Quaternion held = a->GetBoneTransform(HumanBone::LeftUpperLeg)->localRotation();
    const float phase = a->cyclePhase();
    a->SetTrigger("IsDead");
    Frames(20);
    EXPECT_EQ(a->GetBoneTransform(HumanBone::LeftUpperLeg)->localRotation(), held);
    EXPECT_FLOAT_EQ(a->cyclePhase(), phase);
    EXPECT_TRUE(a->GetTrigger("IsDead"));
    // The trigger outlasted twenty disabled frames and fires in the first enabled one.
    a->SetEnabled(true);
    Frames(1);
    EXPECT_EQ(a->currentState(), AnimatorState::Dead);
}

TEST_F(AnimatorTest, TriggersCanBeSetByNameFromContent) {
    eng::Animator* a = MakeBody();
    // std::any keeps the exact type it is given. A bare literal would be held as const char*,
    // which does not match a receiver that asks for a std::string.
    const std::any arg = std::string("IsVictoryLap");
    a->gameObject().SendMessage("SetTrigger", arg);
    EXPECT_TRUE(a->GetTrigger("IsVictoryLap"));
}

}  // namespace
}  // namespace bodies_test
