// The ground a view looks down onto (GroundPlane.h): which planes lie level
// with their face up, which of them fill a view, and the colour an
// up-facing surface shows.
#include <gtest/gtest.h>

#include <array>

#include "platform/render/FogGrid.h"
#include "platform/render/GroundPlane.h"
#include "platform/render/Mesh.h"

namespace {

using namespace eng;

// Checks how a flat ground is recognised, when it fills a view and what colour it shows. The first
// test passes each mesh through FindBoxFaces and hands the faces, with a matrix from Place, to
// LevelPlaneTop; the second gives CoversView a hand-made square and a camera's frustum corners;
// the third compares UpFacingColour with lighting worked out by hand. Place scales first, then
// turns about x, then about y, then moves, so sizes follow the mesh's own axes and a turn about
// the vertical leaves a level plane level.
Matrix4 Place(const Vector3& at, const Vector3& size, const Vector3& turnDegrees = Vector3(0)) {
    Matrix4 m = glm::translate(Matrix4(1), at);
    m = glm::rotate(m, glm::radians(turnDegrees.y), Vector3(0, 1, 0));
    m = glm::rotate(m, glm::radians(turnDegrees.x), Vector3(1, 0, 0));
    return glm::scale(m, size);
}

TEST(GroundPlaneTest, OnlyAOneCellPlaneLyingLevelFaceUpHasATop) {
    const struct {
        const char* what;
        std::shared_ptr<Mesh> mesh;
        Matrix4 model;
        bool level;
        float top;
    } cases[] = {
        {"the water: a plane scaled and lowered", Mesh::Primitive("Plane"), Place({0, -40, 2500}, {800, 1, 800}), true,
         -40},
        {"turned about the vertical", Mesh::Primitive("Plane"), Place({5, 2, 0}, {3, 1, 3}, {0, 30, 0}), true, 2},
        {"tilted", Mesh::Primitive("Plane"), Place({0, 0, 0}, {3, 1, 3}, {5, 0, 0}), false, 0},
        {"upside down", Mesh::Primitive("Plane"), Place({0, 0, 0}, {3, -1, 3}), false, 0},
        {"flattened to nothing across", Mesh::Primitive("Plane"), Place({0, 0, 0}, {3, 0, 3}), false, 0},
        {"a box", Mesh::Primitive("Box"), Place({0, 0, 0}, {3, 1, 3}), false, 0},
        {"a plane of four cells", Mesh::Plane(2), Place({0, 0, 0}, {3, 1, 3}), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoxFaces faces;
        std::array<Vector3, 4> quad{};
        const bool boxLike = FindBoxFaces(*c.mesh, faces);
        // A mesh can be refused at either step: LevelPlaneTop is asked only about faces that
        // FindBoxFaces filled in, and a refusal by either one counts as having no top.
        const std::optional<float> top = boxLike ? LevelPlaneTop(faces, c.model, quad) : std::nullopt;
        ASSERT_EQ(top.has_value(), c.level);
        if (!top) continue;
        EXPECT_FLOAT_EQ(*top, c.top);
        // Its corners, in order around it, at the top's height.
        for (const Vector3& q : quad) EXPECT_FLOAT_EQ(q.y, c.top);
        // Opposite sides must match within a thousandth of their length, so the allowance grows
        // with the plane: the water, 10 units scaled by 800, may be off by 8 units, the planes
        // scaled by 3 by 0.03.
        const float side = glm::distance(quad[0], quad[1]), other = glm::distance(quad[1], quad[2]);
        EXPECT_NEAR(glm::distance(quad[2], quad[3]), side, 1e-3f * side);
        EXPECT_NEAR(glm::distance(quad[3], quad[0]), other, 1e-3f * other);
    }
}

// The crowd mode's view: high behind the crowd, looking down the track.
TEST(GroundPlaneTest, APlaneFillsTheViewOnlyWhenEveryRayMeetsItBeforeTheFarPlane) {
    const auto frustumOf = [](Vector3 eye, Vector3 at, float farPlane) {
        // lookAt needs a view direction that is not parallel to its up vector, which is why the
        // straight-down case aims 0.001 off the vertical.
        const Matrix4 view = glm::lookAt(eye, at, Vector3(0, 1, 0));
        return FrustumCorners(glm::perspective(glm::radians(60.0f), 720.0f / 1280.0f, 1.0f, farPlane) * view);
    };
    const auto square = [](float half, float height) {
        return std::array<Vector3, 4>{Vector3(-half, height, -half), Vector3(half, height, -half),
                                      Vector3(half, height, half), Vector3(-half, height, half)};
    };
    const struct {
        const char* what;
        Vector3 eye, at;
        float farPlane, half, height;
        bool covers;
    } cases[] = {
        // The top of the view looks 7 degrees down: it meets the sea 1,580
        // units away.
        {"a sea far wider than the view", {0, 150, -200}, {0, 0, 0}, 3000, 4000, -40, true},
        {"a pond under part of it", {0, 150, -200}, {0, 0, 0}, 3000, 100, -40, false},
        {"a sea not as wide as the view's far side", {0, 150, -200}, {0, 0, 0}, 3000, 500, -40, false},
        {"a far plane before the top of the view meets the sea", {0, 150, -200}, {0, 0, 0}, 1000, 4000, -40, false},
        {"the view reaching over the horizon", {0, 150, -200}, {0, 150, 100}, 3000, 4000, -40, false},
        {"the eye under the sea", {0, -50, -200}, {0, -100, 100}, 3000, 4000, -40, false},
        {"looking straight down at a wide floor", {0, 40, 0}, {0, 0, 0.001f}, 500, 1000, 0, true},
    };
    // The height goes in twice, in the square's corners and as its own argument, and the two must
    // agree. With the far plane at 1000 the sea is missed because the top ray, 190 units above it,
    // meets it about 1,375 units deep along the view axis.
    for (const auto& c : cases)
        EXPECT_EQ(CoversView(square(c.half, c.height), c.height, frustumOf(c.eye, c.at, c.farPlane)), c.covers)
            << c.what;
}

TEST(GroundPlaneTest, AnUpFacingSurfaceShowsItsColourLitAsTheMeshesAre) {
    RenderSettings s;
    s.ambientLight = {0.25f, 0.25f, 0.25f, 1};
    s.lightColor = {1, 0.5f, 1, 1};
    s.lightIntensity = 0.5f;
    s.lightDirection = glm::normalize(Vector3(0, -1, 1));  // 45 degrees down
    Material lit("Sea"), unlit("Sea", "Unlit");
    lit.SetColor({0.8f, 0.6f, 0.4f, 1});
    unlit.SetColor({0.8f, 0.6f, 0.4f, 1});
    const float facing = std::sqrt(0.5f);
    const Color l = UpFacingColour(lit, s), u = UpFacingColour(unlit, s);
    // The light falls at 45 degrees, so an upward normal takes 0.7071 of it: red is 0.8 * (0.25 +
    // 0.5 * 0.7071), about 0.483. Green light is 0.5 * 0.5 = 0.25, hence the other factor below.
    EXPECT_FLOAT_EQ(l.r, 0.8f * (0.25f + 0.5f * facing));
    EXPECT_FLOAT_EQ(l.g, 0.6f * (0.25f + 0.25f * facing));
    EXPECT_FLOAT_EQ(l.b, 0.4f * (0.25f + 0.5f * facing));
    EXPECT_EQ(u, (Color{0.8f, 0.6f, 0.4f, 1}));
    // A light from below leaves the ambient alone.
    s.lightDirection = {0, 1, 0};
    // The upward normal now faces the light at -1. Without a floor at zero the sum would be 0.8 *
    // (0.25 - 0.5) = -0.2 instead of 0.2.
    EXPECT_FLOAT_EQ(UpFacingColour(lit, s).r, 0.8f * 0.25f);
}

}  // namespace
