#pragma once
// Placement of a scene object: local position, rotation and scale under an
// optional parent, with ordered children. World values are cached and
// recomputed lazily after a change anywhere up the chain.
#include <vector>

#include "Component.h"
#include "Math.h"

namespace eng {

enum class Space : int32_t { Self = 0, World = 1 };

class Transform final : public Component {
    SR_COMPONENT(Transform, Component)
public:
    Transform() = default;

    // Local placement.
    const Vector3& localPosition() const { return m_LocalPosition; }
    void SetLocalPosition(const Vector3& p);
    const Quaternion& localRotation() const { return m_LocalRotation; }
    void SetLocalRotation(const Quaternion& q);
    const Vector3& localScale() const { return m_LocalScale; }
    void SetLocalScale(const Vector3& s);
    Vector3 localEulerAngles() const { return math::EulerAngles(m_LocalRotation); }
    void SetLocalEulerAngles(const Vector3& degrees) { SetLocalRotation(math::Euler(degrees)); }

    // World placement.
    Vector3 position() const;
    void SetPosition(const Vector3& p);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& q);
    Vector3 eulerAngles() const { return math::EulerAngles(rotation()); }
    void SetEulerAngles(const Vector3& degrees) { SetRotation(math::Euler(degrees)); }
    Vector3 lossyScale() const;
    void SetPositionAndRotation(const Vector3& p, const Quaternion& q);
    const Matrix4& localToWorldMatrix() const;
    Matrix4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

    Vector3 forward() const { return rotation() * math::Forward(); }
    Vector3 right() const { return rotation() * math::Right(); }
    Vector3 up() const { return rotation() * math::Up(); }
    void SetForward(const Vector3& f) { SetRotation(math::LookRotation(f, math::Up())); }

    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;
    Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(const Vector3& world) const { return glm::inverse(rotation()) * world; }
    Vector3 TransformVector(const Vector3& local) const;
    // A world displacement in local terms: turned back and unscaled.
    Vector3 InverseTransformVector(const Vector3& world) const;

    void Translate(const Vector3& delta, Space relativeTo = Space::Self);
    void Rotate(const Vector3& eulerDegrees, Space relativeTo = Space::Self);
    void Rotate(const Vector3& axis, float degrees, Space relativeTo = Space::Self);
    void RotateAround(const Vector3& point, const Vector3& axis, float degrees);
    void LookAt(const Vector3& worldTarget, const Vector3& worldUp = math::Up());
    void LookAt(const Transform& target, const Vector3& worldUp = math::Up()) { LookAt(target.position(), worldUp); }

    // Hierarchy. The parent must belong to the same scene; re-parenting under a
    // descendant of this transform is refused with an error.
    Transform* parent() const { return m_Parent; }
    // worldPositionStays: keep the world placement (true) or the local values (false).
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    size_t childCount() const { return m_Children.size(); }
    Transform* GetChild(size_t i) const { return i < m_Children.size() ? m_Children[i] : nullptr; }
    const std::vector<Transform*>& children() const { return m_Children; }
    size_t GetSiblingIndex() const;
    void SetSiblingIndex(size_t index);
    void SetAsLastSibling();
    Transform* root();
    bool IsChildOf(const Transform& other) const;  // true for itself too
    // Finds a descendant by a path of child names ("Rig/Hips/Head").
    Transform* Find(std::string_view path) const;
    // Finds the descendant named `name` at any depth: this transform's
    // children first, then each child's subtree in order (a rig's bones are
    // found wherever the model nests them).
    Transform* FindDescendant(std::string_view name) const;

    // Bumped on every change to this transform or any ancestor; lets caches
    // (colliders, renderers) notice movement cheaply.
    uint32_t version() const {
        if (m_Dirty) UpdateWorld();
        return m_Version;
    }

private:
    friend class Object;
    friend class Engine;
    void MarkDirty();
    void MoveTranslation();
    void UpdateWorld() const;
    // The inverse of the world matrix, remembered for the last transform asked
    // (a crowd places hundreds of children of one parent in a row).
    Matrix4 worldInverse() const;
    void DetachFromParent();

    Vector3 m_LocalPosition{0, 0, 0};
    Quaternion m_LocalRotation = math::Identity();
    Vector3 m_LocalScale{1, 1, 1};
    Transform* m_Parent = nullptr;
    std::vector<Transform*> m_Children;

    mutable bool m_Dirty = true;
    mutable Matrix4 m_World{1.0f};
    mutable Quaternion m_WorldRotation = math::Identity();
    mutable Vector3 m_WorldScale{1, 1, 1};
    mutable uint32_t m_Version = 1;
    // Told apart from every other transform ever made, so a remembered
    // inverse can never be taken for that of another transform built later at
    // the same address.
    const uint32_t m_Serial = NextSerial();
    static uint32_t NextSerial();
};

}  // namespace eng
