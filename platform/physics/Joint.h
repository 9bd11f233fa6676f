#pragma once
// Joints hold the Rigidbody on their own object to another body (or to the
// world when connectedBody is absent). The anchor is in the own object's
// local units; the connected side is placed where the anchor is when the
// joint is made, so a ragdoll built in its rest pose keeps that pose.
// A joint is (re)made at the next physics step after either body joins,
// leaves, or changes kinematic state, and after any of its values change.
//
//   HingeJoint      one rotation axis (`axis`), optional limits in degrees
//   CharacterJoint  limb joint: twist about `axis` between low and high limits,
//                   swing about `swingAxis` and about the third axis, each
//                   within +-limit degrees
//   FixedJoint      no relative motion
#include <memory>

#include "PhysicsTypes.h"
#include "platform/core/Behaviour.h"  // also completes the type records of components
#include "platform/core/Fields.h"

class btTypedConstraint;
class btRigidBody;
class btTransform;

namespace eng {

class PhysicsWorld;
class Rigidbody;

class Joint : public Component {
    SR_COMPONENT(Joint, Component)
public:
    ~Joint() override;

    Rigidbody* connectedBody() const { return m_ConnectedBody.Get(); }
    void SetConnectedBody(Rigidbody* body);
    const Vector3& anchor() const { return m_Anchor; }
    void SetAnchor(const Vector3& a);
    const Vector3& axis() const { return m_Axis; }
    void SetAxis(const Vector3& a);
    // Whether the two joined bodies still collide with each other (off by default).
    bool enableCollision() const { return m_EnableCollision; }
    void SetEnableCollision(bool on);
    // True while the joint acts in a world.
    bool IsActive() const { return m_Constraint != nullptr; }

    void VisitFields(FieldVisitor& v) override {
        Component::VisitFields(v);
        v("m_ConnectedBody", m_ConnectedBody);
        v("m_Anchor", m_Anchor);
        v("m_Axis", m_Axis);
        v("m_EnableCollision", m_EnableCollision);
    }

protected:
    Joint();
    void OnEnable() override;
    void OnDisable() override;
    void Changed();
    // frameA/frameB: the joint frame in each body's space; x is `axis`.
    virtual std::unique_ptr<btTypedConstraint> Create(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                                      const btTransform& frameB) const = 0;
    // A second axis perpendicular to `axis` for the frame's y.
    virtual Vector3 SecondaryAxis() const;
    btTypedConstraint* constraint() const { return m_Constraint.get(); }

private:
    friend class PhysicsWorld;
    Ref<Rigidbody> m_ConnectedBody;
    Vector3 m_Anchor{0, 0, 0};
    Vector3 m_Axis{1, 0, 0};
    bool m_EnableCollision = false;

    PhysicsWorld* m_World = nullptr;
    int32_t m_WorldIndex = -1;
    std::unique_ptr<btTypedConstraint> m_Constraint;
    btRigidBody* m_MadeWithA = nullptr;  // the bodies the constraint points at
    btRigidBody* m_MadeWithB = nullptr;
    bool m_Dirty = true;
};

struct JointLimits {
    float min = 0;  // degrees
    float max = 0;
    void VisitFields(FieldVisitor& v) {
        v("min", min);
        v("max", max);
    }
};

class HingeJoint final : public Joint {
    SR_COMPONENT(HingeJoint, Joint)
public:
    bool useLimits() const { return m_UseLimits; }
    void SetUseLimits(bool on);
    const JointLimits& limits() const { return m_Limits; }
    void SetLimits(const JointLimits& l);
    // Current angle about the axis in degrees (0 when inactive).
    float angle() const;

    void VisitFields(FieldVisitor& v) override {
        Joint::VisitFields(v);
        v("m_UseLimits", m_UseLimits);
        v("m_Limits", m_Limits);
    }

protected:
    std::unique_ptr<btTypedConstraint> Create(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                              const btTransform& frameB) const override;

private:
    bool m_UseLimits = false;
    JointLimits m_Limits;
};

class CharacterJoint final : public Joint {
    SR_COMPONENT(CharacterJoint, Joint)
public:
    const Vector3& swingAxis() const { return m_SwingAxis; }
    void SetSwingAxis(const Vector3& a);
    float lowTwistLimit() const { return m_LowTwistLimit; }
    float highTwistLimit() const { return m_HighTwistLimit; }
    void SetTwistLimits(float low, float high);
    float swing1Limit() const { return m_Swing1Limit; }
    float swing2Limit() const { return m_Swing2Limit; }
    void SetSwingLimits(float swing1, float swing2);

    void VisitFields(FieldVisitor& v) override {
        Joint::VisitFields(v);
        v("m_SwingAxis", m_SwingAxis);
        v("m_LowTwistLimit", m_LowTwistLimit);
        v("m_HighTwistLimit", m_HighTwistLimit);
        v("m_Swing1Limit", m_Swing1Limit);
        v("m_Swing2Limit", m_Swing2Limit);
    }

protected:
    std::unique_ptr<btTypedConstraint> Create(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                              const btTransform& frameB) const override;
    Vector3 SecondaryAxis() const override;

private:
    Vector3 m_SwingAxis{0, 1, 0};
    float m_LowTwistLimit = -20;
    float m_HighTwistLimit = 70;
    float m_Swing1Limit = 40;
    float m_Swing2Limit = 0;
};

class FixedJoint final : public Joint {
    SR_COMPONENT(FixedJoint, Joint)
protected:
    std::unique_ptr<btTypedConstraint> Create(btRigidBody& a, btRigidBody* b, const btTransform& frameA,
                                              const btTransform& frameB) const override;
};

}  // namespace eng
