#include "Transform.h"

#include <algorithm>

#include "Object.h"

namespace eng {

void Transform::MarkDirty() {
    // If this is already dirty, so is every descendant: nothing to walk.
    if (m_Dirty) return;
    m_Dirty = true;
    for (Transform* c : m_Children) c->MarkDirty();
}

void Transform::UpdateWorld() const {
    const Matrix4 local = glm::translate(Matrix4(1.0f), m_LocalPosition) * glm::mat4_cast(m_LocalRotation) *
                          glm::scale(Matrix4(1.0f), m_LocalScale);
    if (m_Parent) {
        if (m_Parent->m_Dirty) m_Parent->UpdateWorld();
        m_World = m_Parent->m_World * local;
        m_WorldRotation = glm::normalize(m_Parent->m_WorldRotation * m_LocalRotation);
        m_WorldScale = m_Parent->m_WorldScale * m_LocalScale;
    } else {
        m_World = local;
        m_WorldRotation = m_LocalRotation;
        m_WorldScale = m_LocalScale;
    }
    m_Dirty = false;
    ++m_Version;
}

void Transform::SetLocalPosition(const Vector3& p) {
    m_LocalPosition = p;
    MarkDirty();
}
void Transform::SetLocalRotation(const Quaternion& q) {
    m_LocalRotation = glm::normalize(q);
    MarkDirty();
}
void Transform::SetLocalScale(const Vector3& s) {
    m_LocalScale = s;
    MarkDirty();
}

const Matrix4& Transform::localToWorldMatrix() const {
    if (m_Dirty) UpdateWorld();
    return m_World;
}

Vector3 Transform::position() const { return Vector3(localToWorldMatrix()[3]); }

Quaternion Transform::rotation() const {
    if (m_Dirty) UpdateWorld();
    return m_WorldRotation;
}

Vector3 Transform::lossyScale() const {
    if (m_Dirty) UpdateWorld();
    return m_WorldScale;
}

void Transform::SetPosition(const Vector3& p) {
    if (m_Parent)
        m_LocalPosition = Vector3(glm::inverse(m_Parent->localToWorldMatrix()) * Vector4(p, 1.0f));
    else
        m_LocalPosition = p;
    MarkDirty();
}

void Transform::SetRotation(const Quaternion& q) {
    if (m_Parent)
        m_LocalRotation = glm::normalize(glm::inverse(m_Parent->rotation()) * q);
    else
        m_LocalRotation = glm::normalize(q);
    MarkDirty();
}

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
    SetPosition(p);
    SetRotation(q);
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
    return Vector3(localToWorldMatrix() * Vector4(local, 1.0f));
}
Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
    return Vector3(glm::inverse(localToWorldMatrix()) * Vector4(world, 1.0f));
}
Vector3 Transform::TransformVector(const Vector3& local) const {
    return Vector3(localToWorldMatrix() * Vector4(local, 0.0f));
}

void Transform::Translate(const Vector3& delta, Space relativeTo) {
    SetPosition(position() + (relativeTo == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(const Vector3& eulerDegrees, Space relativeTo) {
    const Quaternion r = math::Euler(eulerDegrees);
    if (relativeTo == Space::Self)
        SetLocalRotation(m_LocalRotation * r);
    else
        SetRotation(r * rotation());
}

void Transform::Rotate(const Vector3& axis, float degrees, Space relativeTo) {
    const Quaternion r = math::AngleAxis(degrees, axis);
    if (relativeTo == Space::Self)
        SetLocalRotation(m_LocalRotation * r);
    else
        SetRotation(r * rotation());
}

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float degrees) {
    const Quaternion r = math::AngleAxis(degrees, axis);
    SetPosition(point + r * (position() - point));
    SetRotation(r * rotation());
}

void Transform::LookAt(const Vector3& worldTarget, const Vector3& worldUp) {
    const Vector3 d = worldTarget - position();
    if (glm::length(d) < 1e-9f) return;
    SetRotation(math::LookRotation(d, worldUp));
}

void Transform::DetachFromParent() {
    if (!m_Parent) return;
    auto& siblings = m_Parent->m_Children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_Parent = nullptr;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == m_Parent) return;
    if (newParent && newParent->IsChildOf(*this)) {
        Log::Error("Cannot make \"" + name() + "\" a child of its own descendant \"" + newParent->name() + "\"");
        return;
    }
    const Vector3 worldPos = position();
    const Quaternion worldRot = rotation();
    const Vector3 worldScale = lossyScale();
    const bool wasActive = gameObject().activeInHierarchy();
    gameObject().ReparentBegin(newParent);
    DetachFromParent();
    m_Parent = newParent;
    if (newParent) newParent->m_Children.push_back(this);
    if (worldPositionStays) {
        if (newParent) {
            m_LocalPosition = Vector3(glm::inverse(newParent->localToWorldMatrix()) * Vector4(worldPos, 1.0f));
            m_LocalRotation = glm::normalize(glm::inverse(newParent->rotation()) * worldRot);
            const Vector3 ps = newParent->lossyScale();
            m_LocalScale = Vector3(ps.x != 0 ? worldScale.x / ps.x : 0, ps.y != 0 ? worldScale.y / ps.y : 0,
                                   ps.z != 0 ? worldScale.z / ps.z : 0);
        } else {
            m_LocalPosition = worldPos;
            m_LocalRotation = worldRot;
            m_LocalScale = worldScale;
        }
    }
    m_Dirty = false;  // force the walk below to reach every descendant
    MarkDirty();
    gameObject().ReparentEnd(wasActive);
}

size_t Transform::GetSiblingIndex() const {
    if (!m_Parent) return gameObject().RootIndex();
    const auto& s = m_Parent->m_Children;
    return static_cast<size_t>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetSiblingIndex(size_t index) {
    if (!m_Parent) {
        gameObject().SetRootIndex(index);
        return;
    }
    auto& s = m_Parent->m_Children;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(std::min(index, s.size())), this);
}

void Transform::SetAsLastSibling() { SetSiblingIndex(static_cast<size_t>(-1)); }

Transform* Transform::root() {
    Transform* t = this;
    while (t->m_Parent) t = t->m_Parent;
    return t;
}

bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->m_Parent)
        if (t == &other) return true;
    return false;
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* cur = this;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* c : cur->m_Children)
            if (c->name() == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<Transform*>(cur);
}

Transform* Transform::FindDescendant(std::string_view name) const {
    for (Transform* c : m_Children)
        if (c->name() == name) return c;
    for (Transform* c : m_Children)
        if (Transform* found = c->FindDescendant(name)) return found;
    return nullptr;
}

}  // namespace eng
