// Spline colliders: a track platform's strip follows its curve, carries a
// controller round the bend, answers ray casts on its top face, and refuses
// bad settings with an error and a safe value.
#include <cmath>

#include "PhysicsFixture.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/SplineCollider.h"
#include "platform/spline/SplineComputer.h"

namespace physics_test {
namespace {

using eng::Vector3;

class SplineColliders : public PhysicsFixture {
protected:
    // A quarter circle of radius 10 about (10, 0, 0), from the origin heading
    // +z round to (10, 0, 10) heading +x, on an object placed at `at`.
    eng::SplineCollider* Bend(const Vector3& at = {0, 0, 0}, float width = 4, float thickness = 0.5f) {
        eng::Object* o = engine.CreateObject("Bend");
        o->SetTag("Platform");
        o->transform().SetPosition(at);
        auto* spline = o->AddComponent<eng::spline::SplineComputer>();
        std::vector<Vector3> pts;
        for (int i = 0; i <= 8; ++i) {
            const float a = static_cast<float>(i) / 8 * 1.5707964f;
            pts.push_back({10 - 10 * std::cos(a), 0, 10 * std::sin(a)});
        }
        spline->SetPoints(pts);
        auto* col = o->AddComponent<eng::SplineCollider>();
        col->m_Width = width;
        col->m_Thickness = thickness;
        EXPECT_TRUE(col->Rebuild());
        return col;
    }
    eng::spline::SplineComputer* SplineOf(eng::SplineCollider* c) {
        return c->gameObject().GetComponent<eng::spline::SplineComputer>();
    }
};

TEST_F(SplineColliders, TopFaceFollowsTheCurveAcrossItsWidthAndNowhereElse) {
    eng::SplineCollider* bend = Bend({0, 2, 0});
    Frames(1);
    auto* spline = SplineOf(bend);
    struct Case {
        double percent;
        float across;  // along the sample's right
        bool hits;
    };
    const Case cases[] = {{0.1, 0, true}, {0.5, 1.8f, true}, {0.5, -1.8f, true}, {0.9, 0, true},
                          {0.5, 2.3f, false}, {0.5, -2.3f, false}};
    for (const Case& c : cases) {
        const eng::spline::SplineSample s = spline->Evaluate(c.percent);
        const Vector3 from = s.position + s.right * c.across + Vector3(0, 5, 0);
        eng::RaycastHit hit;
        const bool got = eng::Physics::Raycast(from, {0, -1, 0}, 20, hit);
        EXPECT_EQ(got, c.hits) << c.percent << " " << c.across;
        if (!got || !c.hits) continue;
        EXPECT_NEAR(hit.point.y, 2, 1e-3f);
        EXPECT_NEAR(hit.normal.y, 1, 1e-3f);
        EXPECT_EQ(hit.transform()->gameObject().name(), "Bend");
    }
    // Sides and ends are closed: a ray along the track from before its start meets the end cap.
    eng::RaycastHit hit;
    ASSERT_TRUE(eng::Physics::Raycast({0, 1.8f, -5}, {0, 0, 1}, 20, hit));
    EXPECT_NEAR(hit.point.z, 0, 0.05f);
    EXPECT_LT(hit.normal.z, -0.9f);
}

TEST_F(SplineColliders, AControllerRidesRoundTheBendAndFallsOffWhenItGoesStraight) {
    Bend();
    auto* round = Controller("Round", {0, 0.3f, 0.5f});
    auto* straight = Controller("Straight", {0, 0.3f, 0.5f});
    straight->SetDetectCollisions(false);  // the two start in the same place
    round->SetDetectCollisions(false);
    float fallRound = 0, fallStraight = 0;
    for (int i = 0; i < 150; ++i) {
        // Round follows the curve's heading at its own position; Straight keeps +z.
        const Vector3 p = round->transform().position();
        const Vector3 fromCentre = glm::normalize(Vector3(p.x - 10, 0, p.z));
        const Vector3 heading(-fromCentre.z, 0, fromCentre.x);  // the tangent, turning towards +x
        const Vector3 h = heading.x < 0 ? -heading : heading;
        fallRound = round->isGrounded() ? -30 * kDt : fallRound - 30 * kDt;
        fallStraight = straight->isGrounded() ? -30 * kDt : fallStraight - 30 * kDt;
        round->Move(Vector3(h.x * 3, fallRound, h.z * 3) * kDt);
        straight->Move(Vector3(0, fallStraight, 3) * kDt);
        engine.Step(kDt);
    }
    const Vector3 r = round->transform().position(), s = straight->transform().position();
    EXPECT_TRUE(round->isGrounded());
    EXPECT_NEAR(r.y, 0, 0.05f);
    EXPECT_NEAR(glm::length(Vector3(r.x - 10, 0, r.z)), 10, 0.5f) << "left the middle of the track";
    EXPECT_GT(r.x, 3) << "did not get far round the bend";
    EXPECT_FALSE(straight->isGrounded());
    EXPECT_LT(s.y, -1);
}

TEST_F(SplineColliders, RebuildFollowsNewPointsAndAZeroThicknessIsABareSurface) {
    eng::SplineCollider* bend = Bend({0, 0, 0}, 4, 0);
    const size_t bareTriangles = bend->mesh()->triangleCount();
    EXPECT_EQ(bareTriangles, static_cast<size_t>(2 * bend->sectionCount()));
    auto* spline = SplineOf(bend);
    const Vector3 line[] = {{0, 1, 0}, {0, 1, 30}};
    spline->SetPoints(line);
    ASSERT_TRUE(bend->Rebuild());
    EXPECT_EQ(bend->sectionCount(), 30);
    Frames(1);
    eng::RaycastHit hit;
    ASSERT_TRUE(eng::Physics::Raycast({0, 5, 25}, {0, -1, 0}, 20, hit));
    EXPECT_NEAR(hit.point.y, 1, 1e-3f);
}

TEST_F(SplineColliders, BadSettingsOrAMissingSplineAreLoggedAndLeaveASafeCollider) {
    eng::SplineCollider* bend = Bend();
    bend->m_Width = -2;
    bend->m_SectionLength = 0;
    bend->m_Thickness = std::nanf("");
    EXPECT_TRUE(bend->Rebuild());
    EXPECT_TRUE(log.Contains("'Bend': m_Width must be above 0; using 4"));
    EXPECT_TRUE(log.Contains("m_SectionLength must be above 0"));
    EXPECT_TRUE(log.Contains("m_Thickness must be 0 or more"));
    EXPECT_FLOAT_EQ(bend->m_Width, 4);

    eng::Object* lone = engine.CreateObject("Lone");
    auto* col = lone->AddComponent<eng::SplineCollider>();  // wakes without a spline
    EXPECT_TRUE(log.Contains("SplineCollider on 'Lone': no spline"));
    ASSERT_NE(col->mesh(), nullptr);
    EXPECT_EQ(col->mesh()->triangleCount(), 0u);
    Frames(2);
}

}  // namespace
}  // namespace physics_test
