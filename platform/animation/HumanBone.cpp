/*
 * Holds the rest layout of the humanoid as one constant table and answers lookups by bone, by name
 * and for enum listings from it. Rows are indexed by the bone's enum value, so their order must
 * match the enum, and a parent must precede its children because skeleton binding walks the table
 * once.
 */
#include "HumanBone.h"

#include <array>

namespace eng {
namespace {
// Marks the row without a parent bone. Rest positions add up along the parent chain: the shoulder
// is 0.53 + 0.04 + 0.25 = 0.82, the ankle 0.53 - 0.25 - 0.23 = 0.05.
constexpr HumanBone kRoot = HumanBone::Count;

// Shoulders at 0.82, hips at 0.53, ankles at 0.05 of the body height.
const std::array<HumanBoneLayout, kHumanBoneCount> kLayout = {{
    {"Hips", kRoot, {0, 0.53f, 0}, {0, 0.08f, 0}, 0.09f},
    {"Spine", HumanBone::Hips, {0, 0.04f, 0}, {0, 0.25f, 0}, 0.095f},
    {"Head", HumanBone::Spine, {0, 0.28f, 0}, {0, 0.08f, 0}, 0.07f},
    {"LeftUpperArm", HumanBone::Spine, {-0.13f, 0.25f, 0}, {0, -0.16f, 0}, 0.035f},
    {"LeftLowerArm", HumanBone::LeftUpperArm, {0, -0.16f, 0}, {0, -0.14f, 0}, 0.03f},
    {"LeftHand", HumanBone::LeftLowerArm, {0, -0.14f, 0}, {0, -0.06f, 0}, 0.03f},
    {"RightUpperArm", HumanBone::Spine, {0.13f, 0.25f, 0}, {0, -0.16f, 0}, 0.035f},
    {"RightLowerArm", HumanBone::RightUpperArm, {0, -0.16f, 0}, {0, -0.14f, 0}, 0.03f},
    {"RightHand", HumanBone::RightLowerArm, {0, -0.14f, 0}, {0, -0.06f, 0}, 0.03f},
    {"LeftUpperLeg", HumanBone::Hips, {-0.065f, 0, 0}, {0, -0.25f, 0}, 0.05f},
    {"LeftLowerLeg", HumanBone::LeftUpperLeg, {0, -0.25f, 0}, {0, -0.23f, 0}, 0.042f},
    {"LeftFoot", HumanBone::LeftLowerLeg, {0, -0.23f, 0}, {0, -0.03f, 0.1f}, 0.03f},
    {"RightUpperLeg", HumanBone::Hips, {0.065f, 0, 0}, {0, -0.25f, 0}, 0.05f},
    {"RightLowerLeg", HumanBone::RightUpperLeg, {0, -0.25f, 0}, {0, -0.23f, 0}, 0.042f},
    {"RightFoot", HumanBone::RightLowerLeg, {0, -0.23f, 0}, {0, -0.03f, 0.1f}, 0.03f},
}};

// Built from kLayout, so it must stay below it in this file; the names then cannot drift apart.
const std::array<EnumEntry, kHumanBoneCount> kEntries = [] {
    std::array<EnumEntry, kHumanBoneCount> e{};
    for (int32_t i = 0; i < kHumanBoneCount; ++i) e[i] = {kLayout[i].name, i};
    return e;
}();
}  // namespace

const HumanBoneLayout& BoneLayout(HumanBone b) {
    const auto i = static_cast<size_t>(b);
    // A value outside the table, Count included, yields the hips row; a negative one becomes a
    // huge size_t and fails the same test.
    return kLayout[i < kLayout.size() ? i : 0];
}

// Exact, case-sensitive match.
std::optional<HumanBone> BoneByName(std::string_view name) {
    for (int32_t i = 0; i < kHumanBoneCount; ++i)
        if (name == kLayout[i].name) return static_cast<HumanBone>(i);
    return std::nullopt;
}

std::span<const EnumEntry> EnumEntries(HumanBone) { return kEntries; }

}  // namespace eng
