/*
 * Builds a capsule along one local axis, as a Bullet shape and as a segment with a radius for
 * queries. Both go through Scaled, so their dimensions agree under any object scale. Setters that
 * accept a value store it, then call ShapeChanged.
 */
#include "CapsuleCollider.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Object.h"

namespace eng {

void CapsuleCollider::SetCenter(const Vector3& c) {
    m_Center = c;
    ShapeChanged();
}

void CapsuleCollider::SetRadius(float r) {
    m_Radius = std::max(0.0f, r);
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
    m_Height = std::max(0.0f, h);
    ShapeChanged();
}

void CapsuleCollider::SetDirection(int32_t axis) {
    if (axis < 0 || axis > 2) {
        Log::Error("CapsuleCollider on '" + gameObject().name() + "': direction " + std::to_string(axis) +
                   " is not an axis (0, 1 or 2); kept " + std::to_string(m_Direction));
        return;
    }
    m_Direction = axis;
    ShapeChanged();
}

// The larger of the two cross-axis scales sets the radius, as a capsule's section must stay round.
// Radius 0.5, height 2, direction 1 and scale (1, 3, 2) give radius 1 and halfSegment 3 - 1 = 2. A
// height below twice the radius gives halfSegment 0, a sphere.
void CapsuleCollider::Scaled(const Vector3& scale, float& radius, float& halfSegment) const {
    const Vector3 s = glm::abs(scale);
    const int d = std::clamp(m_Direction, 0, 2);
    const float across = std::max(s[(d + 1) % 3], s[(d + 2) % 3]);
    radius = std::max(1e-4f, m_Radius * across);
    halfSegment = std::max(0.0f, m_Height * s[d] * 0.5f - radius);
}

std::unique_ptr<btCollisionShape> CapsuleCollider::CreateShape(const Vector3& scale) const {
    float r, hs;
    Scaled(scale, r, hs);
    switch (std::clamp(m_Direction, 0, 2)) {
        // Bullet's height is the distance between the cap centres, without the caps, hence 2 * hs.
        case 0: return std::make_unique<btCapsuleShapeX>(r, 2 * hs);
        case 2: return std::make_unique<btCapsuleShapeZ>(r, 2 * hs);
        default: return std::make_unique<btCapsuleShape>(r, 2 * hs);
    }
}

void CapsuleCollider::BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                      QueryShape& out) {
    float r, hs;
    Scaled(scale, r, hs);
    Vector3 axis(0);
    axis[std::clamp(m_Direction, 0, 2)] = 1;
    const Vector3 c = position + rotation * (scale * m_Center);
    const Vector3 d = rotation * axis * hs;
    out.kind = QueryKind::Capsule;
    // The segment ends are the cap centres; the surface lies a radius beyond them.
    out.p = c - d;
    out.q = c + d;
    out.radius = r;
}

}  // namespace eng
