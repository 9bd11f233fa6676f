/*
 * Keeps one interaction slot per effector, each with its own clock, weight and pause state. Step
 * moves the clocks, collects the events they passed and delivers them; ApplyToEffectors later
 * turns the slots into positions and weights on the linked solver. A stopped slot goes on fading
 * out its weight until it lets go of the effector. Notifications and messages may start, stop or
 * destroy things, so slot state is updated before a notification goes out, and handles are
 * resolved again during delivery.
 */
#include "InteractionSystem.h"

#include <algorithm>
#include <cmath>

#include "IKSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"

namespace eng {
namespace {
// Events count as reached a hair early, so that times summed from frame steps
// (0.1 + 0.1 + ...) still meet an event placed at their exact sum.
constexpr float kEventSlack = 1e-5f;
}  // namespace

// Out-of-range values share slot 0, the body's, just as GetEffector falls back to the body
// effector.
size_t InteractionSystem::Index(FullBodyEffector e) {
    const auto i = static_cast<size_t>(e);
    return i < static_cast<size_t>(kFullBodyEffectorCount) ? i : 0;
}

void InteractionSystem::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_FullBodyIK", m_FullBodyIK);
}

void InteractionSystem::Awake() {
    // Room for two events per effector in a frame without allocating; more still fit, as the
    // vector grows.
    m_Crossings.reserve(2 * kFullBodyEffectorCount);
    if (!m_FullBodyIK) {
        FullBodyIK* ik = GetComponent<FullBodyIK>();
        if (!ik) ik = gameObject().GetComponentInChildren<FullBodyIK>(true);
        m_FullBodyIK = ik;
    }
    // IKSystem::Solve reaches this system through the back link; without it ApplyToEffectors is
    // not called for that body.
    if (FullBodyIK* ik = m_FullBodyIK.Get())
        ik->m_Interactions = this;
    else
        Log::Warning("InteractionSystem on " + gameObject().name() + ": no FullBodyIK found; interactions move no effector");
}

void InteractionSystem::OnEnable() { IKSystem::Of(gameObject().engine()).Add(*this); }

void InteractionSystem::OnDisable() {
    // With no IKSystem there is no list to leave.
    if (IKSystem* s = IKSystem::Find(gameObject().engine())) s->Remove(*this);
}

// ---------------------------------------------------------------- control

bool InteractionSystem::StartInteraction(FullBodyEffector effector, InteractionObject* object, bool interrupt) {
    if (!object) {
        Log::Warning("InteractionSystem on " + gameObject().name() + ": StartInteraction for " + EffectorName(effector) +
                     " without an interaction object");
        return false;
    }
    // Only an enabled system is registered for stepping, so an interaction started now would stand
    // still.
    if (!isActiveAndEnabled()) return false;
    Slot& s = m_Slots[Index(effector)];
    // A slot whose object is gone counts as free and is taken over even without interrupt.
    if (s.active && s.object) {
        if (!interrupt) return false;
        StopInteraction(effector);
        if (!object->IsLive() && !Registry::Resolve(object->handle())) return false;  // a stop receiver destroyed it
    }
    // The serial survives the reset and goes up, so it differs between successive interactions in
    // the slot.
    const uint32_t serial = s.serial + 1;
    s = Slot{};
    s.serial = serial;
    s.object = object;
    s.active = true;
    // Makes the first step include events placed at time 0.
    s.fresh = true;
    object->m_LastUsed = this;
    // Comes last, when the slot is complete, so a receiver can already query, pause or stop the
    // interaction.
    OnInteractionStart(effector, object);
    return true;
}

// Ends the active part and sets up the fade from the current weight, so an interaction stopped
// halfway through its reach does not jump to full weight first. With no release time or no weight
// there is nothing to fade, and the weight drops to 0 at once.
void InteractionSystem::Release(Slot& s) {
    InteractionObject* obj = s.object.Get();
    s.active = false;
    s.paused = false;
    ++s.serial;
    // A destroyed object can't give its release time, so the default of m_ReleaseTime stands in.
    s.releaseTime = obj ? obj->m_ReleaseTime : 0.2f;
    s.releaseFrom = s.weight;
    s.releaseElapsed = 0;
    s.releasing = s.releaseTime > 0 && s.weight > 0;
    if (!s.releasing) s.weight = 0;
}

bool InteractionSystem::StopInteraction(FullBodyEffector effector) {
    Slot& s = m_Slots[Index(effector)];
    if (!s.active) return false;
    InteractionObject* obj = s.object.Get();
    // Released before the notification, so the receiver finds the effector free and may start a
    // new interaction on it.
    Release(s);
    OnInteractionStop(effector, obj);
    return true;
}

void InteractionSystem::StopAll() {
    // Slots that are not active return false without a notification.
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i) StopInteraction(static_cast<FullBodyEffector>(i));
}

bool InteractionSystem::PauseInteraction(FullBodyEffector effector) {
    Slot& s = m_Slots[Index(effector)];
    // Pausing twice notifies once.
    if (!s.active || s.paused) return false;
    s.paused = true;
    OnInteractionPause(effector, s.object.Get());
    return true;
}

