/*
 * Keeps each node's local placement and derives its world matrix, rotation and scale from the
 * parent chain when they are read. Setters store local values, then either mark the subtree stale
 * through MarkDirty or, for position alone, patch the cached matrix in MoveTranslation. The next
 * read runs UpdateWorld, which brings stale ancestors up to date first. This rests on one rule:
 * the descendants of a dirty transform are dirty too, so a clean one has only clean ancestors.
 */
#include "Transform.h"

#include <algorithm>
#include <atomic>

#include "Object.h"

namespace eng {

void Transform::MarkDirty() {
    // If this is already dirty, so is every descendant: nothing to walk.
    if (m_Dirty) return;
    m_Dirty = true;
    for (Transform* c : m_Children) c->MarkDirty();
}

// The local matrix is translation * rotation * scale, written out: the
// rotation's columns scaled, and the position. The parent's product skips the
// bottom row, which is (0, 0, 0, 1) for every matrix built here. Each entry is
// the sum the general products would give, in the same order, so the world
// matrix comes out the same, at a third of the work.
void Transform::UpdateWorld() const {
    const glm::mat3 r = glm::mat3_cast(m_LocalRotation);
    const Vector3 l0 = r[0] * m_LocalScale.x, l1 = r[1] * m_LocalScale.y, l2 = r[2] * m_LocalScale.z;
    if (m_Parent) {
        // Checking the direct parent is enough: a clean parent means clean ancestors, and a dirty
        // one recurses upwards the same way.
        if (m_Parent->m_Dirty) m_Parent->UpdateWorld();
        const Matrix4& p = m_Parent->m_World;
        const Vector3 p0(p[0]), p1(p[1]), p2(p[2]), p3(p[3]);
        m_World[0] = Vector4(p0 * l0.x + p1 * l0.y + p2 * l0.z, 0.0f);
        m_World[1] = Vector4(p0 * l1.x + p1 * l1.y + p2 * l1.z, 0.0f);
        m_World[2] = Vector4(p0 * l2.x + p1 * l2.y + p2 * l2.z, 0.0f);
        m_World[3] = Vector4(p0 * m_LocalPosition.x + p1 * m_LocalPosition.y + p2 * m_LocalPosition.z + p3, 1.0f);
        m_WorldRotation = glm::normalize(m_Parent->m_WorldRotation * m_LocalRotation);
        // Multiplied axis by axis with the rotation left out, so it can differ from the matrix:
        // under a parent scaled (2, 1, 1), an unscaled child turned 90 degrees about Z reports (2,
        // 1, 1), while its matrix columns have lengths 1, 2 and 1.
        m_WorldScale = m_Parent->m_WorldScale * m_LocalScale;
    } else {
        m_World[0] = Vector4(l0, 0.0f);
        m_World[1] = Vector4(l1, 0.0f);
        m_World[2] = Vector4(l2, 0.0f);
        m_World[3] = Vector4(m_LocalPosition, 1.0f);
        m_WorldRotation = m_LocalRotation;
        m_WorldScale = m_LocalScale;
    }
    m_Dirty = false;
    ++m_Version;
}

uint32_t Transform::NextSerial() {
    // Starts at 1 because 0 marks the empty entry in worldInverse. Only distinct values matter,
    // not the order between threads, so relaxed ordering is enough.
    static std::atomic<uint32_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

Matrix4 Transform::worldInverse() const {
    struct Remembered {
        uint32_t serial = 0;
        uint32_t version = 0;
        Matrix4 inverse{1.0f};
    };
    // One entry per thread, so threads do not overwrite each other's inverse; alternating between
    // two parents computes it anew on each call.
    thread_local Remembered last;
    // Must come before m_World is used: version() refreshes a dirty matrix, and only then do
    // matrix and number belong together.
    const uint32_t v = version();
    if (last.serial != m_Serial || last.version != v) {
        last.inverse = glm::inverse(m_World);
        last.serial = m_Serial;
        last.version = v;
    }
    return last.inverse;
}

void Transform::SetLocalPosition(const Vector3& p) {
    m_LocalPosition = p;
    MoveTranslation();
}

// A move that changes only the position leaves the world rotation and scale
// as they are: while they are up to date, only the matrix's last column is
// worked out again (the same sum as in UpdateWorld), and what hangs below is
// left to catch up when read.
void Transform::MoveTranslation() {
    // A dirty transform picks up the new position in its next UpdateWorld, and its descendants are
    // dirty already.
    if (m_Dirty) return;
    if (m_Parent) {
        // Can be read without a check: this transform is clean here, so its parent is as well.
        const Matrix4& p = m_Parent->m_World;
        m_World[3] = Vector4(Vector3(p[0]) * m_LocalPosition.x + Vector3(p[1]) * m_LocalPosition.y +
                                 Vector3(p[2]) * m_LocalPosition.z + Vector3(p[3]),
                             1.0f);
    } else {
        m_World[3] = Vector4(m_LocalPosition, 1.0f);
    }
    // Bumped by hand, since no UpdateWorld follows to do it; without this, worldInverse would go
    // on returning the inverse for the old place.
    ++m_Version;
    for (Transform* c : m_Children) c->MarkDirty();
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
        m_LocalPosition = Vector3(m_Parent->worldInverse() * Vector4(p, 1.0f));
    else
        m_LocalPosition = p;
    MoveTranslation();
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
    return Vector3(worldInverse() * Vector4(world, 1.0f));
}
Vector3 Transform::TransformVector(const Vector3& local) const {
    return Vector3(localToWorldMatrix() * Vector4(local, 0.0f));
}

Vector3 Transform::InverseTransformVector(const Vector3& world) const { return Vector3(worldInverse() * Vector4(world, 0)); }

void Transform::Translate(const Vector3& delta, Space relativeTo) {
    // A Self delta is turned but not scaled: one unit forward under a parent scaled by 2 is still
    // one world unit.
    SetPosition(position() + (relativeTo == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(const Vector3& eulerDegrees, Space relativeTo) {
    const Quaternion r = math::Euler(eulerDegrees);
    // Multiplying on the right turns about the transform's own axes, on the left about the
    // world's.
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
    // IsChildOf is true for the transform itself, so parenting to itself is refused here too; a
    // cycle would make the walks up and down the tree endless.
    if (newParent && newParent->IsChildOf(*this)) {
        Log::Error("Cannot make \"" + name() + "\" a child of its own descendant \"" + newParent->name() + "\"");
        return;
    }
    // An object being destroyed is freed with the subtree it had when its
    // destruction began: moving it out would leave its new parent listing a
    // freed child, and a child moved under it would keep a freed parent.
    if (gameObject().m_Destroying) {
        Log::Error("Cannot set the parent of \"" + name() + "\" while it is being destroyed");
        return;
    }
    if (newParent && newParent->gameObject().m_Destroying) {
        Log::Error("Cannot set the parent of \"" + name() + "\" while its new parent \"" + newParent->name() +
                   "\" is being destroyed");
        return;
    }
    // World values have to be read while the old parent is still linked; after DetachFromParent
    // they could no longer be derived from it.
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
            // Per-axis division undoes the product in UpdateWorld: world 6 under parent 2 gives
            // local 3. A zero parent axis gives 0 instead of dividing by zero.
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
    // Removed first, so the index counts places among the other siblings: moving A to 1 in A, B, C
    // gives B, A, C. Larger indexes are cut to the end, which SetAsLastSibling relies on.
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
        // The first child of that name is taken for good: a later sibling with the same name is
        // not tried if the rest of the path fails. An empty path never gets here and returns this
        // transform.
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
    // Each subtree is searched to the bottom before the next, so a deep match under the first
    // child wins over a grandchild under the second.
    for (Transform* c : m_Children)
        if (Transform* found = c->FindDescendant(name)) return found;
    return nullptr;
}

}  // namespace eng
