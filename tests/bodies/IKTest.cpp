// Two-bone limb solves and the full-body solver's effectors: targets with
// weights, per-solve offsets (cleared after the solve, never piling up), and
// offset poses.
#include "BodiesFixture.h"
#include "platform/ik/FullBodyIK.h"
#include "platform/ik/OffsetPose.h"
#include "platform/ik/TwoBoneIK.h"

namespace bodies_test {
namespace {

using eng::FullBodyEffector;
using eng::HumanBone;
using eng::Vector3;

// Tests limb solving on three levels: on bare positions, on a chain of transforms, and through the
// full-body component that solves during an engine frame. The component tests step one frame to
// settle the pose, record bone positions, set offsets or a weighted target on the solver's
// effectors, step again and compare. An offset counts for one solve and is then zero, so a test
// that wants it to last adds it before every frame. Offset poses write into those same offsets,
// which ties them to the same rule.
TEST(TwoBoneSolve, ReachesReachableTargetsAndClampsUnreachableOnes) {
    const Vector3 root{0, 0, 0}, mid{0, -1, 0}, end{0, -2, 0}, hint{0, 0, 1};
    struct Case {
        const char* name;
        Vector3 target;
        bool reachable;
        Vector3 expectedEnd;
    };
    // Both bones are 1 long, so the reach is 2. A target beyond it is replaced by the point at
    // distance 2 in its direction: {3, 0, 4} is 5 away with direction {0.6, 0, 0.8}, which gives
    // {1.2, 0, 1.6}.
    const Case cases[] = {
        {"bent in front", {0, -1, 1}, true, {0, -1, 1}},
        {"to the side", {1.2f, -0.9f, 0.3f}, true, {1.2f, -0.9f, 0.3f}},
        {"close to the root", {0.1f, -0.2f, 0}, true, {0.1f, -0.2f, 0}},
        {"exactly at full reach", {0, 0, 2}, true, {0, 0, 2}},
        {"straight beyond reach", {0, -5, 0}, false, {0, -2, 0}},
        {"far off diagonally", {3, 0, 4}, false, {1.2f, 0, 1.6f}},
    };
    for (const Case& c : cases) {
        const eng::TwoBoneSolution s = eng::SolveTwoBone(root, mid, end, c.target, hint);
        EXPECT_EQ(s.reached, c.reachable) << c.name;
        EXPECT_TRUE(Near(s.end, c.expectedEnd, 1e-4f)) << c.name;
        // The lengths must hold in the clamped rows too, where a solver could otherwise stretch
        // the limb to the target.
        EXPECT_NEAR(glm::length(s.mid - root), 1, 1e-4f) << c.name << ": upper bone length";
        EXPECT_NEAR(glm::length(s.end - s.mid), 1, 1e-4f) << c.name << ": lower bone length";
        // A limb at full reach is straight, so its joint lies on the root-target line and has no
        // side to compare.
        if (c.reachable && glm::length(c.target - root) < 1.99f) {
            // The joint bends to the hint's side of the root-target line.
            const Vector3 dir = glm::normalize(c.target - root);
            const Vector3 across = (s.mid - root) - dir * glm::dot(s.mid - root, dir);
            // Both vectors have their part along the line removed, so a positive dot means the
            // same side. For target {0, -1, 1} the joint can sit at {0, 0, 1} or {0, -1, 0}. The
            // first leaves {0, 0.5, 0.5}, as the hint does, and the dot is 0.5; the second gives
            // -0.5.
            EXPECT_GT(glm::dot(across, hint - dir * glm::dot(hint, dir)), 0) << c.name;
        }
    }
}

class IKTest : public BodiesTest {
protected:
    // A body with an animator and a full-body IK on the same object.
    eng::FullBodyIK* MakeIK(eng::Animator** animator = nullptr) {
        // The animator is added before the IK component, so the skeleton it builds is there for
        // the solver to use.
        eng::Animator* a = MakeBody();
        if (animator) *animator = a;
        return a->gameObject().AddComponent<eng::FullBodyIK>();
    }
    // Dereferences both pointers directly, so the component must already have a skeleton that
    // holds the bone.
    eng::Transform& Bone(eng::FullBodyIK& ik, HumanBone b) { return *ik.skeleton()->Bone(b); }
};

TEST_F(IKTest, TwoBoneSolveOnTransformsKeepsBoneLengths) {
    eng::Object* a = engine.CreateObject("Upper");
    eng::Object* b = engine.CreateObject("Lower", &a->transform());
    eng::Object* c = engine.CreateObject("End", &b->transform());
    a->transform().SetPosition({1, 5, 0});
    b->transform().SetLocalPosition({0, -2, 0});
    c->transform().SetLocalPosition({0, -1.5f, 0});
    // The target is about 2.35 from the upper joint. Bones of 2 and 1.5 cover distances from 0.5
    // to 3.5, so it can be reached exactly.
    const Vector3 target{2, 3.5f, 1.5f};
    EXPECT_TRUE(eng::SolveTwoBone(a->transform(), b->transform(), c->transform(), target, 1, {0, 0, 1}));
    EXPECT_TRUE(Near(c->transform().position(), target, 1e-4f));
    EXPECT_NEAR(eng::math::Distance(a->transform().position(), b->transform().position()), 2, 1e-4f);
    EXPECT_NEAR(eng::math::Distance(b->transform().position(), c->transform().position()), 1.5f, 1e-4f);
}

TEST_F(IKTest, EveryEffectorOffsetIsClearedAfterTheSolve) {
    eng::FullBodyIK* ik = MakeIK();
    Frames(1);
    for (int32_t i = 0; i < eng::kFullBodyEffectorCount; ++i) {
        const auto e = static_cast<FullBodyEffector>(i);
        ik->solver.GetEffector(e).positionOffset = {0.3f, -0.2f, 0.4f};
        Frames(1);
        // Compared exactly, because a small remainder would add up over many frames.
        EXPECT_EQ(ik->solver.GetEffector(e).positionOffset, Vector3(0)) << eng::EffectorName(e);
    }
}

TEST_F(IKTest, BodyOffsetMovesTheBodyForOneFrameOnly) {
    struct Case {
        const char* name;
        bool animatorEnabled;
    };
    // A disabled animator no longer rewrites the bones each frame, so in the second case the
    // solver starts from whatever its last solve left and has to get back to the rest pose without
    // help.
    for (const Case c : {Case{"animated", true}, Case{"animator disabled", false}}) {
        eng::Animator* a = nullptr;
        eng::FullBodyIK* ik = MakeIK(&a);
        a->SetEnabled(c.animatorEnabled);
        Frames(1);
        const Vector3 rest = Bone(*ik, HumanBone::Hips).position();
        const Vector3 leftFoot = Bone(*ik, HumanBone::LeftFoot).position();
        for (int frame = 0; frame < 3; ++frame) {
            ik->solver.bodyEffector.positionOffset += Vector3(0.2f, -0.5f, 0.3f);
            Frames(1);
            // The expected place is the same in all three frames. Offsets that piled up would put
            // the hips at rest + {0.4, -1, 0.6} in the second.
            EXPECT_TRUE(Near(Bone(*ik, HumanBone::Hips).position(), rest + Vector3(0.2f, -0.5f, 0.3f), 1e-3f))
                << c.name << ": the offset counts once, frame " << frame;
            EXPECT_TRUE(Near(Bone(*ik, HumanBone::LeftFoot).position(), leftFoot, 1e-2f))
                << c.name << ": the feet stay planted";
        }
        Frames(1);
        EXPECT_TRUE(Near(Bone(*ik, HumanBone::Hips).position(), rest, 1e-3f)) << c.name << ": back once no offset is added";
        // The finished body is switched off before the next case puts another one on the same
        // spot.
        a->gameObject().SetActive(false);
    }
}

TEST_F(IKTest, ShoulderOffsetsLeanTheUpperBodyOnTopOfTheBody) {
    eng::Animator* a = nullptr;
    eng::FullBodyIK* ik = MakeIK(&a);
    Frames(1);
    const Vector3 hips = Bone(*ik, HumanBone::Hips).position();
    const Vector3 head = Bone(*ik, HumanBone::Head).position();
    const Vector3 lean{0, 0, 0.3f};
    ik->solver.bodyEffector.positionOffset += lean;
    ik->solver.leftShoulderEffector.positionOffset += lean;
    ik->solver.rightShoulderEffector.positionOffset += lean;
    Frames(1);
    // The shoulder offsets must not push the hips any further: they move by the body offset alone.
    EXPECT_TRUE(Near(Bone(*ik, HumanBone::Hips).position(), hips + lean, 1e-3f));
    // The body offset accounts for only 0.3 of the head's way forward, so more than 0.2 has to
    // come from the shoulders.
    EXPECT_GT(Bone(*ik, HumanBone::Head).position().z, head.z + 0.5f) << "the chest leans forward past the hips";
}

TEST_F(IKTest, HandEffectorPullsTheHandToItsTargetByItsWeight) {
    eng::FullBodyIK* ik = MakeIK();
    Frames(1);
    // This pose is the base for the blend. The half-weight case expects the midpoint between it
    // and the target, not between the target and where the previous case left the hand.
    const Vector3 animated = Bone(*ik, HumanBone::LeftHand).position();
    const Vector3 target{-1.0f, 7.0f, 2.0f};
    struct Case {
        float weight;
        Vector3 expected;
    };
    for (const Case c : {Case{1, target}, Case{0.5f, glm::mix(animated, target, 0.5f)}, Case{0, animated}}) {
        ik->solver.leftHandEffector.position = target;
        ik->solver.leftHandEffector.positionWeight = c.weight;
        Frames(1);
        EXPECT_TRUE(Near(Bone(*ik, HumanBone::LeftHand).position(), c.expected, 2e-2f)) << "weight " << c.weight;
    }
}

TEST_F(IKTest, UnreachableHandTargetStretchesTheArmTowardIt) {
    eng::FullBodyIK* ik = MakeIK();
    Frames(1);
    const Vector3 shoulder = Bone(*ik, HumanBone::LeftUpperArm).position();
    // The target is about 28 units away, far past the arm's 3.
    ik->solver.leftHandEffector.position = shoulder + Vector3(-20, 0, 20);
    ik->solver.leftHandEffector.positionWeight = 1;
    Frames(1);
    const Vector3 hand = Bone(*ik, HumanBone::LeftHand).position();
    // The shoulder was measured before the solve, so this also fails if the solver drags the
    // shoulder along toward the target.
    EXPECT_NEAR(glm::length(hand - shoulder), 3.0f, 1e-2f) << "upper and lower arm, straight";
    // A dot of 0.999 allows an error of about 2.6 degrees.
    EXPECT_GT(glm::dot(glm::normalize(hand - shoulder), glm::normalize(Vector3(-1, 0, 1))), 0.999f);
}

TEST_F(IKTest, WorksOnBonesFoundByNameWithoutAnAnimator) {
    eng::Object* o = engine.CreateObject("Rig");
    eng::Skeleton builder;
    // The bones are built first by a separate skeleton, so the component added next can find them
    // by name.
    ASSERT_TRUE(builder.Bind(o->transform(), 10, true));
    eng::FullBodyIK* ik = o->AddComponent<eng::FullBodyIK>();
    ASSERT_NE(ik->skeleton(), nullptr);
    const Vector3 rest = Bone(*ik, HumanBone::Hips).position();
    ik->solver.bodyEffector.positionOffset = {0, -1, 0};
    Frames(1);
    EXPECT_TRUE(Near(Bone(*ik, HumanBone::Hips).position(), rest + Vector3(0, -1, 0), 1e-3f));
    // There is no animator to restore the pose, so the return to rest is the solver's own work.
    Frames(1);
    EXPECT_TRUE(Near(Bone(*ik, HumanBone::Hips).position(), rest, 1e-3f));
}

TEST_F(IKTest, OffsetPoseAddsItsOffsetsWeightedAndTurned) {
    eng::FullBodyIK* ik = MakeIK();
    eng::OffsetPose* pose = engine.CreateObject("Pose")->AddComponent<eng::OffsetPose>();
    pose->effectorLinks = {{FullBodyEffector::LeftHand, {1, 0, 0}}, {FullBodyEffector::Body, {0, 0, 2}}};
    // A value set beforehand shows that Apply adds to the offset instead of replacing it, and that
    // the turn applies only to the pose's share.
    ik->solver.leftHandEffector.positionOffset = {0, 1, 0};
    pose->Apply(ik->solver, 0.5f, eng::math::Euler(0, 90, 0));
    // A turn of 90 degrees about y takes x to -z and z to x. The hand's {1, 0, 0} at weight 0.5
    // becomes {0, 0, -0.5} on top of {0, 1, 0}, and the body's {0, 0, 2} becomes {1, 0, 0}.
    EXPECT_TRUE(Near(ik->solver.leftHandEffector.positionOffset, {0, 1, -0.5f}, 1e-5f));
    EXPECT_TRUE(Near(ik->solver.bodyEffector.positionOffset, {1, 0, 0}, 1e-5f));
    EXPECT_EQ(ik->solver.rightHandEffector.positionOffset, Vector3(0));
    Frames(1);
    EXPECT_EQ(ik->solver.leftHandEffector.positionOffset, Vector3(0));
}

}  // namespace
}  // namespace bodies_test
