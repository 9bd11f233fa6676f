/*
 * Poses the skeleton in world space by moving the hips, bending the spine and then re-solving each
 * leg and arm as a two-bone limb. The order matters: foot placements are recorded before the hips
 * move and the legs are pulled back to them, while hand placements are read after the torso has
 * moved, so an arm with nothing to do rides along. Effectors contribute through Goal, which scales
 * their pull and offset by the master weight. Both ways out of the solve clear the offsets.
 */
#include "IKSolverFullBody.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "TwoBoneIK.h"
#include "platform/core/Transform.h"

namespace eng {
namespace {
// EffectorName indexes this table by enum value, so the rows must stay in the order of
// FullBodyEffector.
const std::array<EnumEntry, kFullBodyEffectorCount> kEntries = {{
    {"Body", 0},
    {"LeftShoulder", 1},
    {"RightShoulder", 2},
    {"LeftThigh", 3},
    {"RightThigh", 4},
    {"LeftHand", 5},
    {"RightHand", 6},
    {"LeftFoot", 7},
    {"RightFoot", 8},
}};

// NaN and infinity both give 0 rather than 1, so a broken weight switches its effector off instead
// of spreading NaN into the bones.
float W(float w) { return std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.0f; }
// One non-finite component zeroes the whole vector; a broken offset therefore means no
// displacement.
Vector3 Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? v : Vector3(0);
}
// Where the effector wants `current` to go: toward its target by its weight, then by its offset.
Vector3 Goal(const IKEffector& e, const Vector3& current, float master) {
    // The pull and the offset are both displacements, so the master weight scales their sum. With
    // current x = 2, target 6, weight 0.5, offset 1 and master 0.5, the pull is 2, the sum 3, and
    // the result 2 + 1.5 = 3.5.
    return current + (glm::mix(current, Finite(e.position), W(e.positionWeight)) - current + Finite(e.positionOffset)) * master;
}
}  // namespace

std::span<const EnumEntry> EnumEntries(FullBodyEffector) { return kEntries; }

// A negative value turns into a huge index in the cast, so the one bounds check covers both ends,
// Count included.
const char* EffectorName(FullBodyEffector e) {
    const auto i = static_cast<size_t>(e);
    return i < kEntries.size() ? kEntries[i].name : "Body";
}

IKSolverFullBody::IKSolverFullBody() {
    // Effectors default to type Body, so each has to be given the type it is looked up by.
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i)
        GetEffector(static_cast<FullBodyEffector>(i)).effectorType = static_cast<FullBodyEffector>(i);
}

IKEffector& IKSolverFullBody::GetEffector(FullBodyEffector e) {
    switch (e) {
        case FullBodyEffector::LeftShoulder: return leftShoulderEffector;
        case FullBodyEffector::RightShoulder: return rightShoulderEffector;
        case FullBodyEffector::LeftThigh: return leftThighEffector;
        case FullBodyEffector::RightThigh: return rightThighEffector;
        case FullBodyEffector::LeftHand: return leftHandEffector;
        case FullBodyEffector::RightHand: return rightHandEffector;
        case FullBodyEffector::LeftFoot: return leftFootEffector;
        case FullBodyEffector::RightFoot: return rightFootEffector;
        // Body, Count and out-of-range values end here, so the caller gets a valid reference for
        // whatever it passes.
        default: return bodyEffector;
    }
}

const IKEffector& IKSolverFullBody::GetEffector(FullBodyEffector e) const {
    // The cast only reuses the switch above, which modifies nothing.
    return const_cast<IKSolverFullBody*>(this)->GetEffector(e);
}

void IKSolverFullBody::ClearOffsets() {
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i)
        GetEffector(static_cast<FullBodyEffector>(i)).positionOffset = Vector3(0);
}

