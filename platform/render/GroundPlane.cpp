#include "GroundPlane.h"

#include <algorithm>
#include <cmath>

namespace eng {

std::optional<float> LevelPlaneTop(const BoxFaces& faces, const Matrix4& model, std::array<Vector3, 4>& quad) {
    if (faces.faces.size() != 1) return std::nullopt;
    const BoxFaces::Face& f = faces.faces[0];
    if (f.axis != 1 || faces.min.y != faces.max.y || !(f.normal.y > 0) || !f.alongAxis) return std::nullopt;
    // Level: its own up stays the world's up and its sides stay flat. A turn
    // about the vertical axis alone leaves these entries exactly zero, so the
    // plane's light is exactly that of an up-facing surface.
    if (model[1].x != 0 || model[1].z != 0 || !(model[1].y > 0) || model[0].y != 0 || model[2].y != 0)
        return std::nullopt;
    if (model[0][3] != 0 || model[1][3] != 0 || model[2][3] != 0 || model[3][3] != 1) return std::nullopt;
    const float y = faces.min.y;
    const Vector3 corners[4] = {{faces.min.x, y, faces.min.z},
                                {faces.max.x, y, faces.min.z},
                                {faces.max.x, y, faces.max.z},
                                {faces.min.x, y, faces.max.z}};
    for (int i = 0; i < 4; ++i) quad[static_cast<size_t>(i)] = Vector3(model * Vector4(corners[i], 1));
    const float top = quad[0].y;
    if (!std::isfinite(top)) return std::nullopt;
    return top;
}

bool CoversView(const std::array<Vector3, 4>& quad, float height, const std::array<Vector3, 8>& frustum) {
    // Which side of each edge of the quad (seen from above) a point lies on;
    // inside, the same side of all four (or on an edge).
    const auto inside = [&](float x, float z) {
        int positive = 0, negative = 0;
        for (size_t i = 0; i < 4; ++i) {
            const Vector3& a = quad[i];
            const Vector3& b = quad[(i + 1) % 4];
            const float cross = (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
            positive += cross > 0;
            negative += cross < 0;
        }
        return positive == 0 || negative == 0;
    };
    for (size_t i = 0; i < 4; ++i) {
        const Vector3& near = frustum[i];
        const Vector3& far = frustum[i + 4];
        if (!(near.y > height && far.y < height)) return false;
        const float t = (near.y - height) / (near.y - far.y);
        if (!inside(near.x + t * (far.x - near.x), near.z + t * (far.z - near.z))) return false;
    }
    return true;
}

Color UpFacingColour(const Material& material, const RenderSettings& s) {
    const Color c = material.color();
    if (material.shader() == "Unlit") return Color{c.r, c.g, c.b, 1};
    // As the mesh programs light a vertex whose normal is straight up.
    const Vector3 toLight = -glm::normalize(s.lightDirection);
    const float facing = std::max(toLight.y, 0.0f);
    const auto lit = [&](float colour, float ambient, float light) {
        return colour * (ambient + light * s.lightIntensity * facing);
    };
    return Color{lit(c.r, s.ambientLight.r, s.lightColor.r), lit(c.g, s.ambientLight.g, s.lightColor.g),
                 lit(c.b, s.ambientLight.b, s.lightColor.b), 1};
}

}  // namespace eng
