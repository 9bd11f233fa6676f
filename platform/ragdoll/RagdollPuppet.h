#pragma once
// A ragdoll that follows an animated humanoid: one rigid body per part (hips,
// spine, head, upper and lower arms, hands, upper and lower legs) joined to its
// parent part by a joint.
//
// Parts are child objects of the puppet's object named after their bones
// ("Hips", "LeftLowerArm", ...; see HumanBone.h). Content may author them (with
// their own Rigidbody, collider, joint and tag); missing parts, and missing
// pieces of authored ones, are made when the puppet is built: in Awake when
// the animator's skeleton is ready, else in Start, or by Build(). Put the
// puppet beside the animated body, not below it, so that the animator never
// takes a part for a bone. The puppet's parts lie below the character's
// object, so a character controller there never collides with them.
//
// Modes:
//   Active     parts are simulated. While alive, each physics step pulls every
//              part toward its animated pose: positions by pinWeight, rotations
//              by muscleWeight. Dead, they go limp (joints only). The animated
//              bones show the ragdoll: after IK, each frame, bones take the
//              parts' rotations (and the hips their position).
//   Kinematic  parts are kinematic and placed on the animated pose every frame;
//              they push what they touch and the body shows the animation.
//   Disabled   part objects are inactive: no collisions, the animation alone.
// States: Alive or Dead; becoming Dead raises OnDeath once per change.
//
// Timing: targets are read from the bones in the LateAnimation phase after the
// IK solve (so the ragdoll follows the IK'd pose); the pull runs in FixedUpdate,
// before each physics step.
#include <array>
#include <string>

#include "platform/animation/Animator.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Delegate.h"
#include "platform/physics/Rigidbody.h"

namespace eng {

class RagdollPuppet : public Behaviour {
    SR_COMPONENT(RagdollPuppet, Behaviour)
public:
    enum class Mode : int32_t { Active = 0, Kinematic = 1, Disabled = 2 };
    enum class State : int32_t { Alive = 0, Dead = 1 };

    Mode mode() const { return m_Mode; }
    void SetMode(Mode m);
    State state() const { return m_State; }
    // Dead from Alive raises OnDeath; Alive from Dead raises OnResurrection.
    void SetState(State s);
    bool IsAlive() const { return m_State == State::Alive; }
    // How strongly parts are pinned to their animated positions, 0 to 1.
    float pinWeight() const { return m_PinWeight; }
    void SetPinWeight(float w);
    // How strongly joints turn toward the animated pose, 0 to 1.
    float muscleWeight() const { return m_MuscleWeight; }
    void SetMuscleWeight(float w);

    Delegate<void()> OnDeath;
    Delegate<void()> OnResurrection;

    // Makes the parts now if they are not there yet. False (with an error)
    // when there is no animated body to follow.
    bool Build();
    bool IsBuilt() const { return m_Built; }
    // The part of a bone (null for the feet, or before Build).
    Rigidbody* GetRigidbody(HumanBone bone) const;
    Transform* GetPart(HumanBone bone) const;
    Animator* animator() const { return m_Animator.Get(); }

    static constexpr int32_t kPartCount = 13;
    // The bones that have parts, parents first.
    static const std::array<HumanBone, kPartCount>& PartBones();

    void VisitFields(FieldVisitor& v) override;

    // ---- content
    // The animated body; when unset, an Animator on this object, else the first
    // one below this object's parent.
    Ref<Animator> m_Animator;
    // Given to every part when not empty ("Puppet", "BotPuppet").
    std::string m_PartTag;
    Mode m_Mode = Mode::Active;      // at start
    State m_State = State::Alive;    // at start
    float m_PinWeight = 1;
    float m_MuscleWeight = 1;
    float m_TotalMass = 20;
    // Share of the distance to the target made up per step at weight 1.
    float m_PinStrength = 1;
    float m_MuscleStrength = 0.5f;
    // Part capsules are this much thinner than the drawn bones, so that parts
    // at rest (hands beside thighs) do not touch.
    float m_RadiusScale = 0.8f;

protected:
    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void FixedUpdate() override;

private:
    friend class PuppetSystem;
    struct Part {
        Ref<Rigidbody> body;
        Vector3 targetPosition{0, 0, 0};
        Quaternion targetRotation = math::Identity();
    };
    void ApplyMode();
    void Map();  // in the LateAnimation phase, after the IK solve
    void PlaceOnTargets();
    Skeleton* skeleton() const;

    std::array<Part, kPartCount> m_Parts{};
    bool m_Built = false;
    bool m_HasTargets = false;
    int32_t m_SystemIndex = -1;
};

std::span<const EnumEntry> EnumEntries(RagdollPuppet::Mode);
std::span<const EnumEntry> EnumEntries(RagdollPuppet::State);

}  // namespace eng
