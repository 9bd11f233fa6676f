/*
 * Supplies a sphere in two forms, a Bullet shape and a query shape, both with the radius scaled by
 * the largest absolute axis of the scale.
 */
#include "SphereCollider.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

namespace eng {
namespace {
float MaxAbs(const Vector3& s) { return std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}); }
}  // namespace

void SphereCollider::SetCenter(const Vector3& c) {
    m_Center = c;
    ShapeChanged();
}

void SphereCollider::SetRadius(float r) {
    m_Radius = std::max(0.0f, r);
    ShapeChanged();
}

std::unique_ptr<btCollisionShape> SphereCollider::CreateShape(const Vector3& scale) const {
    // A zero radius or scale would collapse the sphere, so Bullet gets at least 1e-4.
    return std::make_unique<btSphereShape>(std::max(1e-4f, m_Radius * MaxAbs(scale)));
}

void SphereCollider::BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                     QueryShape& out) {
    out.kind = QueryKind::Sphere;
    out.p = out.q = position + rotation * (scale * m_Center);
    out.radius = m_Radius * MaxAbs(scale);
}

}  // namespace eng
