/*
 * Builds two forms of the same box from its centre, size and the object's scale: a Bullet shape
 * and an oriented box for queries. Both setters store the value before calling ShapeChanged.
 */
#include "BoxCollider.h"

#include <btBulletDynamicsCommon.h>

#include "BulletMath.h"

namespace eng {

void BoxCollider::SetCenter(const Vector3& c) {
    m_Center = c;
    ShapeChanged();
}

void BoxCollider::SetSize(const Vector3& s) {
    m_Size = glm::abs(s);
    ShapeChanged();
}

std::unique_ptr<btCollisionShape> BoxCollider::CreateShape(const Vector3& scale) const {
    // Bullet takes half extents: size 2 at scale 3 gives 3. The floor keeps a zero-sized axis from
    // making a flat box.
    auto shape = std::make_unique<btBoxShape>(bt::ToBt(glm::max(m_Size * scale * 0.5f, Vector3(1e-4f))));
    // Bullet's default margin rounds box corners by 4 cm; small boxes would shrink visibly.
    shape->setMargin(0.0f);
    return shape;
}

void BoxCollider::BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                  QueryShape& out) {
    out.kind = QueryKind::Box;
    out.box.center = position + rotation * (scale * m_Center);
    out.box.axis[0] = rotation * Vector3(1, 0, 0);
    out.box.axis[1] = rotation * Vector3(0, 1, 0);
    out.box.axis[2] = rotation * Vector3(0, 0, 1);
    out.box.half = glm::abs(m_Size * scale) * 0.5f;
}

}  // namespace eng
