/*
 * Runs a button's click through one path, Click, whether it comes from the event system's pointer
 * release or from a direct call.
 */
#include "Button.h"

#include "platform/core/Object.h"

namespace eng {

void Button::Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    // Reads as null once a call has destroyed this button; the loop must then return before it
    // touches m_OnClick or onClick again.
    const Ref<Button> self(this);
    for (size_t i = 0; i < m_OnClick.size(); ++i) {
        // Copy: the call may change the list or destroy this button.
        const ButtonCall call = m_OnClick[i];
        if (Object* target = call.m_Target.Get())
            target->SendMessage(call.m_MethodName);
        else
            Log::Error("Button '" + gameObject().name() + "': click call " + std::to_string(i) +
                       " has no target object (field m_OnClick)");
        if (!self) return;
    }
    onClick.Invoke();
}

void Button::OnPointerClick(const Finger&) { Click(); }

void Button::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("interactable", interactable);
    v("m_OnClick", m_OnClick);
}

}  // namespace eng
