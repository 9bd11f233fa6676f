/*
 * Binds the humanoid's bones to scene transforms, converts the layout's body-height fractions to
 * local units, and saves or restores local poses. Bind comes first; until then the bone references
 * are empty and queries find no transform. Code that adjusts a pose calls BeginModify before its
 * changes, and that relies on the animator having marked the frame as posed beforehand.
 */
#include "Skeleton.h"

#include "platform/core/Engine.h"
#include "platform/core/Object.h"

namespace eng {
bool Skeleton::Bind(Transform& root, float height, bool build) {
    m_Root = &root;
    m_Height = height > 0 ? height : 1;
    bool all = true;
    for (int32_t i = 0; i < kHumanBoneCount; ++i) {
        const auto b = static_cast<HumanBone>(i);
        const HumanBoneLayout& l = BoneLayout(b);
        // The parent was resolved earlier in this loop. If it is absent, its whole branch stays
        // absent: without LeftUpperArm, LeftLowerArm and LeftHand are not searched for.
        Transform* parent = l.parent == HumanBone::Count ? &root : m_Bones[Index(l.parent)].Get();
        Transform* bone = parent ? parent->FindDescendant(l.name) : nullptr;
        if (!bone && parent && build) {
            Object* o = root.gameObject().engine().CreateObjectIn(root.gameObject().scene(), l.name, parent);
            bone = &o->transform();
            // At height 10 the hips are placed at y = 5.3. Bones that were found keep their own
            // position.
            bone->SetLocalPosition(l.restPosition * m_Height);
            bone->SetLocalRotation(math::Identity());
        }
        m_Bones[i] = bone;
        m_Tips[i] = l.tip * m_Height;
        m_Radii[i] = l.radius * m_Height;
        all = all && bone != nullptr;
    }
    if (Transform* hips = Bone(HumanBone::Hips)) m_HipsRest = hips->localPosition();
    m_Bound = all;
    // A pose saved from the previous binding must not be applied to the new bones.
    m_HasSource = false;
    return all;
}

bool Skeleton::IsBound() const {
    if (!m_Bound) return false;
    for (const auto& b : m_Bones)
        if (!b) return false;
    return true;
}

BoneInfo Skeleton::Info(HumanBone b) const {
    BoneInfo info;
    info.bone = b;
    info.name = BoneName(b);
    info.transform = Bone(b);
    info.localTip = m_Tips[Index(b)];
    info.length = glm::length(info.localTip);
    info.radius = m_Radii[Index(b)];
    return info;
}

Vector3 Skeleton::TipPosition(HumanBone b) const {
    Transform* t = Bone(b);
    return t ? t->TransformPoint(m_Tips[Index(b)]) : Vector3(0);
}

bool Skeleton::WorldCapsule(HumanBone b, Vector3& start, Vector3& end, float& radius) const {
    Transform* t = Bone(b);
    if (!t) return false;
    start = t->position();
    end = t->TransformPoint(m_Tips[Index(b)]);
    const Vector3 s = t->lossyScale();
    // A capsule has one radius, so the largest axis scale wins: 0.5 under scale (1, -2, 1) becomes
    // 1.
    radius = m_Radii[Index(b)] * std::max(std::abs(s.x), std::max(std::abs(s.y), std::abs(s.z)));
    return true;
}

void Skeleton::Capture(LocalPose& out) const {
    for (int32_t i = 0; i < kHumanBoneCount; ++i) {
        if (Transform* t = m_Bones[i].Get()) {
            out.position[i] = t->localPosition();
            out.rotation[i] = t->localRotation();
        }
    }
}

void Skeleton::Apply(const LocalPose& pose) {
    for (int32_t i = 0; i < kHumanBoneCount; ++i) {
        if (Transform* t = m_Bones[i].Get()) {
            t->SetLocalPosition(pose.position[i]);
            t->SetLocalRotation(pose.rotation[i]);
        }
    }
}

void Skeleton::BeginModify(uint64_t frame) {
    if (m_ModifyFrame == frame) return;  // a second modifier in the same frame builds on the first
    m_ModifyFrame = frame;
    // Bones not posed this frame still carry last frame's corrections, so the saved source is put
    // back and kept. Otherwise the current pose is fresh, or the first one seen, and becomes the
    // source.
    if (m_PosedFrame != frame && m_HasSource) {
        Apply(m_Source);
        return;
    }
    Capture(m_Source);
    m_HasSource = true;
}

}  // namespace eng