void IKSolverFullBody::Solve(Skeleton& sk, const Quaternion& rootRotation) {
    using B = HumanBone;
    const float master = W(IKPositionWeight);
    if (!sk.IsBound() || master <= 0) {
        // An offset left in place here would add to those of later frames and jerk the body once
        // solving resumes.
        ClearOffsets();
        return;
    }
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i) {
        IKEffector& e = GetEffector(static_cast<FullBodyEffector>(i));
        // Only the placement is copied; the weights stay as set, so a target with zero weights
        // pulls nothing.
        if (Transform* t = e.target.Get()) {
            e.position = t->position();
            e.rotation = t->rotation();
        }
    }
    Transform& hips = *sk.Bone(B::Hips);
    Transform& spine = *sk.Bone(B::Spine);
    const Vector3 forward = rootRotation * Vector3(0, 0, 1);
    const Vector3 back = -forward;

    // The feet as animated, before the body moves them.
    struct Leg {
        B upper, lower, foot;
        IKEffector* thigh;
        IKEffector* effector;
        Vector3 footPos{0, 0, 0};
        Quaternion footRot = math::Identity();
    };
    std::array<Leg, 2> legs = {{{B::LeftUpperLeg, B::LeftLowerLeg, B::LeftFoot, &leftThighEffector, &leftFootEffector, {}, {}},
                                {B::RightUpperLeg, B::RightLowerLeg, B::RightFoot, &rightThighEffector, &rightFootEffector, {}, {}}}};
    for (Leg& l : legs) {
        // Must run before hips.SetPosition, which carries the feet along with the body.
        l.footPos = sk.Bone(l.foot)->position();
        l.footRot = sk.Bone(l.foot)->rotation();
    }

    // 2. Body: the body effector, plus half of each thigh effector's pull.
    const Vector3 hipsPos = hips.position();
    Vector3 bodyMove = Goal(bodyEffector, hipsPos, master) - hipsPos;
    for (Leg& l : legs) {
        const Vector3 thighPos = sk.Bone(l.upper)->position();
        // Two thighs each pulled up by 0.2 lift the hips by 0.2; one alone lifts them by 0.1.
        bodyMove += (Goal(*l.thigh, thighPos, master) - thighPos) * 0.5f;
    }
    // Compares squared length, so moves up to about 1e-6 units count as none. The flag also
    // decides below whether the legs need solving.
    const bool bodyMoved = glm::dot(bodyMove, bodyMove) > 1e-12f;
    if (bodyMoved) hips.SetPosition(hipsPos + bodyMove);

    // 3. Shoulders: bend the spine so that their midpoint follows them.
    const Vector3 ls = sk.Bone(B::LeftUpperArm)->position(), rs = sk.Bone(B::RightUpperArm)->position();
    // The shoulders were read after the hips moved, so a shoulder already carried to its target
    // adds nothing more.
    const Vector3 shoulderMove =
        ((Goal(leftShoulderEffector, ls, master) - ls) + (Goal(rightShoulderEffector, rs, master) - rs)) * 0.5f;
    if (glm::dot(shoulderMove, shoulderMove) > 1e-12f) {
        const Vector3 base = spine.position(), midpoint = (ls + rs) * 0.5f;
        // The turn is applied in world space, in front of the current rotation. It matches
        // direction, not distance: a midpoint 0.5 above the spine asked to move 0.5 sideways turns
        // by 45 degrees and stays 0.5 away.
        spine.SetRotation(FromToRotation(midpoint - base, midpoint + shoulderMove - base) * spine.rotation());
    }

    // 4a. Legs: back to their planted (or targeted) feet; knees bend forward.
    for (Leg& l : legs) {
        const Vector3 goal = Goal(*l.effector, l.footPos, master);
        const bool footMoves = glm::dot(goal - l.footPos, goal - l.footPos) > 1e-12f;
        // With still hips, a foot at its goal and no rotation weight, the animated leg is left
        // exactly as it is.
        if (!bodyMoved && !footMoves && W(l.effector->rotationWeight) <= 0) continue;
        Transform& foot = *sk.Bone(l.foot);
        SolveTwoBone(*sk.Bone(l.upper), *sk.Bone(l.lower), foot, goal, 1, forward);
        // Bending the leg turns the foot with it, so its rotation is written afterwards, starting
        // from the animated one; at weight 0 the foot keeps its animated orientation.
        foot.SetRotation(math::Slerp(l.footRot, l.effector->rotation, W(l.effector->rotationWeight) * master));
    }

    // 4b. Arms: elbows bend back and out.
    struct Arm {
        B upper, lower, hand;
        IKEffector* effector;
        float side;
    };
    const std::array<Arm, 2> arms = {{{B::LeftUpperArm, B::LeftLowerArm, B::LeftHand, &leftHandEffector, -1},
                                      {B::RightUpperArm, B::RightLowerArm, B::RightHand, &rightHandEffector, 1}}};
    for (const Arm& a : arms) {
        Transform& hand = *sk.Bone(a.hand);
        // Read after the hips and spine have moved, unlike the feet, so the hand is not held at
        // its animated place.
        const Vector3 handPos = hand.position();
        const Vector3 goal = Goal(*a.effector, handPos, master);
        const float rw = W(a.effector->rotationWeight) * master;
        if (glm::dot(goal - handPos, goal - handPos) <= 1e-12f && rw <= 0) continue;
        const Quaternion handRot = hand.rotation();
        // For an unrotated root the left hint is (-0.5, -0.5, -1): outward, down and back.
        const Vector3 hint = back + rootRotation * Vector3(a.side * 0.5f, -0.5f, 0);
        SolveTwoBone(*sk.Bone(a.upper), *sk.Bone(a.lower), hand, goal, 1, hint);
        // handRot was taken before the arm bent, so at zero rotation weight the bend does not
        // twist the hand.
        hand.SetRotation(math::Slerp(handRot, a.effector->rotation, rw));
    }

    ClearOffsets();
}

}  // namespace eng
