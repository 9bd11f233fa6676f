#pragma once
// Full-body IK over the humanoid skeleton: nine effectors that pull the body,
// shoulders, thighs, hands and feet toward targets (with weights) or push them
// by per-solve offsets.
//
// One solve, in order:
//   1. effectors with a target transform take its position and rotation;
//   2. the body (hips) moves by the body effector (and half of each thigh effector),
//      carrying the whole body with it; the feet stay where the pose had them;
//   3. the spine bends so that the shoulders' midpoint moves by the shoulder
//      effectors (on top of the body's move);
//   4. legs and arms are solved as two-bone limbs toward their effectors;
//   5. every positionOffset is cleared: an offset counts for one solve only, so
//      game code adds its offsets anew every frame (in LateUpdate, before the solve).
#include <cstdint>
#include <span>

#include "platform/animation/Skeleton.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace eng {

class Transform;

enum class FullBodyEffector : int32_t {
    Body = 0,
    LeftShoulder,
    RightShoulder,
    LeftThigh,
    RightThigh,
    LeftHand,
    RightHand,
    LeftFoot,
    RightFoot,
    Count
};
inline constexpr int32_t kFullBodyEffectorCount = static_cast<int32_t>(FullBodyEffector::Count);
std::span<const EnumEntry> EnumEntries(FullBodyEffector);
const char* EffectorName(FullBodyEffector e);

struct IKEffector {
    FullBodyEffector effectorType = FullBodyEffector::Body;
    // World target and how strongly the effector is pulled to it (0..1).
    Vector3 position{0, 0, 0};
    Quaternion rotation = math::Identity();
    float positionWeight = 0;
    float rotationWeight = 0;  // hands and feet only
    // World displacement for the next solve only; cleared by it.
    Vector3 positionOffset{0, 0, 0};
    // When set, position and rotation are taken from it at every solve.
    Ref<Transform> target;
};

class IKSolverFullBody {
public:
    IKSolverFullBody();

    IKEffector bodyEffector;
    IKEffector leftShoulderEffector;
    IKEffector rightShoulderEffector;
    IKEffector leftThighEffector;
    IKEffector rightThighEffector;
    IKEffector leftHandEffector;
    IKEffector rightHandEffector;
    IKEffector leftFootEffector;
    IKEffector rightFootEffector;

    // Master weight of the whole solve (0 leaves the pose as animated).
    float IKPositionWeight = 1;

    IKEffector& GetEffector(FullBodyEffector e);
    const IKEffector& GetEffector(FullBodyEffector e) const;

    // Solves on the skeleton's current pose; `rootRotation` orients the
    // default bend of knees and elbows. Offsets are cleared even when the
    // skeleton is not (or no longer) bound.
    void Solve(Skeleton& skeleton, const Quaternion& rootRotation);
    void ClearOffsets();
};

}  // namespace eng
