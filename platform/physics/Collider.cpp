/*
 * Keeps a collider's place in its scene's physics world in step with whether it is live and
 * enabled, and caches its shape in world space. The enable, disable and destroy events and
 * SetEnabled go through Join and Leave, where m_World tells whether the collider is already in.
 * Changes of shape or trigger state mark the cached query shape dirty and, inside a world, ask for
 * a rebuild.
 */
#include "Collider.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "PhysicsWorld.h"
#include "Rigidbody.h"
#include "platform/core/Object.h"
#include "platform/core/Scene.h"

namespace eng {

Collider::Collider() = default;

Collider::~Collider() {
    // Normally gone from the world since OnDisable; this covers objects freed
    // without their moments.
    if (m_World) m_World->Remove(*this);
}

void Collider::Join() {
    if (!m_World && IsLive() && m_Enabled) PhysicsWorld::Of(gameObject().scene()).Add(*this);
}

void Collider::Leave() {
    if (m_World) m_World->Remove(*this);
}

void Collider::OnEnable() { Join(); }
void Collider::OnDisable() { Leave(); }
void Collider::OnDestroy() { Leave(); }

void Collider::SetIsTrigger(bool trigger) {
    if (m_IsTrigger == trigger) return;
    m_IsTrigger = trigger;
    m_QueryDirty = true;
    if (m_World) m_World->Rebuild(*this);
}

void Collider::SetEnabled(bool enabled) {
    if (m_Enabled == enabled) return;
    // Set before Join, which reads it and would otherwise do nothing.
    m_Enabled = enabled;
    if (enabled)
        Join();
    else
        Leave();
}

void Collider::ShapeChanged() {
    m_QueryDirty = true;
    if (m_World) m_World->Rebuild(*this);
}

Rigidbody* Collider::attachedRigidbody() const { return gameObject().GetComponentInParent<Rigidbody>(); }

const Collider::QueryShape& Collider::queryShape() {
    Transform& t = transform();
    const uint32_t v = t.version();
    // m_QueryDirty starts true, so the first call builds even if the transform's version equals
    // the initial 0.
    if (m_QueryDirty || v != m_QueryVersion) {
        m_QueryDirty = false;
        m_QueryVersion = v;
        BuildQueryShape(t.position(), t.rotation(), t.lossyScale(), m_Query);
        // Bounds of the primitive.
        Bounds& b = m_Query.bounds;
        switch (m_Query.kind) {
            case QueryKind::Box: {
                Vector3 ext(0);
                // Every box axis adds its absolute share: half extents (2, 1, 1) turned 45 degrees
                // about y reach 0.71 * 2 + 0.71 * 1 = 2.13 along x.
                for (int i = 0; i < 3; ++i) ext += glm::abs(m_Query.box.axis[i]) * m_Query.box.half[i];
                b.min = m_Query.box.center - ext;
                b.max = m_Query.box.center + ext;
                break;
            }
            case QueryKind::Sphere:
                b.min = m_Query.p - Vector3(m_Query.radius);
                b.max = m_Query.p + Vector3(m_Query.radius);
                break;
            case QueryKind::Capsule:
                b.min = glm::min(m_Query.p, m_Query.q) - Vector3(m_Query.radius);
                b.max = glm::max(m_Query.p, m_Query.q) + Vector3(m_Query.radius);
                break;
            case QueryKind::Mesh:  // filled by the mesh itself
            case QueryKind::None: break;
        }
    }
    return m_Query;
}

Bounds Collider::bounds() { return queryShape().bounds; }

// The absolute value keeps mere mirroring, such as a scale of 1 becoming -1, from counting as a
// new size.
bool Collider::ShapeStale() const { return m_ShapeDirty || glm::abs(transform().lossyScale()) != m_ShapeScale; }

}  // namespace eng
