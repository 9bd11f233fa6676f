#pragma once
// Drives effectors of a FullBodyIK toward interaction objects: start, stop,
// pause and resume per effector, timed events with messages (see
// InteractionObject.h), and notifications.
//
// Timing: each frame, in the Animation phase (after Update), running
// interactions advance by the scaled frame time and fire the events they
// reach, in order of time; messages are delivered right there, so their
// receivers run before LateUpdate. Effector targets and weights are applied
// just before the solve, so an object that moves in LateUpdate is followed in
// the same frame. An interaction started during a frame's Update counts that
// frame's time.
//
// Stopping lets the effector go over the object's m_ReleaseTime; the effector
// counts as free (IsInInteraction false) at once. An interaction whose object
// is destroyed stops the same way.
#include <array>

#include "FullBodyIK.h"
#include "InteractionObject.h"
#include "platform/core/Delegate.h"

namespace eng {

class InteractionSystem : public Behaviour {
    SR_COMPONENT(InteractionSystem, Behaviour)
public:
    // Starts an interaction of `effector` with `object`. When the effector is
    // busy: with `interrupt` the running interaction is replaced, without it
    // nothing changes and the result is false. False (with a warning) for a
    // null object, and (silently) while this system is not active and enabled.
    bool StartInteraction(FullBodyEffector effector, InteractionObject* object, bool interrupt);
    // Ends the effector's interaction (it lets go smoothly). False when it had none.
    bool StopInteraction(FullBodyEffector effector);
    void StopAll();
    // Holds the effector where it is in its interaction; false when it has none
    // or is paused already.
    bool PauseInteraction(FullBodyEffector effector);
    bool ResumeInteraction(FullBodyEffector effector);
    void PauseAll();
    void ResumeAll();

    bool IsInInteraction(FullBodyEffector effector) const;
    bool IsInInteraction() const;  // any effector
    bool IsPaused(FullBodyEffector effector) const;
    // The object of the effector's running interaction, or null.
    InteractionObject* GetInteractionObject(FullBodyEffector effector) const;
    // Seconds since the effector's interaction started (paused time not counted); 0 without one.
    float GetInteractionTime(FullBodyEffector effector) const;
    // Current weight of the effector on its target, 0 to 1 (also while letting go).
    float GetWeight(FullBodyEffector effector) const;

    FullBodyIK* ik() const { return m_FullBodyIK.Get(); }

    // Called with the effector and the object (valid during the call).
    Delegate<void(FullBodyEffector, InteractionObject*)> OnInteractionStart;
    Delegate<void(FullBodyEffector, InteractionObject*)> OnInteractionPause;
    Delegate<void(FullBodyEffector, InteractionObject*)> OnInteractionPickUp;
    Delegate<void(FullBodyEffector, InteractionObject*)> OnInteractionResume;
    Delegate<void(FullBodyEffector, InteractionObject*)> OnInteractionStop;

    // Advances the running interactions by dt seconds (the engine calls it each frame).
    void Step(float dt);
    // Writes the interactions' targets and weights into the IK's effectors.
    void ApplyToEffectors();

    void VisitFields(FieldVisitor& v) override;

    // The IK driven: set in content, else found on this object, then below it.
    Ref<FullBodyIK> m_FullBodyIK;

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class IKSystem;
    struct Slot {
        Ref<InteractionObject> object;
        float time = 0;
        bool active = false;
        bool paused = false;
        float weight = 0;
        // Letting go: the weight falls from releaseFrom to 0 over releaseTime.
        bool releasing = false;
        float releaseFrom = 0;
        float releaseTime = 0;
        float releaseElapsed = 0;
        bool fresh = false;    // started, not stepped yet (events at 0 s still to fire)
        bool driving = false;  // wrote the effector last frame (so it resets it once when done)
        Vector3 lastPosition{0, 0, 0};
        Quaternion lastRotation = math::Identity();
        float fullPositionWeight = 1;
        float fullRotationWeight = 0;
        uint32_t serial = 0;  // bumped by every start and stop
    };
    struct Crossing {
        Handle object;
        size_t eventIndex;
        FullBodyEffector effector;
    };
    static size_t Index(FullBodyEffector e);
    void Release(Slot& s);
    void Deliver(const InteractionEvent& ev, InteractionObject& obj);

    std::array<Slot, kFullBodyEffectorCount> m_Slots{};
    std::vector<Crossing> m_Crossings;
    int32_t m_SystemIndex = -1;
};

}  // namespace eng
