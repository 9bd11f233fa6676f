/*
 * Normalises rays, tests boxes, and looks up the weak handles of hit and contact records each time
 * they are asked, so transform and object turn null together with their collider.
 */
#include "PhysicsTypes.h"

#include "CharacterController.h"
#include "Collider.h"
#include "Rigidbody.h"
#include "platform/core/Object.h"

namespace eng {

Ray::Ray(const Vector3& o, const Vector3& d) : origin(o) {
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A length that is not a number fails the
    // test and gives zero as well.
    const float l = glm::length(d);
    direction = l > 1e-12f ? d / l : Vector3(0, 0, 0);
}

bool Bounds::Contains(const Vector3& p) const {
    return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
}

bool Bounds::Intersects(const Bounds& o) const {
    // The ranges must overlap on all three axes; shared faces count, so x from 0 to 1 meets x from
    // 1 to 2.
    return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y && min.z <= o.max.z &&
           max.z >= o.min.z;
}

namespace {
Transform* TransformOf(const Collider* c) { return c ? &c->transform() : nullptr; }
Object* ObjectOf(const Collider* c) { return c ? &c->gameObject() : nullptr; }
}  // namespace

Collider* RaycastHit::collider() const { return colliderRef.Get(); }
Rigidbody* RaycastHit::rigidbody() const { return rigidbodyRef.Get(); }
Collider* Collision::collider() const { return colliderRef.Get(); }
Rigidbody* Collision::rigidbody() const { return rigidbodyRef.Get(); }
Transform* RaycastHit::transform() const { return TransformOf(collider()); }
Object* RaycastHit::gameObject() const { return ObjectOf(collider()); }
Transform* Collision::transform() const { return TransformOf(collider()); }
Object* Collision::gameObject() const { return ObjectOf(collider()); }
Rigidbody* ControllerColliderHit::rigidbody() const {
    // No body is stored in this record: the answer is the collider's body at the time of asking,
    // not at the hit.
    Collider* c = collider();
    return c ? c->attachedRigidbody() : nullptr;
}
Transform* ControllerColliderHit::transform() const { return TransformOf(collider()); }

}  // namespace eng
