#pragma once
// Two-bone limb solve (shoulder-elbow-wrist, hip-knee-ankle), analytic.
#include "platform/core/Math.h"

namespace eng {

class Transform;

struct TwoBoneSolution {
    Vector3 mid{0, 0, 0};  // new elbow or knee position
    Vector3 end{0, 0, 0};  // new wrist or ankle position
    bool reached = false;  // the target lay within reach
};

// Positions for a limb rooted at `root` with its joint at `mid` and its end at
// `end` (their distances are the bone lengths) so that the end lies on the
// target. A target out of reach is clamped: the limb points straight at it
// (or, too close, folds as far as the bone lengths allow). The joint bends
// toward `bendHint` (a direction; only its part across the root-target line
// counts); with no usable hint it keeps the side it bends to now.
TwoBoneSolution SolveTwoBone(const Vector3& root, const Vector3& mid, const Vector3& end, const Vector3& target,
                             const Vector3& bendHint);

// Turns `upper` and `lower` (world rotations) so that `end`'s origin moves
// toward `target` by `weight` (0 leaves the limb, 1 reaches it). Bone lengths
// never change. Returns whether the target was within reach.
bool SolveTwoBone(Transform& upper, Transform& lower, Transform& end, const Vector3& target, float weight,
                  const Vector3& bendHint);

// The shortest rotation turning direction `from` into direction `to`.
Quaternion FromToRotation(const Vector3& from, const Vector3& to);

}  // namespace eng
