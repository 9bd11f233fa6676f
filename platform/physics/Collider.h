#pragma once
// Colliders: the shapes of scene objects in their scene's physics world.
//
// A collider joins the world when it goes live (its object active and the
// collider enabled) and leaves it when it stops being live. Its pose follows
// the object's transform; the world notices movement through
// Transform::version() at the start of each physics step, so moving a static
// or kinematic object moves its collider without any call.
//
// Roles (chosen by the world, changing when a Rigidbody comes or goes):
//   static      a solid collider on an object without a Rigidbody
//   trigger     isTrigger set: overlaps send OnTriggerEnter/Stay/Exit, nothing collides
//   attached    a solid collider on an object with a Rigidbody: part of that body
//   controller  a CharacterController's capsule
// Triggers meet rigid bodies and character controllers; two static
// colliders never send each other anything.
#include <memory>

#include "Geometry.h"
#include "PhysicsTypes.h"
#include "platform/core/Behaviour.h"  // also completes the type records of components
#include "platform/core/Fields.h"

class btCollisionShape;
class btCollisionObject;
struct btDbvtNode;

namespace eng {

class PhysicsWorld;
class Rigidbody;

class Collider : public Component {
    SR_COMPONENT(Collider, Component)
public:
    ~Collider() override;

    bool isTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);
    // A disabled collider leaves the world (and ends its trigger overlaps).
    bool enabled() const override { return m_Enabled; }
    void SetEnabled(bool enabled);
    // World-space box around the collider, from its current transform.
    Bounds bounds();
    // The Rigidbody that moves this collider: on its own object, else on the
    // nearest ancestor that has one; null for static colliders.
    Rigidbody* attachedRigidbody() const;
    // True while the collider is part of a physics world.
    bool IsInWorld() const { return m_World != nullptr; }

    void VisitFields(FieldVisitor& v) override {
        Component::VisitFields(v);
        v("m_IsTrigger", m_IsTrigger);
        v("m_Enabled", m_Enabled);
    }

    // ---- used by the physics layer
    enum class Role : int32_t { None, Static, Trigger, Attached, Controller };
    enum class QueryKind : int32_t { None, Box, Sphere, Capsule, Mesh };
    // The collider's shape in world space, for the controller's own contact tests.
    struct QueryShape {
        QueryKind kind = QueryKind::None;
        geom::Obb box;
        Vector3 p{0, 0, 0}, q{0, 0, 0};  // sphere centre in p; capsule segment p..q
        float radius = 0;
        Bounds bounds;
    };
    // Refreshed when the transform or the shape's values changed.
    const QueryShape& queryShape();
    Role role() const { return m_Role; }

protected:
    Collider();
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // The Bullet shape for the given world scale, centred on the collider's centre.
    virtual std::unique_ptr<btCollisionShape> CreateShape(const Vector3& scale) const = 0;
    // Fills kind/box/p/q/radius for the given pose (object position, rotation, lossy scale).
    virtual void BuildQueryShape(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                 QueryShape& out) = 0;
    // Offset of the shape from the object's origin, in the object's local units.
    virtual Vector3 LocalCenter() const { return {0, 0, 0}; }
    // The shape's values changed: rebuild it in the world.
    void ShapeChanged();
    // The Bullet shape while in a world, else null.
    btCollisionShape* bulletShape() const { return m_Shape.get(); }

private:
    friend class PhysicsWorld;
    friend class Rigidbody;
    friend class CharacterController;

    void Join();
    void Leave();

    bool m_IsTrigger = false;
    bool m_Enabled = true;

    // World bookkeeping, owned by PhysicsWorld.
    PhysicsWorld* m_World = nullptr;
    int32_t m_WorldIndex = -1;
    Role m_Role = Role::None;
    std::unique_ptr<btCollisionShape> m_Shape;
    std::unique_ptr<btCollisionObject> m_Object;  // own object (static, trigger, controller)
    Rigidbody* m_Body = nullptr;                   // attached: the body it is part of
    int32_t m_ChildIndex = -1;
    uint32_t m_SyncedVersion = 0;
    Vector3 m_ShapeScale{1, 1, 1};
    bool m_ShapeDirty = true;
    // Whether the shape in Bullet no longer has the size set or the scale it
    // was made for.
    bool ShapeStale() const;
    QueryShape m_Query;
    btDbvtNode* m_MoveLeaf = nullptr;  // in the world's tree of things controllers meet
    bool m_OutOfReach = false;         // kept out of that tree for lying too far away (reported)
    uint32_t m_QueryVersion = 0;
    bool m_QueryDirty = true;
};

inline Collider* ControllerColliderHit::collider() const { return colliderRef.Get(); }
inline Object* ControllerColliderHit::gameObject() const {
    Collider* c = collider();
    return c ? &c->gameObject() : nullptr;
}

}  // namespace eng
