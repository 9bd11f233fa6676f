#pragma once
// The bones of one humanoid: child transforms of a root, found by name or
// built at the rest layout. The animator poses them; the IK solver and the
// ragdoll puppet adjust them afterwards in the same frame.
//
// Pose bookkeeping: whoever changes the bones after the animator calls
// BeginModify(frame) first. When no animator posed the bones this frame (none
// exists, or it is disabled), that restores the pose they had before last
// frame's changes, so IK and ragdoll corrections never pile up frame on frame.
#include <array>
#include <cstdint>

#include "HumanBone.h"
#include "platform/core/Handle.h"
#include "platform/core/Transform.h"

namespace eng {

// One bone as a renderer or a debug view sees it. `transform` is valid for the
// current call only. `localTip`, `length` and `radius` are in the bone's local
// units (multiply by the transform's lossyScale for world units).
struct BoneInfo {
    HumanBone bone = HumanBone::Hips;
    const char* name = "";
    Transform* transform = nullptr;
    Vector3 localTip{0, 0, 0};
    float length = 0;
    float radius = 0;
};

class Skeleton {
public:
    // Finds the bones below `root` by name, each below its parent bone. With
    // `build`, a missing bone is created under its parent at the rest layout
    // scaled by `height`; without, a missing bone stays absent. Returns whether
    // every bone is present.
    bool Bind(Transform& root, float height, bool build);
    bool IsBound() const;  // bound once and no bone destroyed since
    Transform* root() const { return m_Root.Get(); }
    float height() const { return m_Height; }

    Transform* Bone(HumanBone b) const { return m_Bones[Index(b)].Get(); }
    BoneInfo Info(HumanBone b) const;
    // World position of the bone's end (its tip); the bone's position when absent.
    Vector3 TipPosition(HumanBone b) const;
    // World capsule of a bone: from its origin to its tip, with a world radius.
    bool WorldCapsule(HumanBone b, Vector3& start, Vector3& end, float& radius) const;

    void MarkPosed(uint64_t frame) { m_PosedFrame = frame; }
    uint64_t posedFrame() const { return m_PosedFrame; }
    void BeginModify(uint64_t frame);

    // Local pose of every bone, for saving and restoring.
    struct LocalPose {
        std::array<Vector3, kHumanBoneCount> position{};
        std::array<Quaternion, kHumanBoneCount> rotation{};
    };
    void Capture(LocalPose& out) const;
    void Apply(const LocalPose& pose);
    // The hips' local position when bound (the animator offsets from it).
    const Vector3& hipsRestPosition() const { return m_HipsRest; }

private:
    static size_t Index(HumanBone b) { return static_cast<size_t>(b); }

    Ref<Transform> m_Root;
    std::array<Ref<Transform>, kHumanBoneCount> m_Bones{};
    std::array<Vector3, kHumanBoneCount> m_Tips{};   // local tips, scaled
    std::array<float, kHumanBoneCount> m_Radii{};    // scaled
    float m_Height = 1;
    Vector3 m_HipsRest{0, 0, 0};
    bool m_Bound = false;
    uint64_t m_PosedFrame = 0;
    uint64_t m_ModifyFrame = 0;
    bool m_HasSource = false;
    LocalPose m_Source;  // the pose before this frame's changes
};

}  // namespace eng
