#pragma once
// The full-body IK component of a humanoid. Its `solver` holds the effectors
// that game code and interactions drive; the engine solves it once per frame
// in the LateAnimation phase, after LateUpdate, on the skeleton of the
// animator it works with:
//   - m_Animator when set in content, else an Animator on this object, else
//     the first one below it, else the first one below its parent;
//   - with no animator at all, bones named as in HumanBone.h below this object.
// The pose the solve starts from is the animated one of this frame; with no
// animator running (absent or disabled) it is the pose from before the last
// solve, so corrections never pile up.
//
// A disabled FullBodyIK does not solve and does not clear its offsets.
#include "IKSolverFullBody.h"
#include "platform/animation/Animator.h"
#include "platform/core/Behaviour.h"

namespace eng {

class InteractionSystem;

class FullBodyIK : public Behaviour {
    SR_COMPONENT(FullBodyIK, Behaviour)
public:
    IKSolverFullBody solver;

    // The skeleton solved on; null until Awake found one.
    Skeleton* skeleton();
    Animator* animator() const { return m_Animator.Get(); }

    // Solves once now (the engine calls it every frame while enabled).
    void Solve();

    void VisitFields(FieldVisitor& v) override;

    Ref<Animator> m_Animator;
    // Body height for a skeleton found by name without an animator.
    float m_Height = 10;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class InteractionSystem;
    friend class IKSystem;
    bool Bind();
    Skeleton m_OwnSkeleton;  // when there is no animator
    bool m_UsesOwn = false;
    bool m_Bound = false;
    Ref<InteractionSystem> m_Interactions;
    int32_t m_SystemIndex = -1;
};

}  // namespace eng