bool InteractionSystem::ResumeInteraction(FullBodyEffector effector) {
    Slot& s = m_Slots[Index(effector)];
    if (!s.active || !s.paused) return false;
    // The clock goes on from where it was held; the event that paused it does not fire again,
    // because Step only takes events later than the current time.
    s.paused = false;
    OnInteractionResume(effector, s.object.Get());
    return true;
}

void InteractionSystem::PauseAll() {
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i) PauseInteraction(static_cast<FullBodyEffector>(i));
}
void InteractionSystem::ResumeAll() {
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i) ResumeInteraction(static_cast<FullBodyEffector>(i));
}

bool InteractionSystem::IsInInteraction(FullBodyEffector effector) const {
    const Slot& s = m_Slots[Index(effector)];
    // Turns false as soon as the object is gone, even though the slot stays active until the next
    // Step releases it.
    return s.active && s.object;
}
bool InteractionSystem::IsInInteraction() const {
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i)
        if (IsInInteraction(static_cast<FullBodyEffector>(i))) return true;
    return false;
}
bool InteractionSystem::IsPaused(FullBodyEffector effector) const {
    const Slot& s = m_Slots[Index(effector)];
    return s.active && s.paused;
}
InteractionObject* InteractionSystem::GetInteractionObject(FullBodyEffector effector) const {
    const Slot& s = m_Slots[Index(effector)];
    return s.active ? s.object.Get() : nullptr;
}
float InteractionSystem::GetInteractionTime(FullBodyEffector effector) const {
    const Slot& s = m_Slots[Index(effector)];
    return s.active ? s.time : 0.0f;
}
// Unlike the time, the weight is reported during the release too, while it fades to 0.
float InteractionSystem::GetWeight(FullBodyEffector effector) const { return m_Slots[Index(effector)].weight; }

// ---------------------------------------------------------------- per frame

void InteractionSystem::Step(float dt) {
    // A negative or non-finite step counts as 0; such a step can still fire events at time 0 of a
    // fresh interaction.
    dt = std::isfinite(dt) && dt > 0 ? dt : 0.0f;
    m_Crossings.clear();
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i) {
        Slot& s = m_Slots[i];
        if (s.releasing) {
            s.releaseElapsed += dt;
            // Fading from 0.8 over 0.2 s, the weight is 0.6 after 0.05 s; the floor at 0 catches a
            // step that overshoots the end.
            s.weight = s.releaseFrom * std::max(0.0f, 1 - s.releaseElapsed / s.releaseTime);
            if (s.releaseElapsed >= s.releaseTime) s.releasing = false;
        }
        if (!s.active) continue;
        InteractionObject* obj = s.object.Get();
        if (!obj) {
            // The object went away: let go, as a stop would.
            Release(s);
            OnInteractionStop(static_cast<FullBodyEffector>(i), nullptr);
            continue;
        }
        // Clock and weight both stay as they are while paused.
        if (s.paused) continue;
        // Events fire when later than before and not later than now. Starting at -1 puts time 0
        // inside that window on the first step.
        const float before = s.fresh ? -1.0f : s.time;
        float now = s.time + dt;
        s.fresh = false;
        // The earliest pausing event reached holds the clock at its time.
        bool pausedHere = false;
        for (const InteractionEvent& ev : obj->events) {
            // Each match pulls now back, so the list needs no order: going from 0.3 to 0.6 with
            // pauses at 0.5 and 0.4, now becomes 0.5 and then 0.4. The event at 0.5 waits until
            // after the resume.
            if (ev.pause && ev.time > before + kEventSlack && ev.time <= now + kEventSlack && (!pausedHere || ev.time < now)) {
                now = std::max(ev.time, 0.0f);
                pausedHere = true;
            }
        }
        const size_t first = m_Crossings.size();
        // Uses the shortened now, so events behind the pause are left for later. Handles and
        // indices are stored because a receiver may destroy the object or edit its list before
        // delivery.
        for (size_t k = 0; k < obj->events.size(); ++k) {
            const float t = obj->events[k].time;
            if (t > before + kEventSlack && t <= now + kEventSlack)
                m_Crossings.push_back({obj->handle(), k, static_cast<FullBodyEffector>(i)});
        }
        // Sorts only the crossings added for this effector; events at equal times keep their list
        // order.
        std::stable_sort(m_Crossings.begin() + static_cast<std::ptrdiff_t>(first), m_Crossings.end(),
                         [obj](const Crossing& a, const Crossing& b) {
                             return obj->events[a.eventIndex].time < obj->events[b.eventIndex].time;
                         });
        s.time = now;
        s.paused = pausedHere;
        s.weight = obj->WeightAt(s.time);
    }

    // Deliver after every clock has moved, so a receiver sees all the pauses of
    // this frame. Receivers may start, stop or destroy anything: each crossing
    // is looked up again, and the walk ends if this system goes away.
    const Handle self = handle();
    for (size_t c = 0; c < m_Crossings.size(); ++c) {
        const Crossing cr = m_Crossings[c];
        auto* obj = static_cast<InteractionObject*>(Registry::Resolve(cr.object));
        // The crossing is dropped if an earlier receiver destroyed the object or shortened its
        // list.
        if (!obj || cr.eventIndex >= obj->events.size()) continue;
        // When both hands pass event 2 of one object, the second crossing is a repeat: each hand
        // gets its pause notification, but the messages go out once.
        bool repeat = false;
        for (size_t p = 0; p < c; ++p)
            repeat = repeat || (m_Crossings[p].object == cr.object && m_Crossings[p].eventIndex == cr.eventIndex);
        const InteractionEvent ev = obj->events[cr.eventIndex];  // a copy: receivers may edit the list
        if (ev.pause) OnInteractionPause(cr.effector, obj);
        // After any receiver this system may be gone, so self is a local copy and is checked
        // before members are used again.
        if (!Registry::Resolve(self)) return;
        // Resolved anew because the pause receiver may have destroyed the object; this receiver
        // then gets null.
        if (ev.pickUp) OnInteractionPickUp(cr.effector, static_cast<InteractionObject*>(Registry::Resolve(cr.object)));
        if (!Registry::Resolve(self)) return;
        if (!repeat) {
            Deliver(ev, *obj);
            if (!Registry::Resolve(self)) return;
        }
    }
    m_Crossings.clear();

    // Interactions with a set length end by themselves.
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i) {
        Slot& s = m_Slots[i];
        InteractionObject* obj = s.object.Get();
        // Checked after delivery, so with a duration of 1 an event at 1 still goes out before the
        // stop. A paused interaction does not end until it is resumed.
        if (s.active && !s.paused && obj && obj->m_Duration > 0 && s.time >= obj->m_Duration)
            StopInteraction(static_cast<FullBodyEffector>(i));
    }
}

