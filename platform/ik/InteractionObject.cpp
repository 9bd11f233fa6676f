/*
 * Answers two questions for a running interaction: how strongly an effector is pulled at a given
 * time, and where it should go. Placement comes from a matching InteractionTarget if one is found,
 * else from the object's own transform.
 */
#include "InteractionObject.h"

#include <algorithm>

#include "InteractionSystem.h"
#include "platform/core/Object.h"

namespace eng {
namespace {
// Depth first: a match on the object itself wins over its children, and an inactive child hides
// its whole subtree.
InteractionTarget* FindTarget(const Transform& t, FullBodyEffector e) {
    for (const auto& c : t.gameObject().components())
        if (auto* target = dynamic_cast<InteractionTarget*>(c.get()); target && target->m_EffectorType == e) return target;
    for (Transform* child : t.children()) {
        if (!child->gameObject().activeInHierarchy()) continue;
        if (InteractionTarget* found = FindTarget(*child, e)) return found;
    }
    return nullptr;
}
}  // namespace

float InteractionObject::WeightAt(float time) const {
    // Written so that NaN, like zero or less, gives full weight at once.
    if (!(m_ReachTime > 0)) return 1;
    const float x = std::clamp(time / m_ReachTime, 0.0f, 1.0f);
    // Eases in and out: 0.1 s of a 0.4 s reach gives x = 0.25 and weight 0.156.
    return x * x * (3 - 2 * x);
}

void InteractionObject::TargetFor(FullBodyEffector e, const Vector3& right, float shoulderHalfWidth, Vector3& position,
                                  Quaternion& rotation) const {
    if (InteractionTarget* t = FindTarget(transform(), e)) {
        position = t->transform().position();
        rotation = t->transform().rotation();
        return;
    }
    position = transform().position();
    if (e == FullBodyEffector::LeftHand) position -= right * shoulderHalfWidth;
    if (e == FullBodyEffector::RightHand) position += right * shoulderHalfWidth;
    rotation = transform().rotation();
}

void InteractionObject::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("events", events);
    v("m_ReachTime", m_ReachTime);
    v("m_ReleaseTime", m_ReleaseTime);
    v("m_Duration", m_Duration);
    v("m_PositionWeight", m_PositionWeight);
    v("m_RotationWeight", m_RotationWeight);
}

}  // namespace eng
