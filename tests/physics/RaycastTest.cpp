// Ray casts: first hit, layers, triggers, moving colliders, camera rays.
#include "PhysicsFixture.h"
#include "platform/physics/CapsuleCollider.h"

namespace physics_test {
namespace {

using eng::Vector3;

class Raycasts : public PhysicsFixture {};

TEST_F(Raycasts, ReportTheFirstHitWithPointNormalDistanceAndTransform) {
    eng::Object* near = Box("Near", {0, 0, 5}, {2, 2, 2});
    Box("Far", {0, 0, 10}, {2, 2, 2});
    eng::RaycastHit hit;
    ASSERT_TRUE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 1}, 100, hit));
    EXPECT_NEAR(hit.point.z, 4.0f, 1e-4f);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
    EXPECT_EQ(hit.transform(), &near->transform());
    EXPECT_EQ(hit.collider(), near->GetComponent<eng::BoxCollider>());
    EXPECT_EQ(hit.rigidbody(), nullptr);
}

TEST_F(Raycasts, HitEveryColliderShapeAtItsSurface) {
    const struct {
        const char* name;
        int kind;  // 0 box, 1 sphere, 2 capsule on a rigid body
        float expectedZ;
    } cases[] = {{"box", 0, 4.5f}, {"sphere", 1, 4.5f}, {"capsule body", 2, 4.5f}};
    for (const auto& c : cases) {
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
        ASSERT_TRUE(eng::Physics::Raycast(eng::Ray({0, 0, 0}, {0, 0, 3}), hit)) << c.name;
        // Rounded shapes are cast with Bullet's convex solver: close, not exact.
        EXPECT_NEAR(hit.point.z, c.expectedZ, 5e-3f) << c.name;
        EXPECT_EQ(hit.gameObject(), o) << c.name;
    }
}

TEST_F(Raycasts, SkipLayersOutsideTheMaskAndTriggersWhenAsked) {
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
    EXPECT_FALSE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 1}, 2.0f));
    EXPECT_FALSE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 0}, 100.0f)) << "a zero direction hits nothing";
}

TEST_F(Raycasts, SeeACollidersNewPlaceAfterTheStep) {
    eng::Object* box = Box("Mover", {0, 0, 5}, {2, 2, 2});
    box->transform().SetPosition({0, 0, 15});
    Frames(1);
    eng::RaycastHit hit;
    ASSERT_TRUE(eng::Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.point.z, 14.0f, 1e-4f);
}

TEST_F(Raycasts, HitControllersWhereTheyMovedTo) {
    auto* cc = Controller("Bot", {0, 0, 5});
    cc->Move({3, 0, 0});
    eng::RaycastHit hit;
    ASSERT_TRUE(eng::Physics::Raycast({3, 1, 0}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider(), cc);
    EXPECT_NEAR(hit.point.z, 4.5f, 5e-3f);
}

}  // namespace
}  // namespace physics_test
