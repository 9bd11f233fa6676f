#pragma once
// A button: a press and a release over the same button (its own graphics or
// those of its children) clicks it, if it is interactable and enabled then.
// onClick runs code listeners; m_OnClick holds calls set by content, each an
// exposed operation (by name) sent to the behaviours of a target object.
#include <string>
#include <vector>

#include "EventSystem.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Delegate.h"
#include "platform/core/Fields.h"
#include "platform/core/Object.h"

namespace eng {

struct ButtonCall {
    Ref<Object> m_Target;
    std::string m_MethodName;
    void VisitFields(FieldVisitor& v) {
        v("m_Target", m_Target);
        v.Operation();
        v("m_MethodName", m_MethodName);
    }
};

class Button : public Behaviour, public IPointerClickHandler {
    SR_COMPONENT(Button, Behaviour)
public:
    Delegate<void()> onClick;
    bool interactable = true;
    std::vector<ButtonCall> m_OnClick;

    // Clicks as a press and release would: content calls first, then onClick.
    // Does nothing while not interactable or not active and enabled.
    void Click();
    void OnPointerClick(const Finger& finger) override;

    void VisitFields(FieldVisitor& v) override;
};

}  // namespace eng
