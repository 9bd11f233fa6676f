#pragma once
// A pose made of per-effector offsets (authored in content), added to a
// full-body IK's effectors for one solve: Apply every frame it should hold.
#include <vector>

#include "IKSolverFullBody.h"
#include "platform/core/Behaviour.h"

namespace eng {

struct OffsetPoseEffectorLink {
    FullBodyEffector effector = FullBodyEffector::Body;
    Vector3 offset{0, 0, 0};  // in the space of the rotation given to Apply
    void VisitFields(FieldVisitor& v) {
        v("effector", effector);
        v("offset", offset);
    }
};

class OffsetPose : public Behaviour {
    SR_COMPONENT(OffsetPose, Behaviour)
public:
    std::vector<OffsetPoseEffectorLink> effectorLinks;

    // Adds rotation * offset * weight to each linked effector's positionOffset.
    void Apply(IKSolverFullBody& solver, float weight, const Quaternion& rotation) const;
    void Apply(IKSolverFullBody& solver, float weight) const { Apply(solver, weight, math::Identity()); }

    void VisitFields(FieldVisitor& v) override {
        Behaviour::VisitFields(v);
        v("effectorLinks", effectorLinks);
    }
};

}  // namespace eng
