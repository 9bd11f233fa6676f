#pragma once
// The animated body of a humanoid: named parameters that game code sets, and a
// procedural pose computed from them each frame onto a skeleton of child
// transforms (see HumanBone.h for the bones and their names).
//
// Parameters. Every animator knows the humanoid set that the game's characters
// use: "Forward" (float, 0 standing, 1 running), "OnGround" (bool, true),
// "Crouch" (bool, false) and the triggers "ResetMove", "JumpUp",
// "IsVictoryLap", "IsLankyRun", "Cycling", "IsDead". Content may declare more
// in m_Parameters. Using a name the animator does not know, or with the wrong
// type, logs a warning (once per name) and changes nothing.
//
// Triggers. SetTrigger sets a trigger; it stays set until a state transition
// that uses it is taken (that consumes it) or until ResetTrigger clears it.
// A trigger with no transition from the current state stays set and fires as
// soon as one becomes possible.
//
// States and their transitions (checked once per evaluated frame, in this
// order; the first that applies is taken):
//   "IsDead"        any state but Dead        -> Dead (lying on its back)
//   "ResetMove"     any state                 -> Locomotion
//   "IsVictoryLap"  any but Dead, Victory     -> Victory (a dance)
//   "Cycling"       any but Dead, Cycling     -> Cycling (seated, pedalling)
//   "JumpUp"        Locomotion, LankyRun      -> Jump (tucked; held until ResetMove)
//   "IsLankyRun"    Locomotion                -> LankyRun (run with the arms held forward)
//   "Forward" > 0.85 in LankyRun              -> Locomotion
// Locomotion blends idle and a run cycle by "Forward" (the cycle's speed follows
// it too), bends into a crouch with "Crouch" and into an airborne pose while
// "OnGround" is false. A change of state cross-fades over m_TransitionTime.
//
// Timing: animators are evaluated in the engine's Animation phase (after Update
// and routines, before LateUpdate) with the scaled frame time times speed().
// A disabled animator keeps its last pose; parameters can still be set.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "Skeleton.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Fields.h"

namespace eng {

enum class AnimatorParameterType : int32_t { Float = 0, Bool = 1, Trigger = 2 };
std::span<const EnumEntry> EnumEntries(AnimatorParameterType);

enum class AnimatorState : int32_t { Locomotion = 0, Jump, LankyRun, Victory, Cycling, Dead };
const char* AnimatorStateName(AnimatorState s);

// A parameter declared by content, with its starting value.
struct AnimatorParameter {
    std::string m_Name;
    AnimatorParameterType m_Type = AnimatorParameterType::Float;
    float m_DefaultFloat = 0;
    bool m_DefaultBool = false;
    void VisitFields(FieldVisitor& v) {
        v("m_Name", m_Name);
        v("m_Type", m_Type);
        v("m_DefaultFloat", m_DefaultFloat);
        v("m_DefaultBool", m_DefaultBool);
    }
};

class Animator : public Behaviour {
    SR_COMPONENT(Animator, Behaviour)
public:
    Animator();

    // ---- parameters (any time, also while disabled)
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;  // 0 for an unknown name
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;    // false for an unknown name
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    bool GetTrigger(std::string_view name) const;  // whether it is set and not yet consumed
    bool HasParameter(std::string_view name) const;
    // Declares a parameter (or changes the type and value of an existing one).
    void AddParameter(std::string_view name, AnimatorParameterType type, float defaultFloat = 0,
                      bool defaultBool = false);

    // Playback speed: a factor on the frame time. Negative values count as 0.
    float speed() const { return m_Speed; }
    void SetSpeed(float s) { m_Speed = s < 0 ? 0 : s; }

    AnimatorState currentState() const { return m_State; }
    const char* currentStateName() const { return AnimatorStateName(m_State); }
    bool IsInTransition() const { return m_FadeDuration > 0 && m_Fade < m_FadeDuration; }
    // Seconds (scaled, times speed) spent in the current state.
    float stateTime() const { return m_StateTime; }
    // The run cycle's phase, 0 to 1.
    float cyclePhase() const { return m_Phase; }

    // ---- skeleton. Bound on Awake (bones found by name below this object, or
    // built when m_BuildSkeleton is set).
    Skeleton& skeleton() { return m_Skeleton; }
    const Skeleton& skeleton() const { return m_Skeleton; }
    Transform* GetBoneTransform(HumanBone b) const { return m_Skeleton.Bone(b); }
    size_t boneCount() const { return kHumanBoneCount; }
    BoneInfo bone(size_t i) const { return m_Skeleton.Info(static_cast<HumanBone>(i < boneCount() ? i : 0)); }

    // Advances the animator by dt seconds (before speed()) and poses the
    // skeleton. The engine calls it each frame for enabled animators; tests and
    // tools may call it directly.
    void Evaluate(float dt);

    void VisitFields(FieldVisitor& v) override;

    // Body height in world units at scale 1 (feet at 0, head at m_Height).
    float m_Height = 10;
    // Run cycles per second at "Forward" 1.
    float m_CycleRate = 1.4f;
    // Cross-fade between states, seconds (falling dead takes four times as long).
    float m_TransitionTime = 0.15f;
    bool m_BuildSkeleton = true;
    std::vector<AnimatorParameter> m_Parameters;

    // Calls by name (content, call lists).
    void SetTriggerByName(std::string name) { SetTrigger(name); }
    void ResetTriggerByName(std::string name) { ResetTrigger(name); }
    void SetBoolByName(std::string name, bool value) { SetBool(name, value); }
    void SetFloatByName(std::string name, float value) { SetFloat(name, value); }
    static void ExposeOps(OpTable<Animator>& ops);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    struct Param {
        std::string name;
        AnimatorParameterType type;
        float f;
        bool b;
    };
    // Angles in degrees per bone (z, then x, then y) and a hips offset in body heights.
    struct PoseAngles {
        std::array<Vector3, kHumanBoneCount> deg{};
        Vector3 hips{0, 0, 0};
    };

    Param* Find(std::string_view name, AnimatorParameterType type, const char* op);
    const Param* FindConst(std::string_view name, AnimatorParameterType type) const;
    void Warn(std::string_view name, const char* problem) const;
    bool Consume(std::string_view trigger);
    void Transitions();
    void Enter(AnimatorState s);
    void EvaluateState(AnimatorState s, PoseAngles& out) const;
    void Locomotion(PoseAngles& out, float legScale, bool swingArms) const;
    void WritePose(const PoseAngles& p);

    std::vector<Param> m_Params;
    mutable std::vector<std::string> m_Warned;
    Skeleton m_Skeleton;
    float m_Speed = 1;
    AnimatorState m_State = AnimatorState::Locomotion;
    float m_StateTime = 0;
    float m_Clock = 0;
    float m_Phase = 0;
    float m_Move = 0;     // smoothed run amplitude
    float m_Ground = 1;   // smoothed OnGround
    float m_Crouch = 0;   // smoothed Crouch
    float m_Fade = 0;
    float m_FadeDuration = 0;
    PoseAngles m_From;  // the pose a cross-fade starts from
    PoseAngles m_Last;  // the pose written last
    int32_t m_SystemIndex = -1;
    friend class AnimatorSystem;
};

}  // namespace eng
