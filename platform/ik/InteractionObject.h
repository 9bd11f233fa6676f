#pragma once
// Something the hands (or other effectors) of a humanoid interact with.
//
// InteractionObject: where the effectors go (this object's transform, or an
// InteractionTarget below it made for that effector), how fast they get there,
// and timed events. Each event fires once per interaction when the time since
// its start reaches the event's time: it may pause the interaction there (the
// effector holds on and the clock stops until resumed), raise the system's
// pick-up notification, and send messages. A message calls the exposed
// operation named `function` on the behaviours of `recipient` (through
// Object::SendMessage, so only operations in the registry of exposed ones can
// be reached; a name no behaviour exposes logs an error).
//
// When several effectors of one interaction system reach the same event of the
// same object in the same frame (both hands started together), the event's
// messages are sent once; its pause applies to each of them.
//
// InteractionTarget: an optional per-effector placement below the object (a
// grip point for the left hand, another for the right). Without one, a hand
// goes to the object's position moved sideways by half the shoulder width.
#include <string>
#include <vector>

#include "IKSolverFullBody.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"

namespace eng {

class InteractionSystem;
class Object;

struct InteractionMessage {
    std::string function;  // name of an exposed operation, called without arguments
    Ref<Object> recipient;
    void VisitFields(FieldVisitor& v) {
        v("function", function);
        v("recipient", recipient);
    }
};

struct InteractionEvent {
    float time = 0;      // seconds since the interaction started
    bool pause = false;  // hold the interaction here until resumed
    bool pickUp = false; // raise the system's OnInteractionPickUp
    std::vector<InteractionMessage> messages;
    void VisitFields(FieldVisitor& v) {
        v("time", time);
        v("pause", pause);
        v("pickUp", pickUp);
        v("messages", messages);
    }
};

class InteractionObject : public Behaviour {
    SR_COMPONENT(InteractionObject, Behaviour)
public:
    std::vector<InteractionEvent> events;
    // Seconds for an effector to reach the object, and to let go after a stop.
    float m_ReachTime = 0.4f;
    float m_ReleaseTime = 0.2f;
    // The interaction ends by itself at this time; 0 holds until stopped.
    float m_Duration = 0;
    // Full weights of the effectors on their targets once reached.
    float m_PositionWeight = 1;
    float m_RotationWeight = 0;

    // The interaction system that last started an interaction with this
    // object, or null (none yet, or destroyed).
    InteractionSystem* lastUsedInteractionSystem() const { return m_LastUsed.Get(); }

    // The effector's weight at `time` seconds into an interaction (0 to 1).
    float WeightAt(float time) const;
    // The target placement of an effector for a body whose right axis is
    // `right` and whose shoulders are `shoulderHalfWidth` from its middle.
    void TargetFor(FullBodyEffector e, const Vector3& right, float shoulderHalfWidth, Vector3& position,
                   Quaternion& rotation) const;

    void VisitFields(FieldVisitor& v) override;

private:
    friend class InteractionSystem;
    Ref<InteractionSystem> m_LastUsed;
};

class InteractionTarget : public Behaviour {
    SR_COMPONENT(InteractionTarget, Behaviour)
public:
    FullBodyEffector m_EffectorType = FullBodyEffector::LeftHand;
    void VisitFields(FieldVisitor& v) override {
        Behaviour::VisitFields(v);
        v("m_EffectorType", m_EffectorType);
    }
};

}  // namespace eng
