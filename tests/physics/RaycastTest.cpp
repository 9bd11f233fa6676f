// Ray casts: first hit, layers, triggers, moving colliders, camera rays.
#include "PhysicsFixture.h"
#include "platform/physics/CapsuleCollider.h"

namespace physics_test {
namespace {

using eng::Vector3;

// Adds nothing to the fixture; it only gives the tests their suite name. GoogleTest builds a new
// fixture for each test, so boxes made in one are not in the way of the next.
class Raycasts : public PhysicsFixture {};

TEST_F(Raycasts, ReportTheFirstHitWithPointNormalDistanceAndTransform) {
    // Centred at z = 5 and 2 deep, so its front face is at 4 and the ray meets it head on, giving
    // a normal of -z. Far's front face is at 9 on the same line, so a cast that did not pick the
    // nearest hit could report that instead.
    eng::Object* near = Box("Near", {0, 0, 5}, {2, 2, 2});
    Box("Far", {0, 0, 10}, {2, 2, 2});
    eng::RaycastHit hit;
    ASSERT_TRUE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 1}, 100, hit));
    EXPECT_NEAR(hit.point.z, 4.0f, 1e-4f);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
    EXPECT_EQ(hit.transform(), &near->transform());
    EXPECT_EQ(hit.collider(), near->GetComponent<eng::BoxCollider>());
    // Box adds a collider but no Rigidbody, so there is no body to report.
    EXPECT_EQ(hit.rigidbody(), nullptr);
}

TEST_F(Raycasts, HitEveryColliderShapeAtItsSurface) {
    const struct {
        const char* name;
        int kind;  // 0 box, 1 sphere, 2 capsule on a rigid body
        float expectedZ;
    } cases[] = {{"box", 0, 4.5f}, {"sphere", 1, 4.5f}, {"capsule body", 2, 4.5f}};
    for (const auto& c : cases) {
        // Raycast takes no engine argument, so the check on the hit object also shows that the
        // cast reaches this engine while the fixture's own empty one is still alive.
        eng::Engine e;
        eng::Object* o = e.CreateObject(c.name);
        o->transform().SetPosition({0, 0, 5});
        if (c.kind == 0) o->AddComponent<eng::BoxCollider>();
        if (c.kind == 1) o->AddComponent<eng::SphereCollider>();
        if (c.kind == 2) {
            o->AddComponent<eng::CapsuleCollider>();
            o->AddComponent<eng::Rigidbody>()->SetIsKinematic(true);
        }
        eng::RaycastHit hit;
        // The direction has length 3 on purpose: the hit point must not depend on the direction
        // being a unit vector.
        ASSERT_TRUE(eng::Physics::Raycast(eng::Ray({0, 0, 0}, {0, 0, 3}), hit)) << c.name;
        // Rounded shapes are cast with Bullet's convex solver: close, not exact.
        EXPECT_NEAR(hit.point.z, c.expectedZ, 5e-3f) << c.name;
        EXPECT_EQ(hit.gameObject(), o) << c.name;
    }
}

TEST_F(Raycasts, SkipLayersOutsideTheMaskAndTriggersWhenAsked) {
    // Along the ray the front faces stand at 2.5 (Hidden), 4.5 (Zone) and 7.5 (Wall), so each
    // change of mask or trigger setting below moves the first hit to a different box.
    eng::Object* hidden = Box("Hidden", {0, 0, 3}, {2, 2, 1});
    hidden->SetLayer(eng::Layers::IgnoreRaycast);
    Box("Zone", {0, 0, 5}, {2, 2, 1}, "Untagged", true);
    eng::Object* wall = Box("Wall", {0, 0, 8}, {2, 2, 1});
    eng::RaycastHit hit;
    ASSERT_TRUE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.gameObject()->name(), "Zone");
    ASSERT_TRUE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, eng::kInfinity, eng::Layers::DefaultRaycastLayers,
                                      eng::QueryTriggerInteraction::Ignore));
    EXPECT_EQ(hit.gameObject(), wall);
    ASSERT_TRUE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, eng::kInfinity, eng::Layers::AllLayers));
    EXPECT_EQ(hit.gameObject(), hidden);
    // Stops at 2, short of all three front faces.
    EXPECT_FALSE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 1}, 2.0f));
    EXPECT_FALSE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 0}, 100.0f)) << "a zero direction hits nothing";
}