void InteractionSystem::Deliver(const InteractionEvent& ev, InteractionObject& obj) {
    // An earlier message may destroy the object, so the warning looks its name up again and prints
    // a question mark if it is gone.
    const Handle objHandle = obj.handle();
    for (const InteractionMessage& m : ev.messages) {
        Object* recipient = m.recipient.Get();
        // A missing recipient or function name skips this one message; the rest are still sent.
        if (!recipient) {
            const auto* o = static_cast<InteractionObject*>(Registry::Resolve(objHandle));
            Log::Warning("InteractionObject on " + (o ? o->gameObject().name() : std::string("?")) + ": the message '" +
                         m.function + "' of the event at " + std::to_string(ev.time) + " s has no recipient");
            continue;
        }
        if (m.function.empty()) {
            Log::Error("InteractionObject on " + recipient->name() + ": a message of the event at " +
                       std::to_string(ev.time) + " s has no function name");
            continue;
        }
        recipient->SendMessage(m.function);
        if (!Registry::Resolve(handle())) return;
    }
}

void InteractionSystem::ApplyToEffectors() {
    FullBodyIK* ik = m_FullBodyIK.Get();
    if (!ik) return;
    Skeleton* sk = ik->skeleton();
    // Without a bound skeleton the half width stays 0, so both hands aim at the object's own
    // position unless it has targets for them.
    Vector3 right = ik->transform().right();
    float halfWidth = 0;
    if (sk && sk->IsBound()) {
        right = sk->root()->right();
        // Upper arms 0.4 apart give 0.2, the sideways shift for each hand.
        halfWidth = 0.5f * math::Distance(sk->Bone(HumanBone::LeftUpperArm)->position(),
                                          sk->Bone(HumanBone::RightUpperArm)->position());
    }
    for (int32_t i = 0; i < kFullBodyEffectorCount; ++i) {
        Slot& s = m_Slots[i];
        const auto type = static_cast<FullBodyEffector>(i);
        IKEffector& e = ik->solver.GetEffector(type);
        InteractionObject* obj = s.object.Get();
        if (s.active && obj) {
            // Refreshed on each pass, so the effector follows a moving object. The slot keeps the
            // last placement, which lets a release fade out in place even after the object is
            // destroyed.
            obj->TargetFor(type, right, halfWidth, s.lastPosition, s.lastRotation);
            s.fullPositionWeight = obj->m_PositionWeight;
            s.fullRotationWeight = obj->m_RotationWeight;
        } else if (!s.releasing && !s.driving) {
            continue;  // never touch an effector that game code drives itself
        }
        e.position = s.lastPosition;
        e.rotation = s.lastRotation;
        // A slot weight of 0.5 with a full weight of 0.8 pulls at 0.4.
        e.positionWeight = s.weight * s.fullPositionWeight;
        e.rotationWeight = s.weight * s.fullRotationWeight;
        // Stays set from the last write, so the pass after the fade ends still writes the final
        // weight of 0. Only then is the effector left to game code; without that pass it would
        // keep a small leftover pull.
        s.driving = s.active || s.releasing;
    }
}

}  // namespace eng
