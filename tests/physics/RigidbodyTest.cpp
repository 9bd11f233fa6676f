// Rigid bodies: force modes, gravity, kinematic following, write-back, joints.
#include "PhysicsFixture.h"
#include "platform/physics/Joint.h"
#include "platform/physics/MeshCollider.h"

namespace physics_test {
namespace {

using eng::Vector3;

class Bodies : public PhysicsFixture {
protected:
    eng::Rigidbody* Ball(const Vector3& at, float mass = 2, bool gravity = false) {
        eng::Object* o = engine.CreateObject("Ball");
        o->transform().SetPosition(at);
        o->AddComponent<eng::SphereCollider>()->SetRadius(0.25f);
        auto* rb = o->AddComponent<eng::Rigidbody>();
        rb->SetMass(mass);
        rb->SetUseGravity(gravity);
        return rb;
    }
};

TEST_F(Bodies, ForceModesChangeVelocityByTheirOwnRules) {
    // Mass 2, force (10, 0, 0) given once, then one 0.02 s step.
    const struct {
        const char* name;
        eng::ForceMode mode;
        float expectedVx;
    } cases[] = {
        {"Force: F / m over one step", eng::ForceMode::Force, 10.0f / 2 * kDt},
        {"Acceleration: F over one step", eng::ForceMode::Acceleration, 10.0f * kDt},
        {"Impulse: F / m at once", eng::ForceMode::Impulse, 10.0f / 2},
        {"VelocityChange: F at once", eng::ForceMode::VelocityChange, 10.0f},
    };
    for (const auto& c : cases) {
        auto* rb = Ball({0, 10, 0});
        rb->AddForce({10, 0, 0}, c.mode);
        engine.Step(kDt);
        EXPECT_NEAR(rb->velocity().x, c.expectedVx, 1e-4f) << c.name;
        // A continuous force lasts one step only.
        engine.Step(kDt);
        EXPECT_NEAR(rb->velocity().x, c.expectedVx, 1e-4f) << c.name;
        engine.DestroyImmediate(&rb->gameObject());
    }
}

TEST_F(Bodies, GravityPullsDynamicBodiesAndWritesThePoseBack) {
    auto* falling = Ball({0, 10, 0}, 1, true);
    auto* floating = Ball({3, 10, 0}, 1, false);
    Frames(50);  // one second
    EXPECT_NEAR(falling->velocity().y, -9.81f, 0.05f);
    EXPECT_NEAR(falling->transform().position().y, 10 - 0.5f * 9.81f, 0.15f);
    EXPECT_EQ(falling->transform().position(), falling->position());
    EXPECT_NEAR(floating->transform().position().y, 10.0f, 1e-5f);
}

// A dynamic body below another's object falls with it, not twice as far,
// whatever order the bodies were made in or were left in when another body
// was taken out of the world.
TEST_F(Bodies, ABodyBelowAnotherBodyFallsWithItInAnyOrder) {
    enum class Order { ParentFirst, ChildFirst, ChildMovedBeforeParent };
    const struct {
        const char* name;
        Order order;
    } cases[] = {{"parent's body made first", Order::ParentFirst},
                 {"child's body made first", Order::ChildFirst},
                 {"a body removed, the child's taking its place", Order::ChildMovedBeforeParent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Engine e;
        eng::Object* parent = e.CreateObject("Parent");
        parent->transform().SetPosition({0, 50, 0});
        eng::Object* child = e.CreateObject("Child", &parent->transform());
        child->transform().SetLocalPosition({5, 0, 0});
        auto addBody = [](eng::Object* o) {
            o->AddComponent<eng::SphereCollider>()->SetRadius(0.5f);
            o->AddComponent<eng::Rigidbody>();
        };
        eng::Object* other = nullptr;
        if (c.order == Order::ChildMovedBeforeParent) {
            other = e.CreateObject("Other");
            other->transform().SetPosition({-20, 0, 0});
            addBody(other);
        }
        if (c.order == Order::ChildFirst) addBody(child);
        addBody(parent);
        if (c.order != Order::ChildFirst) addBody(child);
        if (other) e.DestroyImmediate(other);
        float apart = 0;  // the most the two were apart in height
        for (int i = 0; i < 25; ++i) {
            e.Step(kDt);
            apart = std::max(apart, std::fabs(child->transform().position().y - parent->transform().position().y));
        }
        EXPECT_LT(apart, 0.01f);
        EXPECT_LT(parent->transform().position().y, 49.0f) << "did not fall";
        EXPECT_NEAR(child->transform().position().x - parent->transform().position().x, 5.0f, 0.01f);
    }
}

TEST_F(Bodies, MovingTheTransformByHandTeleportsADynamicBody) {
    auto* rb = Ball({0, 0, 0});
    rb->SetVelocity({1, 0, 0});
    Frames(5);
    rb->transform().SetPosition({0, 20, 0});
    engine.Step(kDt);
    EXPECT_NEAR(rb->transform().position().y, 20.0f, 1e-4f);
    EXPECT_NEAR(rb->velocity().x, 1.0f, 1e-4f);
}

TEST_F(Bodies, AKinematicBodyFollowsItsTransformAndPushesDynamicOnes) {
    eng::Object* pusher = Box("Pusher", {0, 0.5f, 0}, {2, 1, 1});
    auto* kin = pusher->AddComponent<eng::Rigidbody>();
    kin->SetIsKinematic(true);
    auto* ball = Ball({0, 0.5f, 1.5f}, 1);
    for (int i = 0; i < 50; ++i) {
        pusher->transform().SetPosition(pusher->transform().position() + Vector3(0, 0, 4) * kDt);
        engine.Step(kDt);
    }
    EXPECT_NEAR(kin->position().z, 4.0f, 1e-3f);
    EXPECT_GT(ball->transform().position().z, 4.5f) << "the kinematic body did not push";
    // Forces do nothing to a kinematic body.
    kin->AddForce({0, 1000, 0}, eng::ForceMode::VelocityChange);
    engine.Step(kDt);
    EXPECT_NEAR(pusher->transform().position().y, 0.5f, 1e-5f);
}

TEST_F(Bodies, MovePositionOnAKinematicBodyArrivesAfterTheStep) {
    eng::Object* o = Box("Lift", {0, 0, 0}, {1, 1, 1});
    auto* rb = o->AddComponent<eng::Rigidbody>();
    rb->SetIsKinematic(true);
    rb->MovePosition({0, 2, 0});
    EXPECT_EQ(o->transform().position(), Vector3(0, 0, 0));
    engine.Step(kDt);
    EXPECT_EQ(o->transform().position(), Vector3(0, 2, 0));
}

TEST_F(Bodies, TorqueAndVelocityChangeSpinABody) {
    auto* rb = Ball({0, 0, 0});
    rb->AddTorque({5, 0, 0}, eng::ForceMode::VelocityChange);
    engine.Step(kDt);
    EXPECT_NEAR(rb->angularVelocity().x, 5.0f, 0.05f);
    auto* other = Ball({5, 0, 0});
    other->AddTorque({5, 0, 0}, eng::ForceMode::Force);
    engine.Step(kDt);
    EXPECT_GT(other->angularVelocity().x, 0.0f);
}

TEST_F(Bodies, BadMassIsRefusedWithAnError) {
    auto* rb = Ball({0, 0, 0}, 2);
    rb->SetMass(0);
    EXPECT_EQ(rb->mass(), 2.0f);
    EXPECT_TRUE(log.Contains("mass"));
}

TEST_F(Bodies, JointsHoldBodiesTogetherUnderGravity) {
    enum class Kind { Hinge, Character, Fixed };
    for (Kind kind : {Kind::Hinge, Kind::Character, Kind::Fixed}) {
        eng::Engine e;
        // An upper arm hanging from the world, a forearm hanging from it.
        eng::Object* upper = e.CreateObject("Upper");
        upper->transform().SetPosition({0, 10, 0});
        upper->AddComponent<eng::SphereCollider>()->SetRadius(0.2f);
        auto* upperRb = upper->AddComponent<eng::Rigidbody>();
        eng::Object* lower = e.CreateObject("Lower");
        lower->transform().SetPosition({1, 10, 0});
        lower->AddComponent<eng::SphereCollider>()->SetRadius(0.2f);
        lower->AddComponent<eng::Rigidbody>();
        eng::Joint* shoulder = nullptr;
        eng::Joint* elbow = nullptr;
        switch (kind) {
            case Kind::Hinge:
                shoulder = upper->AddComponent<eng::HingeJoint>();
                elbow = lower->AddComponent<eng::HingeJoint>();
                break;
            case Kind::Character:
                shoulder = upper->AddComponent<eng::CharacterJoint>();
                elbow = lower->AddComponent<eng::CharacterJoint>();
                break;
            case Kind::Fixed:
                shoulder = upper->AddComponent<eng::FixedJoint>();
                elbow = lower->AddComponent<eng::FixedJoint>();
                break;
        }
        shoulder->SetAxis({0, 0, 1});
        elbow->SetAxis({0, 0, 1});
        elbow->SetAnchor({-0.5f, 0, 0});
        elbow->SetConnectedBody(upperRb);
        for (int i = 0; i < 100; ++i) e.Step(kDt);
        EXPECT_TRUE(shoulder->IsActive());
        EXPECT_TRUE(elbow->IsActive());
        const float d = glm::length(lower->transform().position() - upper->transform().position());
        EXPECT_NEAR(d, 1.0f, 0.05f) << static_cast<int>(kind);
        EXPECT_NEAR(glm::length(upper->transform().position() - Vector3(0, 10, 0)), 0.0f, 0.05f)
            << static_cast<int>(kind);
        if (kind == Kind::Fixed)  // a chain of two soft joints sags a little, it does not swing
            EXPECT_NEAR(lower->transform().position().y, 10.0f, 0.1f);
        else
            EXPECT_LT(lower->transform().position().y, 9.6f) << "the elbow did not swing down";
    }
}

// A body already turned when it is joined to the world keeps its pose: the
// world's side of the joint is placed where the anchor is, turned as the body
// is, so a hinge's angle starts at 0 there and its limits count from it.
TEST_F(Bodies, ABodyTurnedBeforeItIsJoinedToTheWorldKeepsItsPose) {
    enum class Kind { Hinge, Character, Fixed };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {{"hinge", Kind::Hinge}, {"character joint", Kind::Character}, {"fixed joint", Kind::Fixed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Engine e;
        eng::Object* arm = e.CreateObject("Arm");
        arm->transform().SetPosition({0, 5, 0});
        const eng::Quaternion turned = eng::math::Euler(0, 60, 0);
        arm->transform().SetRotation(turned);
        arm->AddComponent<eng::BoxCollider>()->SetSize({0.2f, 0.2f, 2});
        arm->AddComponent<eng::Rigidbody>()->SetUseGravity(false);
        eng::Joint* joint = nullptr;
        eng::HingeJoint* hinge = nullptr;
        switch (c.kind) {
            case Kind::Hinge:
                joint = hinge = arm->AddComponent<eng::HingeJoint>();
                hinge->SetUseLimits(true);
                hinge->SetLimits({-5, 5});
                break;
            case Kind::Character: joint = arm->AddComponent<eng::CharacterJoint>(); break;
            case Kind::Fixed: joint = arm->AddComponent<eng::FixedJoint>(); break;
        }
        joint->SetAxis({1, 0, 0});
        joint->SetAnchor({0, 0, -1});  // at one end of the arm
        for (int i = 0; i < 50; ++i) e.Step(kDt);
        ASSERT_TRUE(joint->IsActive());
        const eng::Quaternion now = arm->transform().rotation();
        const float turn = 2 * std::acos(std::min(1.0f, std::fabs(glm::dot(now, turned)))) * eng::math::kRad2Deg;
        EXPECT_LT(turn, 1.0f) << "turned away from where it was joined";
        EXPECT_NEAR(glm::length(arm->transform().position() - Vector3(0, 5, 0)), 0.0f, 0.01f);
        if (hinge) {
            EXPECT_NEAR(hinge->angle(), 0.0f, 1.0f);
        }
    }
}

TEST_F(Bodies, AHingeLimitStopsTheSwing) {
    eng::Object* door = engine.CreateObject("Door");
    door->transform().SetPosition({1, 10, 0});
    door->AddComponent<eng::SphereCollider>()->SetRadius(0.2f);
    door->AddComponent<eng::Rigidbody>();
    auto* hinge = door->AddComponent<eng::HingeJoint>();
    hinge->SetAxis({0, 0, 1});
    hinge->SetAnchor({-1, 0, 0});
    hinge->SetUseLimits(true);
    hinge->SetLimits({-30, 30});
    Frames(100);
    // Hanging 1 unit from the pivot at (0, 10, 0), at most 30 degrees below level.
    const Vector3 p = door->transform().position();
    EXPECT_NEAR(std::atan2(10 - p.y, p.x) * eng::math::kRad2Deg, 30.0f, 3.0f);
    EXPECT_NEAR(std::fabs(hinge->angle()), 30.0f, 3.0f);
}


// A body is made of the solid colliders of its object, and its parts change
// when a body comes to colliders already standing, or a part goes. (Under
// AddressSanitizer a part or a tree leaf kept past its collider fails too.)
TEST_F(Bodies, PartsFollowColliderChangesAndCharactersMeetThePartsThereAre) {
    Floor();
    // A box standing alone, which a character has already met, takes a body.
    eng::Object* crate = Box("Crate", {0, 1, 3}, {2, 2, 1});
    auto* mover = Controller("Mover", {0, 0.05f, 0});
    Frames(1);
    auto* rb = crate->AddComponent<eng::Rigidbody>();
    rb->SetIsKinematic(true);
    ASSERT_EQ(rb->colliders().size(), 1u);
    Walk(*mover, {0, 0, 10}, 40);
    EXPECT_NEAR(mover->transform().position().z, 3 - 0.5f - 0.5f, 0.05f) << "the crate stops the character";
    // Two parts; one goes, the body keeps the other and leaves the world cleanly.
    auto* second = crate->AddComponent<eng::SphereCollider>();
    ASSERT_EQ(rb->colliders().size(), 2u);
    eng::Destroy(second);
    Frames(1);
    ASSERT_EQ(rb->colliders().size(), 1u);
    EXPECT_EQ(rb->colliders()[0], crate->GetComponent<eng::BoxCollider>());
    crate->SetActive(false);
    Frames(1);
    crate->SetActive(true);
    Frames(1);
    EXPECT_EQ(rb->colliders().size(), 1u);
}

// A triangle mesh on a moving body is left out of it (with an error) but
// still names the body; the body going first must not bring it back.
TEST_F(Bodies, ATriangleMeshLeftOutOfAMovingBodyLeavesWithIt) {
    Floor();
    for (const bool destroyWhole : {true, false}) {
        eng::Object* o = engine.CreateObject("Mesh");
        o->transform().SetPosition({0, 3, 0});
        o->AddComponent<eng::MeshCollider>()->SetTriangles({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
        auto* rb = o->AddComponent<eng::Rigidbody>();
        EXPECT_TRUE(log.Contains("is left out of its Rigidbody")) << destroyWhole;
        Frames(2);
        if (destroyWhole) {
            eng::Destroy(o);  // the body leaves first (components go last first), then the mesh
        } else {
            eng::Destroy(rb);
            Frames(1);
            EXPECT_TRUE(o->GetComponent<eng::MeshCollider>()->IsInWorld()) << "the mesh stays, standing alone";
            eng::Destroy(o);
        }
        Frames(3);  // read the freed body here before the fix
    }
}

}  // namespace
}  // namespace physics_test
