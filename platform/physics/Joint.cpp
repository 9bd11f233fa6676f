#include "Joint.h"

#include <btBulletDynamicsCommon.h>

#include "BulletMath.h"
#include "PhysicsWorld.h"
#include "Rigidbody.h"
#include "platform/core/Object.h"
#include "platform/core/Scene.h"

namespace eng {

Joint::Joint() = default;

Joint::~Joint() {
    if (m_World) m_World->Remove(*this);
}

void Joint::OnEnable() {
    if (!m_World) PhysicsWorld::Of(gameObject().scene()).Add(*this);
}

void Joint::OnDisable() {
    if (m_World) m_World->Remove(*this);
}

void Joint::Changed() { m_Dirty = true; }

void Joint::SetConnectedBody(Rigidbody* body) {
    m_ConnectedBody = body;
    Changed();
}
void Joint::SetAnchor(const Vector3& a) {
    m_Anchor = a;
    Changed();
}
void Joint::SetAxis(const Vector3& a) {
    m_Axis = a;
    Changed();
}
void Joint::SetEnableCollision(bool on) {
    m_EnableCollision = on;
    Changed();
}

Vector3 Joint::SecondaryAxis() const {
    const Vector3 x = glm::length(m_Axis) > 1e-6f ? glm::normalize(m_Axis) : Vector3(1, 0, 0);
    return std::fabs(x.y) < 0.9f ? Vector3(0, 1, 0) : Vector3(1, 0, 0);
}

// ---- hinge: Bullet turns about the frames' z, so the frames are turned to put x there.

void HingeJoint::SetUseLimits(bool on) {
    m_UseLimits = on;
    Changed();
}
void HingeJoint::SetLimits(const JointLimits& l) {
    m_Limits = l;
    Changed();
}

namespace {
btTransform XToZ(const btTransform& f) {
    // Columns (x, y, z) become (y, z, x): the old x axis is the new z axis.
    const btMatrix3x3& b = f.getBasis();
    btMatrix3x3 m(b[0][1], b[0][2], b[0][0], b[1][1], b[1][2], b[1][0], b[2][1], b[2][2], b[2][0]);
    return btTransform(m, f.getOrigin());
}
}  // namespace

std::unique_ptr<btTypedConstraint> HingeJoint::Create(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                                      const btTransform& frameB) const {
    // To the world: Bullet's one-body hinge would put the world's side at the
    // anchor but turned as frameA is in the body, snapping a body that is
    // already turned onto the world's axes. Joined to the fixed world body
    // with frameB (the anchor's frame in the world as the joint is made), it
    // keeps the pose it was made in.
    btRigidBody& other = b ? *b : btTypedConstraint::getFixedBody();
    auto h = std::make_unique<btHingeConstraint>(a, other, XToZ(frameA), XToZ(frameB));
    if (m_UseLimits) h->setLimit(m_Limits.min * math::kDeg2Rad, m_Limits.max * math::kDeg2Rad);
    return h;
}

float HingeJoint::angle() const {
    auto* h = static_cast<btHingeConstraint*>(constraint());
    return h ? h->getHingeAngle() * math::kRad2Deg : 0.0f;
}

// ---- character joint: twist about x within [low, high], swing about y and z within +-limits.

void CharacterJoint::SetSwingAxis(const Vector3& a) {
    m_SwingAxis = a;
    Changed();
}
void CharacterJoint::SetTwistLimits(float low, float high) {
    m_LowTwistLimit = std::min(low, high);
    m_HighTwistLimit = std::max(low, high);
    Changed();
}
void CharacterJoint::SetSwingLimits(float swing1, float swing2) {
    m_Swing1Limit = std::fabs(swing1);
    m_Swing2Limit = std::fabs(swing2);
    Changed();
}

Vector3 CharacterJoint::SecondaryAxis() const { return m_SwingAxis; }

std::unique_ptr<btTypedConstraint> CharacterJoint::Create(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                                          const btTransform& frameB) const {
    std::unique_ptr<btGeneric6DofSpring2Constraint> c;
    if (b)
        c = std::make_unique<btGeneric6DofSpring2Constraint>(a, *b, frameA, frameB, RO_XYZ);
    else
        c = std::make_unique<btGeneric6DofSpring2Constraint>(a, frameA, RO_XYZ);
    c->setLinearLowerLimit(btVector3(0, 0, 0));
    c->setLinearUpperLimit(btVector3(0, 0, 0));
    c->setAngularLowerLimit(btVector3(m_LowTwistLimit * math::kDeg2Rad, -m_Swing1Limit * math::kDeg2Rad,
                                      -m_Swing2Limit * math::kDeg2Rad));
    c->setAngularUpperLimit(btVector3(m_HighTwistLimit * math::kDeg2Rad, m_Swing1Limit * math::kDeg2Rad,
                                      m_Swing2Limit * math::kDeg2Rad));
    return c;
}

std::unique_ptr<btTypedConstraint> FixedJoint::Create(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                                      const btTransform& frameB) const {
    if (b) return std::make_unique<btFixedConstraint>(a, *b, frameA, frameB);
    // Fixed to the world: a six-axis joint with every axis locked.
    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(a, frameA, RO_XYZ);
    c->setLinearLowerLimit(btVector3(0, 0, 0));
    c->setLinearUpperLimit(btVector3(0, 0, 0));
    c->setAngularLowerLimit(btVector3(0, 0, 0));
    c->setAngularUpperLimit(btVector3(0, 0, 0));
    return c;
}

}  // namespace eng
