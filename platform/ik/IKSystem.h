#pragma once
// The live FullBodyIK and InteractionSystem components of an engine, run in
// the body pipeline's Interact and Solve stages. Internal to the IK module.
#include <vector>

#include "platform/core/Engine.h"

namespace eng {

class FullBodyIK;
class InteractionSystem;

class IKSystem {
public:
    explicit IKSystem(Engine& e);
    ~IKSystem();
    static IKSystem& Of(Engine& e) { return e.services().Get<IKSystem>(e); }
    static IKSystem* Find(Engine& e) { return e.services().Find<IKSystem>(); }

    void Add(FullBodyIK& ik);
    void Remove(FullBodyIK& ik);
    void Add(InteractionSystem& s);
    void Remove(InteractionSystem& s);

private:
    // Members leave holes (null) while a walk runs; compacted after it.
    template <class T>
    struct List {
        std::vector<T*> items;
        bool holes = false;
        int walking = 0;
        void Add(T& t);
        void Remove(T& t);
        template <class F>
        void Walk(F&& f);
    };
    void Interact();
    void Solve();

    Engine& m_Engine;
    List<FullBodyIK> m_Iks;
    List<InteractionSystem> m_Interactions;
    int32_t m_InteractStage = 0;
    int32_t m_SolveStage = 0;
};

}  // namespace eng