TEST_F(Raycasts, SeeACollidersNewPlaceAfterTheStep) {
    eng::Object* box = Box("Mover", {0, 0, 5}, {2, 2, 2});
    box->transform().SetPosition({0, 0, 15});
    // The move was made on the transform after the collider existed; the step lets the physics
    // world take it up. The front face is then at 15 - 1 = 14.
    Frames(1);
    eng::RaycastHit hit;
    ASSERT_TRUE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.point.z, 14.0f, 1e-4f);
}

TEST_F(Raycasts, HitControllersWhereTheyMovedTo) {
    auto* cc = Controller("Bot", {0, 0, 5});
    cc->Move({3, 0, 0});
    eng::RaycastHit hit;
    // Cast straight after Move, with no step between. The ray runs at x = 3 and at the capsule's
    // mid-height, y = 1, so a capsule left at x = 0 with radius 0.5 would be missed. The expected
    // 4.5 is 5 minus the bare radius: the tolerance is smaller than the 0.02 skin width.
    ASSERT_TRUE(eng::Physics::Raycast({3, 1, 0}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider(), cc);
    EXPECT_NEAR(hit.point.z, 4.5f, 5e-3f);
}

// A controller rescaled at run time is met at its new size by rays (and so
// by bodies, which meet the same Bullet capsule) from the next step, whether
// or not it moves itself meanwhile: x and z scale the radius, y the height
// and the centre.
TEST_F(Raycasts, HitARescaledControllerAtItsNewSurface) {
    const struct {
        const char* name;
        Vector3 scale;
        bool moves;  // a Move between the change and the step
    } cases[] = {{"grown 4 times, then moved", {4, 4, 4}, true},
                 {"grown 4 times, standing", {4, 4, 4}, false},
                 {"wider only", {3, 1, 2}, true},
                 {"taller only", {1, 3, 1}, false},
                 {"shrunk to half", {0.5f, 0.5f, 0.5f}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Engine e;
        eng::Object* o = e.CreateObject("Bot");
        auto* cc = o->AddComponent<eng::CharacterController>();
        cc->SetRadius(0.5f);
        cc->SetHeight(2.0f);
        cc->SetCenter({0, 1, 0});
        // Steps at scale 1 first, so the new scale has to change a capsule already in use rather
        // than one being set up.
        for (int i = 0; i < 2; ++i) e.Step(kDt);
        o->transform().SetLocalScale(c.scale);
        if (c.moves) cc->Move({0, 0, 0.001f});
        for (int i = 0; i < 2; ++i) e.Step(kDt);
        // One radius has to serve both x and z, so the larger scale wins: {3, 1, 2} gives 0.5 * 3
        // = 1.5.
        const float radius = 0.5f * std::max(c.scale.x, c.scale.z);
        const float middle = c.scale.y;  // the centre, scaled
        // Half the height is 1 * scale.y, but a capsule is never shorter than its two round ends.
        // For {3, 1, 2} the half height of 1 gives way to the radius 1.5, so the top is at 1 + 1.5
        // = 2.5; for {4, 4, 4} it is 4 + 4 = 8.
        const float top = middle + std::max(c.scale.y, radius);
        // Read back because the cases that move shift z slightly, and both rays must pass through
        // the capsule's axis to meet its full radius and its highest point.
        const float z = o->transform().position().z;
        eng::RaycastHit hit;
        ASSERT_TRUE(eng::Physics::Raycast({-20, middle, z}, {1, 0, 0}, hit, 40.0f));
        EXPECT_EQ(hit.collider(), cc);
        EXPECT_NEAR(hit.point.x, -radius, 5e-3f) << "the side is not where the new radius puts it";
        ASSERT_TRUE(eng::Physics::Raycast({0, 20, z}, {0, -1, 0}, hit, 40.0f));
        EXPECT_NEAR(hit.point.y, top, 5e-3f) << "the top is not where the new height puts it";
    }
}

}  // namespace
}  // namespace physics_test
