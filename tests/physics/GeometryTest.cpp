// The controller's contact tests: the quick test of two upright capsules must
// agree with the general capsule test wherever the closest points are unique.
#include <gtest/gtest.h>

#include "platform/physics/Geometry.h"

namespace physics_test {
namespace {

using eng::Vector3;
namespace geom = eng::geom;

TEST(Geometry, UprightCapsulesAgreeWithTheGeneralCapsuleTest) {
    struct Case {
        const char* what;
        Vector3 a, b;  // the moving capsule's segment, radius 0.5
        Vector3 p, q;  // the other's, radius 0.4
        bool touch;
    };
    const Case cases[] = {
        {"side by side, same height", {0, 0.5f, 0}, {0, 1.5f, 0}, {0.8f, 0.5f, 0}, {0.8f, 1.5f, 0}, true},
        {"side by side, spans half shared", {0, 0.5f, 0}, {0, 1.5f, 0}, {0.3f, 1.0f, 0.5f}, {0.3f, 2.0f, 0.5f}, true},
        {"standing on its head", {0.2f, 2.6f, 0}, {0.2f, 3.6f, 0}, {0, 0.5f, 0}, {0, 1.8f, 0}, true},
        {"under it", {0, 0.5f, 0}, {0, 1.5f, 0}, {0.1f, 2.2f, -0.1f}, {0.1f, 3.0f, -0.1f}, true},
        {"too far aside", {0, 0.5f, 0}, {0, 1.5f, 0}, {0.95f, 0.5f, 0}, {0.95f, 1.5f, 0}, false},
        {"aside but far below", {0, 5.5f, 0}, {0, 6.5f, 0}, {0.5f, 0.5f, 0.5f}, {0.5f, 1.5f, 0.5f}, false},
        {"diagonal, near the top end", {0, 0.5f, 0}, {0, 1.5f, 0}, {0.6f, 2.0f, 0.3f}, {0.6f, 2.5f, 0.3f}, true},
    };
    for (const Case& c : cases) {
        geom::Contact fast, general;
        const bool hitFast = geom::UprightCapsules(c.a, c.b, 0.5f, c.p, c.q, 0.4f, fast);
        const bool hitGeneral = geom::CapsuleVsCapsule(c.a, c.b, 0.5f, c.p, c.q, 0.4f, general);
        EXPECT_EQ(hitFast, c.touch) << c.what;
        ASSERT_EQ(hitFast, hitGeneral) << c.what;
        if (!hitFast) continue;
        EXPECT_NEAR(fast.depth, general.depth, 1e-4f) << c.what;
        // Where the spans share heights the closest pair is level: both normals lie flat.
        EXPECT_NEAR(glm::length(fast.normal - general.normal), 0, 1e-3f) << c.what;
        if (fast.normal.y != 0) {
            // Apart in height the closest pair is unique: the points agree too.
            EXPECT_NEAR(glm::length(fast.pointOnShape - general.pointOnShape), 0, 1e-3f) << c.what;
        }
        EXPECT_NEAR(glm::length(fast.normal), 1, 1e-4f) << c.what;
    }
}

TEST(Geometry, UprightCapsulesOnOneAxisStillPushApart) {
    geom::Contact c;
    ASSERT_TRUE(geom::UprightCapsules({0, 0.5f, 0}, {0, 1.5f, 0}, 0.5f, {0, 0.5f, 0}, {0, 1.5f, 0}, 0.5f, c));
    EXPECT_NEAR(c.depth, 1.0f, 1e-4f);
    EXPECT_NEAR(glm::length(c.normal), 1, 1e-4f);
}

}  // namespace
}  // namespace physics_test
