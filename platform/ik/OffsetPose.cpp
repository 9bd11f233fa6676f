/*
 * Accumulates weighted, rotated pose offsets onto a solver's effectors with +=, so repeated calls
 * add up; a non-finite weight adds nothing.
 */
#include "OffsetPose.h"

#include <cmath>

namespace eng {

void OffsetPose::Apply(IKSolverFullBody& solver, float weight, const Quaternion& rotation) const {
    if (!std::isfinite(weight)) return;
    for (const OffsetPoseEffectorLink& l : effectorLinks)
        solver.GetEffector(l.effector).positionOffset += rotation * l.offset * weight;
}

}  // namespace eng
