/*
 * Runs the registered components from two stages of the body pipeline: Interact advances the
 * interaction clocks, and Solve writes their results into the effectors right before each solve.
 * Each component stores its own list position in m_SystemIndex, which must match the list whenever
 * no walk is running.
 */
#include "IKSystem.h"

#include "FullBodyIK.h"
#include "InteractionSystem.h"
#include "platform/animation/BodyPipeline.h"

namespace eng {

// A non-negative index marks a member, so adding twice has no effect.
template <class T>
void IKSystem::List<T>::Add(T& t) {
    if (t.m_SystemIndex >= 0) return;
    t.m_SystemIndex = static_cast<int32_t>(items.size());
    items.push_back(&t);
}

template <class T>
void IKSystem::List<T>::Remove(T& t) {
    const int32_t i = t.m_SystemIndex;
    t.m_SystemIndex = -1;
    if (i < 0 || i >= static_cast<int32_t>(items.size()) || items[i] != &t) return;
    // Erasing now would shift the next member into the slot being walked and skip it.
    if (walking > 0) {
        items[i] = nullptr;
        holes = true;
        return;
    }
    items.erase(items.begin() + i);
    // Removing b from a, b, c moves c from index 2 to 1.
    for (size_t k = static_cast<size_t>(i); k < items.size(); ++k) items[k]->m_SystemIndex = static_cast<int32_t>(k);
}

template <class T>
template <class F>
void IKSystem::List<T>::Walk(F&& f) {
    ++walking;
    const size_t n = items.size();  // members added meanwhile start next frame
    for (size_t i = 0; i < n; ++i)
        if (T* t = items[i]) f(*t);
    // Walks may nest; only the outermost one compacts, since the others still rely on positions.
    if (--walking == 0 && holes) {
        std::erase(items, nullptr);
        for (size_t k = 0; k < items.size(); ++k) items[k]->m_SystemIndex = static_cast<int32_t>(k);
        holes = false;
    }
}

IKSystem::IKSystem(Engine& e) : m_Engine(e) {
    m_Iks.items.reserve(64);
    m_Interactions.items.reserve(64);
    BodyPipeline& p = BodyPipeline::Of(e);
    m_InteractStage = p.Add(BodyPipeline::Stage::Interact, [this] { Interact(); });
    m_SolveStage = p.Add(BodyPipeline::Stage::Solve, [this] { Solve(); });
}

IKSystem::~IKSystem() {
    // The stage callbacks capture this, so they must not outlive it.
    if (auto* p = m_Engine.services().Find<BodyPipeline>()) {
        p->Remove(m_InteractStage);
        p->Remove(m_SolveStage);
    }
}

void IKSystem::Add(FullBodyIK& ik) { m_Iks.Add(ik); }
void IKSystem::Remove(FullBodyIK& ik) { m_Iks.Remove(ik); }
void IKSystem::Add(InteractionSystem& s) { m_Interactions.Add(s); }
void IKSystem::Remove(InteractionSystem& s) { m_Interactions.Remove(s); }

void IKSystem::Interact() {
    const float dt = m_Engine.time().deltaTime;
    m_Interactions.Walk([dt](InteractionSystem& s) { s.Step(dt); });
}

void IKSystem::Solve() {
    m_Iks.Walk([](FullBodyIK& ik) {
        if (InteractionSystem* s = ik.m_Interactions.Get(); s && s->isActiveAndEnabled()) s->ApplyToEffectors();
        ik.Solve();
    });
}

}  // namespace eng
