#pragma once
// The bones of the procedural humanoid shared by the animator, the IK solver
// and the ragdoll puppet, with their names in the scene and their rest layout.
//
// Rest pose: standing, arms hanging at the sides, facing +z. Every bone's rest
// local rotation is the identity, so a pose is just a local rotation per bone.
// Sizes are fractions of the body height (feet at 0, top of the head at 1).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/core/Fields.h"
#include "platform/core/Math.h"

namespace eng {

enum class HumanBone : int32_t {
    Hips = 0,
    Spine,
    Head,
    LeftUpperArm,
    LeftLowerArm,
    LeftHand,
    RightUpperArm,
    RightLowerArm,
    RightHand,
    LeftUpperLeg,
    LeftLowerLeg,
    LeftFoot,
    RightUpperLeg,
    RightLowerLeg,
    RightFoot,
    Count
};

inline constexpr int32_t kHumanBoneCount = static_cast<int32_t>(HumanBone::Count);

struct HumanBoneLayout {
    const char* name;       // the scene object's name ("LeftUpperArm")
    HumanBone parent;       // Count for the hips (their parent is the skeleton root)
    Vector3 restPosition;   // local position under the parent, in body heights
    Vector3 tip;            // from the bone's origin to its end, bone-local, in body heights
    float radius;           // capsule radius, in body heights
};

// Parents come before children in this table.
const HumanBoneLayout& BoneLayout(HumanBone b);
inline const char* BoneName(HumanBone b) { return BoneLayout(b).name; }
std::optional<HumanBone> BoneByName(std::string_view name);

std::span<const EnumEntry> EnumEntries(HumanBone);

}  // namespace eng
