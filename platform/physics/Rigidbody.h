#pragma once
// A body moved by the physics world. Its shape is every solid collider on its
// own object (a compound around the object's origin, which is also the centre
// of mass).
//   dynamic    (isKinematic false): forces, gravity and contacts move it; after
//              each step the world writes its pose back to the transform.
//              Setting the transform by hand teleports it.
//   kinematic  follows its transform (or MovePosition/MoveRotation) and pushes
//              dynamic bodies without being pushed; forces are ignored.
// Values set before the body is in a world (inactive object) are kept and
// applied when it joins. Angular velocities are radians per second.
#include <memory>
#include <vector>

#include "PhysicsTypes.h"
#include "platform/core/Behaviour.h"  // also completes the type records of components
#include "platform/core/Fields.h"

class btRigidBody;
class btCompoundShape;
struct btDbvtNode;

namespace eng {

class PhysicsWorld;
class Collider;
class Joint;

class Rigidbody final : public Component {
    SR_COMPONENT(Rigidbody, Component)
public:
    Rigidbody();
    ~Rigidbody() override;

    float mass() const { return m_Mass; }
    // Values at or below zero are refused with an error.
    void SetMass(float mass);
    // Linear damping: the velocity shrinks by a factor 1 / (1 + drag * dt) per step.
    float drag() const { return m_Drag; }
    void SetDrag(float drag);
    float angularDrag() const { return m_AngularDrag; }
    void SetAngularDrag(float drag);
    bool useGravity() const { return m_UseGravity; }
    void SetUseGravity(bool use);
    bool isKinematic() const { return m_IsKinematic; }
    void SetIsKinematic(bool kinematic);
    // Locks rotation of a dynamic body (contacts and torques no longer turn it).
    bool freezeRotation() const { return m_FreezeRotation; }
    void SetFreezeRotation(bool freeze);

    Vector3 velocity() const;
    void SetVelocity(const Vector3& v);
    Vector3 angularVelocity() const;
    void SetAngularVelocity(const Vector3& w);
    // The body's pose as the physics world holds it.
    Vector3 position() const;
    Quaternion rotation() const;

    // Ignored (silently) on kinematic bodies and bodies outside a world.
    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(const Vector3& force, const Vector3& worldPoint, ForceMode mode = ForceMode::Force);
    // Kinematic: moves there during the next step, pushing what is in the way.
    // Dynamic: placed there at the next step.
    void MovePosition(const Vector3& position);
    void MoveRotation(const Quaternion& rotation);

    bool IsInWorld() const { return m_World != nullptr; }

    // Velocity at the start of the last physics step, before the solver
    // resolved its contacts.
    const Vector3& preStepVelocity() const { return m_PreStepVelocity; }

    void VisitFields(FieldVisitor& v) override {
        Component::VisitFields(v);
        v.Range(kContentMinMass, kContentMaxMass);
        v("m_Mass", m_Mass);
        v.Range(0, kContentMaxDrag);
        v("m_Drag", m_Drag);
        v.Range(0, kContentMaxDrag);
        v("m_AngularDrag", m_AngularDrag);
        v("m_UseGravity", m_UseGravity);
        v("m_IsKinematic", m_IsKinematic);
        v("m_FreezeRotation", m_FreezeRotation);
    }

    // ---- used by the physics layer
    btRigidBody* bulletBody() const { return m_Body.get(); }
    const std::vector<Collider*>& colliders() const { return m_Colliders; }
    Collider* ColliderOfChild(int32_t childIndex) const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    void ApplyFlags();
    void ApplyMassProperties();

    float m_Mass = 1;
    float m_Drag = 0;
    float m_AngularDrag = 0.05f;
    bool m_UseGravity = true;
    bool m_IsKinematic = false;
    bool m_FreezeRotation = false;
    Vector3 m_Velocity{0, 0, 0};         // kept while outside a world
    Vector3 m_AngularVelocity{0, 0, 0};

    PhysicsWorld* m_World = nullptr;
    int32_t m_WorldIndex = -1;
    std::unique_ptr<btCompoundShape> m_Compound;
    std::unique_ptr<btRigidBody> m_Body;
    std::vector<Collider*> m_Colliders;  // the compound's children, in child order
    bool m_CompoundDirty = true;
    uint32_t m_SyncedVersion = 0;
    bool m_HasMovePosition = false, m_HasMoveRotation = false;
    Vector3 m_MovePosition{0, 0, 0};
    Quaternion m_MoveRotation{1, 0, 0, 0};
    Vector3 m_PreStepVelocity{0, 0, 0};  // for the relative velocity of new contacts
    btDbvtNode* m_MoveLeaf = nullptr;  // in the world's tree of things controllers meet
    bool m_OutOfReach = false;         // kept out of that tree for lying too far away (reported)
    float m_DampingStep = -1;  // the step the damping values were worked out for
};

}  // namespace eng
