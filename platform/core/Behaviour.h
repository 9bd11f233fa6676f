#pragma once
// Behaviours: components with an enabled flag that the engine calls at fixed
// moments of the frame. The frame order is written down in docs/runtime.md.
//
//   Awake        once, when the behaviour first exists on an active object. When
//                a scene or template is built, every object of the batch has been
//                created (fields set, references resolved) before the first Awake.
//   OnEnable     right after Awake if enabled, then each time it becomes active
//                and enabled again.
//   Start        once, before the behaviour's first FixedUpdate/Update; every
//                behaviour created with it has had Awake and OnEnable.
//   FixedUpdate  once per fixed step (0.02 s of scaled time by default), before
//                the physics step.
//   Update       once per frame.
//   LateUpdate   once per frame, after every Update, routine and tween.
//   OnDisable    when it stops being active and enabled; before OnDestroy.
//   OnDestroy    once, when it is freed (end of frame, or later with a delay).
//   Contacts     after each physics step (physics layer): trigger enter/stay/exit,
//                collision enter, and controller hits during CharacterController::Move.
//   Application  pause (true on losing focus, false on regaining it) and quit.
//
// Routines started on a behaviour end when it is destroyed or its object is
// deactivated; disabling the behaviour alone does not stop them.
#include <any>
#include <string_view>

#include "Component.h"
#include "Routine.h"

namespace eng {

class Collider;
struct Collision;
struct ControllerColliderHit;

class Behaviour : public Component {
public:
    static const TypeInfo& StaticType();
    bool enabled() const override { return m_Enabled; }
    void SetEnabled(bool e);
    // Enabled and on an object that is active in the hierarchy.
    bool isActiveAndEnabled() const { return IsLive(); }

    // Runs the routine at once up to its first wait, then from the engine's
    // routine phase. Refused (with an error) on an inactive object.
    void StartCoroutine(Routine routine);

    // Calls the exposed operation `op` of this behaviour after `delay` seconds of
    // scaled time. An unknown name logs an error and schedules nothing.
    void Invoke(std::string_view op, float delay);
    bool IsInvoking(std::string_view op) const;
    void CancelInvoke();

    // Engine moments; see the table above.
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerStay(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    virtual void OnCollisionEnter(const Collision&) {}
    virtual void OnControllerColliderHit(const ControllerColliderHit&) {}
    virtual void OnApplicationPause(bool) {}
    virtual void OnApplicationQuit() {}

    bool HasStarted() const { return m_Started; }

private:
    friend class Engine;
    bool m_Enabled = true;
    bool m_Started = false;
    bool m_StartQueued = false;
    // Positions in the engine's per-moment lists while live (-1 when absent).
    int32_t m_UpdateIndex = -1;
    int32_t m_LateIndex = -1;
    int32_t m_FixedIndex = -1;
};

template <class T, class Base>
TypeInfo& TypeInfo::Register(const char* typeName) {
    TypeInfo& t = Create(typeName, &Base::StaticType());
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
        t.create = []() -> std::unique_ptr<Component> { return std::make_unique<T>(); };
    }
    return t;
}

namespace detail {
// Filled in from inside the class (see SR_COMPONENT), where even private
// overrides and ExposeOps are accessible.
template <class T>
void DescribeType(TypeInfo& t) {
    if constexpr (std::is_base_of_v<Behaviour, T>) {
        // A moment counts as overridden when its member pointer no longer names
        // Behaviour's own empty version; types that do nothing per frame stay
        // out of the per-frame lists.
        t.hasUpdate = !std::is_same_v<decltype(&T::Update), void (Behaviour::*)()>;
        t.hasLateUpdate = !std::is_same_v<decltype(&T::LateUpdate), void (Behaviour::*)()>;
        t.hasFixedUpdate = !std::is_same_v<decltype(&T::FixedUpdate), void (Behaviour::*)()>;
    }
    if constexpr (requires(OpTable<T>& o) { T::ExposeOps(o); }) {
        OpTable<T> table(t);
        T::ExposeOps(table);
    }
}
}  // namespace detail

}  // namespace eng
