/*
 * Hands a body's settings, velocities and forces to its Bullet body while it has one, and keeps
 * its own copies of the settings and velocities for when it has none. Enabling joins the scene's
 * world; disabling or destruction leaves it. Setters store the value first, then ApplyFlags or
 * ApplyMassProperties pushes it, and both do nothing without a Bullet body. Kinematic targets and
 * drag are only recorded here, for the world to use in its step.
 */
#include "Rigidbody.h"

#include <btBulletDynamicsCommon.h>

#include "BulletMath.h"
#include "Collider.h"
#include "PhysicsWorld.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/Scene.h"

namespace eng {

Rigidbody::Rigidbody() = default;

// The world lists its bodies by raw pointer, so one that is still registered has to leave before
// its memory goes.
Rigidbody::~Rigidbody() {
    if (m_World) m_World->Remove(*this);
}

void Rigidbody::OnEnable() {
    if (!m_World) PhysicsWorld::Of(gameObject().scene()).Add(*this);
}

void Rigidbody::OnDisable() {
    if (m_World) m_World->Remove(*this);
}

Collider* Rigidbody::ColliderOfChild(int32_t childIndex) const {
    if (m_Colliders.empty()) return nullptr;
    // An index outside the compound, such as -1, or 5 with three colliders, falls back to the
    // first collider; null means the body has no colliders.
    if (childIndex < 0 || static_cast<size_t>(childIndex) >= m_Colliders.size()) return m_Colliders.front();
    return m_Colliders[static_cast<size_t>(childIndex)];
}

void Rigidbody::SetMass(float mass) {
    // Written as a negation so that NaN is refused too; mass <= 0 would let it through.
    if (!(mass > 0)) {
        Log::Error("Rigidbody on '" + gameObject().name() + "': mass must be above zero; kept " +
                   std::to_string(m_Mass));
        return;
    }
    m_Mass = mass;
    ApplyMassProperties();
}

void Rigidbody::ApplyMassProperties() {
    if (!m_Body || m_IsKinematic) return;
    btVector3 inertia(0, 0, 0);
    // Without colliders the inertia stays zero, which Bullet takes as infinite: torques then do
    // not turn the body.
    if (m_Compound && !m_Colliders.empty()) m_Compound->calculateLocalInertia(m_Mass, inertia);
    m_Body->setMassProps(m_Mass, inertia);
    m_Body->updateInertiaTensor();
    // Bullet holds gravity as a force, so it is derived again from the new mass: 2 kg at -9.81
    // gives -19.62.
    ApplyFlags();
}

void Rigidbody::SetDrag(float drag) {
    // Negative drag becomes zero, and so does NaN, because max keeps its first argument when the
    // comparison fails.
    m_Drag = std::max(0.0f, drag);
    // No step has a negative length, so -1 marks the damping values as out of date.
    m_DampingStep = -1;
}

void Rigidbody::SetAngularDrag(float drag) {
    m_AngularDrag = std::max(0.0f, drag);
    m_DampingStep = -1;
}

void Rigidbody::SetUseGravity(bool use) {
    m_UseGravity = use;
    ApplyFlags();
}

void Rigidbody::SetIsKinematic(bool kinematic) {
    if (m_IsKinematic == kinematic) return;
    if (m_Body && !m_IsKinematic) {
        m_Velocity = bt::FromBt(m_Body->getLinearVelocity());
        m_AngularVelocity = bt::FromBt(m_Body->getAngularVelocity());
    }
    m_IsKinematic = kinematic;
    if (kinematic) m_Velocity = m_AngularVelocity = Vector3(0);
    if (m_World) m_World->BodyFlagsChanged(*this);
}

void Rigidbody::SetFreezeRotation(bool freeze) {
    m_FreezeRotation = freeze;
    ApplyFlags();
}

void Rigidbody::ApplyFlags() {
    if (!m_Body) return;
    int flags = m_Body->getFlags();
    if (m_UseGravity) {
        flags &= ~BT_DISABLE_WORLD_GRAVITY;
        m_Body->setFlags(flags);
        if (m_World) m_Body->setGravity(bt::ToBt(m_World->gravity()));
    } else {
        // The flag stops Bullet's world from handing its own gravity to the body again; the zero
        // below removes what the body already has.
        m_Body->setFlags(flags | BT_DISABLE_WORLD_GRAVITY);
        m_Body->setGravity(btVector3(0, 0, 0));
    }
    m_Body->setAngularFactor(m_FreezeRotation ? 0.0f : 1.0f);
}

Vector3 Rigidbody::velocity() const {
    if (m_Body && !m_IsKinematic) return bt::FromBt(m_Body->getLinearVelocity());
    if (m_Body) return bt::FromBt(m_Body->getLinearVelocity());  // what the last kinematic move gave
    return m_Velocity;
}

void Rigidbody::SetVelocity(const Vector3& v) {
    if (m_IsKinematic) return;
    m_Velocity = v;
    if (m_Body) m_Body->setLinearVelocity(bt::ToBt(v));
}

Vector3 Rigidbody::angularVelocity() const {
    if (m_Body) return bt::FromBt(m_Body->getAngularVelocity());
    return m_AngularVelocity;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
    if (m_IsKinematic) return;
    m_AngularVelocity = w;
    if (m_Body) m_Body->setAngularVelocity(bt::ToBt(w));
}

// The object's origin is the centre of mass, so no offset is needed. A transform moved by hand
// shows here only after the next step's sync.
Vector3 Rigidbody::position() const {
    if (m_Body) return bt::FromBt(m_Body->getWorldTransform().getOrigin());
    return transform().position();
}

Quaternion Rigidbody::rotation() const {
    if (m_Body) return bt::FromBt(m_Body->getWorldTransform().getRotation());
    return transform().rotation();
}

void Rigidbody::AddForce(const Vector3& f, ForceMode mode) {
    if (!m_Body || m_IsKinematic) return;
    const btVector3 v = bt::ToBt(f);
    switch (mode) {
        case ForceMode::Force: m_Body->applyCentralForce(v); break;
        // Multiplying by the mass cancels Bullet's division: 3 on a 2 kg body applies a force of
        // 6, which accelerates it by 3.
        case ForceMode::Acceleration: m_Body->applyCentralForce(v * m_Mass); break;
        case ForceMode::Impulse: m_Body->applyCentralImpulse(v); break;
        case ForceMode::VelocityChange: m_Body->setLinearVelocity(m_Body->getLinearVelocity() + v); break;
    }
}

void Rigidbody::AddForceAtPosition(const Vector3& f, const Vector3& worldPoint, ForceMode mode) {
    if (!m_Body || m_IsKinematic) return;
    // The lever arm runs from the centre of mass in world axes: a body at (1,0,0) pushed at
    // (1,2,0) gives (0,2,0).
    const btVector3 rel = bt::ToBt(worldPoint) - m_Body->getWorldTransform().getOrigin();
    btVector3 v = bt::ToBt(f);
    switch (mode) {
        case ForceMode::Force: m_Body->applyForce(v, rel); break;
        case ForceMode::Acceleration: m_Body->applyForce(v * m_Mass, rel); break;
        case ForceMode::Impulse: m_Body->applyImpulse(v, rel); break;
        // Sent as an impulse so that an off-centre push also spins the body; the linear velocity
        // still changes by exactly f.
        case ForceMode::VelocityChange: m_Body->applyImpulse(v * m_Mass, rel); break;
    }
}

void Rigidbody::AddTorque(const Vector3& t, ForceMode mode) {
    if (!m_Body || m_IsKinematic) return;
    const btVector3 v = bt::ToBt(t);
    switch (mode) {
        case ForceMode::Force: m_Body->applyTorque(v); break;
        case ForceMode::Impulse: m_Body->applyTorqueImpulse(v); break;
        case ForceMode::Acceleration: {
            // Mass-independent: scale by the inertia so every body turns alike.
            const btVector3 invI = m_Body->getInvInertiaDiagLocal();
            const btMatrix3x3& basis = m_Body->getWorldTransform().getBasis();
            // The inverse inertia is diagonal only in the body's own axes, so the torque is turned
            // into them and back afterwards.
            btVector3 local = basis.transpose() * v;
            // With an inverse inertia of 0.5, a wanted 3 becomes a torque of 6, which yields 3
            // again. An axis with zero inverse inertia cannot turn and would divide by zero, so it
            // gets none.
            for (int i = 0; i < 3; ++i) local[i] = invI[i] > 0 ? local[i] / invI[i] : 0;
            m_Body->applyTorque(basis * local);
            break;
        }
        case ForceMode::VelocityChange: m_Body->setAngularVelocity(m_Body->getAngularVelocity() + v); break;
    }
}

// A second call before the next step replaces the first target. Position and rotation have
// separate flags, so either can be set alone.
void Rigidbody::MovePosition(const Vector3& position) {
    m_MovePosition = position;
    m_HasMovePosition = true;
}

void Rigidbody::MoveRotation(const Quaternion& rotation) {
    // Scaled input is accepted: (2,0,0,0) is stored as (1,0,0,0).
    m_MoveRotation = glm::normalize(rotation);
    m_HasMoveRotation = true;
}

}  // namespace eng
