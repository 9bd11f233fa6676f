/*
 * Runs a full-body solver on an Animator's skeleton or, when none is found, on one bound from the
 * transforms below: Bind makes that choice and skeleton() hands the result to Solve.
 */
#include "FullBodyIK.h"

#include "IKSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

namespace eng {

void FullBodyIK::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_Animator", m_Animator);
    v("m_Height", m_Height);
}

bool FullBodyIK::Bind() {
    if (!m_Animator) {
        // Search order: this object, what is below it, then the parent's subtree; an Animator
        // already set skips the search.
        Animator* a = GetComponent<Animator>();
        if (!a) a = gameObject().GetComponentInChildren<Animator>(true);
        if (!a && transform().parent()) a = transform().parent()->gameObject().GetComponentInChildren<Animator>(true);
        m_Animator = a;
    }
    m_UsesOwn = !m_Animator;
    if (m_UsesOwn) {
        // Written as a negation so that NaN falls back to 10 as well.
        if (!(m_Height > 0)) m_Height = 10;
        if (!m_OwnSkeleton.Bind(transform(), m_Height, false)) {
            Log::Warning("FullBodyIK on " + gameObject().name() +
                         ": no Animator and not every bone was found below it; it does not solve");
        }
    }
    m_Bound = true;
    return skeleton() != nullptr;
}

Skeleton* FullBodyIK::skeleton() {
    if (m_UsesOwn) return m_OwnSkeleton.IsBound() ? &m_OwnSkeleton : nullptr;
    Animator* a = m_Animator.Get();
    return a ? &a->skeleton() : nullptr;
}

void FullBodyIK::Awake() { Bind(); }

void FullBodyIK::OnEnable() { IKSystem::Of(gameObject().engine()).Add(*this); }

void FullBodyIK::OnDisable() {
    if (IKSystem* s = IKSystem::Find(gameObject().engine())) s->Remove(*this);
}

void FullBodyIK::Solve() {
    Skeleton* sk = skeleton();
    if (!sk || !sk->IsBound()) {
        // Dropped even without a solve, so offsets do not pile up until a skeleton is there.
        solver.ClearOffsets();
        return;
    }
    sk->BeginModify(gameObject().engine().time().frameCount);
    Transform* root = sk->root();
    solver.Solve(*sk, root ? root->rotation() : transform().rotation());
}

}  // namespace eng
