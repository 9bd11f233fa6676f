/*
 * Animates a humanoid skeleton with formulas. Callers set named parameters; when the pipeline runs
 * its Animate stage, AnimatorSystem has each live animator turn pending triggers into a state
 * change, advance its timers and weights, compute the state's bone angles, blend them with the
 * pose the transition began from and write them to the bones. Awake binds the skeleton, and
 * OnEnable and OnDisable decide whether the animator is evaluated. Poses hold angles in degrees
 * and hip offsets as fractions of m_Height, so one set of numbers fits bodies of different sizes.
 */
#include "Animator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "BodyPipeline.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace eng {

// ---------------------------------------------------------------- names

namespace {
const std::array<EnumEntry, 3> kParamTypes = {{{"Float", 0}, {"Bool", 1}, {"Trigger", 2}}};
constexpr float kTau = 6.28318530718f;

// Eases in and out with zero slope at both ends: 0.25 gives about 0.16, 0.5 gives 0.5. The clamp
// holds a fade that overshoots its duration at 1.
float Smooth01(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3 - 2 * x);
}
// Moves a blend weight toward its target at a rate that takes `seconds` for the full range.
float Approach(float v, float target, float dt, float seconds) {
    // With dt 0.05 and 0.25 seconds the step is 0.2, so going from 0 to 1 takes five calls. A
    // duration of zero or less gives a step of 1, which covers the whole range at once.
    return math::MoveTowards(v, target, seconds > 0 ? dt / seconds : 1.0f);
}
}  // namespace

std::span<const EnumEntry> EnumEntries(AnimatorParameterType) { return kParamTypes; }

const char* AnimatorStateName(AnimatorState s) {
    switch (s) {
        case AnimatorState::Locomotion: return "Locomotion";
        case AnimatorState::Jump: return "Jump";
        case AnimatorState::LankyRun: return "LankyRun";
        case AnimatorState::Victory: return "Victory";
        case AnimatorState::Cycling: return "Cycling";
        case AnimatorState::Dead: return "Dead";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Locomotion";
}

// ---------------------------------------------------------------- the system

// The live (enabled, active) animators of an engine, evaluated in the
// pipeline's Animate stage. Animators join in OnEnable and leave in OnDisable,
// which always comes before they are freed.
class AnimatorSystem {
public:
    explicit AnimatorSystem(Engine& e) : m_Engine(e) {
        m_Live.reserve(256);
        // The callback holds a bare `this`, so the destructor has to take it out of the pipeline
        // again.
        m_Stage = BodyPipeline::Of(e).Add(BodyPipeline::Stage::Animate, [this] { Run(); });
    }
    ~AnimatorSystem() {
        if (auto* p = m_Engine.services().Find<BodyPipeline>()) p->Remove(m_Stage);
    }
    void Add(Animator& a) {
        // An index of 0 or more means already listed; a second entry would evaluate the animator
        // twice a frame.
        if (a.m_SystemIndex >= 0) return;
        a.m_SystemIndex = static_cast<int32_t>(m_Live.size());
        m_Live.push_back(&a);
    }
    void Remove(Animator& a) {
        const int32_t i = a.m_SystemIndex;
        if (i < 0 || i >= static_cast<int32_t>(m_Live.size()) || m_Live[i] != &a) return;
        // Removal moves the last animator into the gap, so it costs the same for any list length
        // but does not keep the order. When `a` is itself the last, the next line writes its index
        // back, which is why the reset to -1 must come at the end.
        m_Live[i] = m_Live.back();
        m_Live[i]->m_SystemIndex = i;
        m_Live.pop_back();
        a.m_SystemIndex = -1;
    }

private:
    void Run() {
        const float dt = m_Engine.time().deltaTime;
        for (size_t i = 0; i < m_Live.size(); ++i) m_Live[i]->Evaluate(dt);
    }
    Engine& m_Engine;
    std::vector<Animator*> m_Live;
    int32_t m_Stage = 0;
};

// ---------------------------------------------------------------- parameters

Animator::Animator() {
    using T = AnimatorParameterType;
    // These are the names Transitions and Evaluate ask for, present before Awake adds the authored
    // ones. OnGround starts true because false would ease the figure into its air pose.
    m_Params = {{"Forward", T::Float, 0, false},       {"OnGround", T::Bool, 0, true},
                {"Crouch", T::Bool, 0, false},         {"ResetMove", T::Trigger, 0, false},
                {"JumpUp", T::Trigger, 0, false},      {"IsVictoryLap", T::Trigger, 0, false},
                {"IsLankyRun", T::Trigger, 0, false},  {"Cycling", T::Trigger, 0, false},
                {"IsDead", T::Trigger, 0, false}};
}

void Animator::AddParameter(std::string_view name, AnimatorParameterType type, float defaultFloat, bool defaultBool) {
    if (name.empty()) {
        Log::Error("Animator on " + gameObject().name() + ": a parameter in m_Parameters has no m_Name; ignored");
        return;
    }
    for (Param& p : m_Params) {
        if (p.name == name) {
            // A known name is redefined in place, type included, so authored content can change a
            // built-in default without creating a duplicate that lookups would never reach.
            p = {p.name, type, defaultFloat, defaultBool};
            return;
        }
    }
    m_Params.push_back({std::string(name), type, defaultFloat, defaultBool});
}

bool Animator::HasParameter(std::string_view name) const {
    for (const Param& p : m_Params)
        if (p.name == name) return true;
    return false;
}

void Animator::Warn(std::string_view name, const char* problem) const {
    // One warning per name, whatever the problem, because lookups can repeat every frame and would
    // flood the log.
    for (const std::string& w : m_Warned)
        if (w == name) return;
    m_Warned.emplace_back(name);
    Log::Warning("Animator on " + gameObject().name() + ": parameter '" + std::string(name) + "' " + problem);
}

// The result points into m_Params, so it must not be kept across AddParameter, which may move the
// storage. A wrong type counts as not found: setters then do nothing and getters return 0 or
// false.
const Animator::Param* Animator::FindConst(std::string_view name, AnimatorParameterType type) const {
    for (const Param& p : m_Params) {
        if (p.name != name) continue;
        if (p.type != type) {
            Warn(name, "is used with the wrong type");
            return nullptr;
        }
        return &p;
    }
    Warn(name, "does not exist");
    return nullptr;
}

Animator::Param* Animator::Find(std::string_view name, AnimatorParameterType type, const char*) {
    return const_cast<Param*>(FindConst(name, type));
}

void Animator::SetFloat(std::string_view name, float value) {
    // A NaN would pass through the clamp in Evaluate and stay in m_Phase for good, since each
    // frame's phase builds on the last.
    if (Param* p = Find(name, AnimatorParameterType::Float, "SetFloat")) p->f = std::isfinite(value) ? value : 0.0f;
}
float Animator::GetFloat(std::string_view name) const {
    const Param* p = FindConst(name, AnimatorParameterType::Float);
    return p ? p->f : 0.0f;
}
void Animator::SetBool(std::string_view name, bool value) {
    if (Param* p = Find(name, AnimatorParameterType::Bool, "SetBool")) p->b = value;
}
bool Animator::GetBool(std::string_view name) const {
    const Param* p = FindConst(name, AnimatorParameterType::Bool);
    return p && p->b;
}
void Animator::SetTrigger(std::string_view name) {
    // The flag stays up until a transition consumes it or ResetTrigger lowers it; it does not
    // expire at the end of the frame.
    if (Param* p = Find(name, AnimatorParameterType::Trigger, "SetTrigger")) p->b = true;
}
void Animator::ResetTrigger(std::string_view name) {
    if (Param* p = Find(name, AnimatorParameterType::Trigger, "ResetTrigger")) p->b = false;
}
bool Animator::GetTrigger(std::string_view name) const {
    const Param* p = FindConst(name, AnimatorParameterType::Trigger);
    return p && p->b;
}

void Animator::ExposeOps(OpTable<Animator>& ops) {
    ops.Add<&Animator::SetTriggerByName>("SetTrigger");
    ops.Add<&Animator::ResetTriggerByName>("ResetTrigger");
    ops.Add<&Animator::SetBoolByName>("SetBool");
    ops.Add<&Animator::SetFloatByName>("SetFloat");
}

void Animator::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_Height", m_Height);
    v("m_CycleRate", m_CycleRate);
    v("m_TransitionTime", m_TransitionTime);
    v("m_Speed", m_Speed);
    v("m_BuildSkeleton", m_BuildSkeleton);
    v("m_Parameters", m_Parameters);
}

// ---------------------------------------------------------------- lifecycle

void Animator::Awake() {
    for (const AnimatorParameter& p : m_Parameters) AddParameter(p.m_Name, p.m_Type, p.m_DefaultFloat, p.m_DefaultBool);
    // The negated test also catches NaN, for which every comparison is false; the second test
    // catches infinity.
    if (!(m_Height > 0) || !std::isfinite(m_Height)) {
        Log::Error("Animator on " + gameObject().name() + ": m_Height must be above 0; using 10");
        m_Height = 10;
    }
    // Zero is allowed and holds the animation still, though triggers are still handled.
    if (!std::isfinite(m_Speed) || m_Speed < 0) m_Speed = 1;
    if (!m_Skeleton.Bind(transform(), m_Height, m_BuildSkeleton) && !m_BuildSkeleton)
        Log::Warning("Animator on " + gameObject().name() + ": some bones were not found below it; they are not animated");
}

void Animator::OnEnable() { gameObject().engine().services().Get<AnimatorSystem>(gameObject().engine()).Add(*this); }

void Animator::OnDisable() {
    if (auto* s = gameObject().engine().services().Find<AnimatorSystem>()) s->Remove(*this);
}

// ---------------------------------------------------------------- states

bool Animator::Consume(std::string_view trigger) {
    // Searches directly instead of through FindConst, so a missing trigger simply reads as not
    // set, without a warning.
    for (Param& p : m_Params) {
        if (p.name == trigger && p.type == AnimatorParameterType::Trigger && p.b) {
            p.b = false;
            return true;
        }
    }
    return false;
}

void Animator::Enter(AnimatorState s) {
    // The fade starts from the pose last shown, not from the old state's own pose, so a transition
    // that interrupts another does not jump. Falling dead takes four times the usual transition
    // time.
    m_From = m_Last;
    m_Fade = 0;
    m_FadeDuration = m_TransitionTime * (s == AnimatorState::Dead ? 4.0f : 1.0f);
    m_State = s;
    m_StateTime = 0;
}

void Animator::Transitions() {
    using S = AnimatorState;
    // The order is the priority, and at most one change happens per call. The state is tested
    // before Consume, so a trigger the current state does not accept stays pending: a JumpUp set
    // during Victory fires once the figure is back in Locomotion.
    const S s = m_State;
    if (s != S::Dead && Consume("IsDead")) return Enter(S::Dead);
    // Consumed even in Locomotion, where it changes nothing. The return leaves any other pending
    // triggers for the next evaluation.
    if (Consume("ResetMove")) {
        if (s != S::Locomotion) Enter(S::Locomotion);
        return;
    }
    if (s != S::Dead && s != S::Victory && Consume("IsVictoryLap")) return Enter(S::Victory);
    if (s != S::Dead && s != S::Cycling && Consume("Cycling")) return Enter(S::Cycling);
    if ((s == S::Locomotion || s == S::LankyRun) && Consume("JumpUp")) return Enter(S::Jump);
    if (s == S::Locomotion && Consume("IsLankyRun")) return Enter(S::LankyRun);
    if (s == S::LankyRun && GetFloat("Forward") > 0.85f) return Enter(S::Locomotion);
}

void Animator::Evaluate(float dt) {
    const float t = std::max(0.0f, dt) * m_Speed;
    // Runs before the timers advance, so a state entered now is already posed in this call, at
    // time t.
    Transitions();
    const float forward = std::clamp(GetFloat("Forward"), 0.0f, 2.0f);
    m_Clock += t;
    m_StateTime += t;
    // The stride phase counts whole cycles and keeps the fraction: 0.95 plus 0.1 gives 0.05. At
    // Forward 0 it stops, while m_Clock runs on for the breathing.
    m_Phase = std::fmod(m_Phase + t * m_CycleRate * forward, 1.0f);
    // The stride reaches full size from a Forward of about 0.67; 0.5 gives a target of 0.75.
    m_Move = Approach(m_Move, std::min(1.0f, forward * 1.5f), t, 0.25f);
    m_Ground = Approach(m_Ground, GetBool("OnGround") ? 1.0f : 0.0f, t, 0.15f);
    m_Crouch = Approach(m_Crouch, GetBool("Crouch") ? 1.0f : 0.0f, t, 0.2f);

    PoseAngles pose;
    EvaluateState(m_State, pose);
    if (IsInTransition()) {
        m_Fade += t;
        const float w = Smooth01(m_Fade / m_FadeDuration);
        // Angles are mixed component by component, so halfway through a fall the hips' x angle is
        // midway between its old value and -90.
        for (int32_t i = 0; i < kHumanBoneCount; ++i) pose.deg[i] = glm::mix(m_From.deg[i], pose.deg[i], w);
        pose.hips = glm::mix(m_From.hips, pose.hips, w);
    }
    WritePose(pose);
    // Saved after blending, because Enter takes it as the start of the next fade.
    m_Last = pose;
}

void Animator::WritePose(const PoseAngles& p) {
    if (!m_Skeleton.root()) return;
    for (int32_t i = 0; i < kHumanBoneCount; ++i)
        if (Transform* b = m_Skeleton.Bone(static_cast<HumanBone>(i))) b->SetLocalRotation(math::Euler(p.deg[i]));
    // The offset is added to the rest position rather than to the current one, so it does not pile
    // up from frame to frame.
    if (Transform* hips = m_Skeleton.Bone(HumanBone::Hips))
        hips->SetLocalPosition(m_Skeleton.hipsRestPosition() + p.hips * m_Height);
    m_Skeleton.MarkPosed(gameObject().engine().time().frameCount);
}

// ---------------------------------------------------------------- poses
//
// Angle conventions of the rest pose (limbs hang along -y, feet point +z):
// a negative x angle swings an arm or leg forward; a positive x angle on a
// lower leg bends the knee, a negative one on a lower arm bends the elbow; a
// positive x angle leans the spine forward; a negative z angle lifts the left
// arm sideways, a positive one the right arm.

namespace {
using B = HumanBone;
Vector3& At(std::array<Vector3, kHumanBoneCount>& d, B b) { return d[static_cast<size_t>(b)]; }
}  // namespace

void Animator::Locomotion(PoseAngles& out, float legScale, bool swingArms) const {
    auto& d = out.deg;
    const float a = m_Move;
    const float s = std::sin(kTau * m_Phase), c = std::cos(kTau * m_Phase);
    const float breath = std::sin(m_Clock * 2.0f) * (1 - a);
    const float leg = 35 * a * legScale;
    // At full stride and phase 0.25, s is 1: the left thigh is at -35, forward, and the right at
    // 35, back. The arms below use the opposite sign, so each swings against the leg on its side.
    At(d, B::LeftUpperLeg) = {-leg * s, 0, 0};
    At(d, B::RightUpperLeg) = {leg * s, 0, 0};
    // The knee bends further while c is positive, which is when the left thigh swings forward, so
    // the foot clears the ground. The right knee does so in the other half.
    At(d, B::LeftLowerLeg) = {a * legScale * (10 + 50 * std::max(0.0f, c)), 0, 0};
    At(d, B::RightLowerLeg) = {a * legScale * (10 + 50 * std::max(0.0f, -c)), 0, 0};
    At(d, B::LeftFoot) = {8 * a, 0, 0};
    At(d, B::RightFoot) = {8 * a, 0, 0};
    if (swingArms) {
        At(d, B::LeftUpperArm) = {30 * a * s, 0, -8 - 2 * breath};
        At(d, B::RightUpperArm) = {-30 * a * s, 0, 8 + 2 * breath};
        At(d, B::LeftLowerArm) = {-(15 + 55 * a), 0, 0};
        At(d, B::RightLowerArm) = {-(15 + 55 * a), 0, 0};
    }
    At(d, B::Spine) = {10 * a + 2 * breath, 8 * a * s, 0};
    At(d, B::Head) = {-6 * a, -8 * a * s, 0};
    At(d, B::Hips) = {0, -6 * a * s, 0};
    // Twice the stride frequency gives one rise per step: highest as the legs pass each other,
    // lowest when they are furthest apart.
    out.hips = {0, 0.015f * a * std::cos(2 * kTau * m_Phase), 0};

    // Crouch: sink, knees forward, shins back, feet flat.
    const float k = m_Crouch;
    out.hips.y -= 0.15f * k;
    // The three leg offsets, -60, 100 and -40, add up to 0, which keeps the crouch from tilting
    // the feet.
    for (B ul : {B::LeftUpperLeg, B::RightUpperLeg}) At(d, ul).x -= 60 * k;
    for (B ll : {B::LeftLowerLeg, B::RightLowerLeg}) At(d, ll).x += 100 * k;
    for (B f : {B::LeftFoot, B::RightFoot}) At(d, f).x -= 40 * k;
    At(d, B::Spine).x += 25 * k;

    // In the air: knees drawn up, arms out for balance.
    const float air = 1 - m_Ground;
    if (air > 0) {
        // Mixes toward the air pose by how far the figure is off the ground. It comes after the
        // crouch so that, fully airborne, it replaces the crouch's thigh, shin and spine angles;
        // the lowered hips and turned feet remain.
        auto mixTo = [&](B b, Vector3 v) { At(d, b) = glm::mix(At(d, b), v, air); };
        mixTo(B::LeftUpperLeg, {-40, 0, -5});
        mixTo(B::RightUpperLeg, {-25, 0, 5});
        mixTo(B::LeftLowerLeg, {70, 0, 0});
        mixTo(B::RightLowerLeg, {50, 0, 0});
        if (swingArms) {
            mixTo(B::LeftUpperArm, {-20, 0, -50});
            mixTo(B::RightUpperArm, {-20, 0, 50});
        }
        mixTo(B::Spine, {5, 0, 0});
    }
}

void Animator::EvaluateState(AnimatorState s, PoseAngles& out) const {
    auto& d = out.deg;
    const float t = m_StateTime;
    switch (s) {
        case AnimatorState::Locomotion:
            Locomotion(out, 1, true);
            break;
        case AnimatorState::LankyRun:
            // Carrying: a shorter stride, arms held out in front, leaning in.
            Locomotion(out, 0.8f, false);
            // Set after Locomotion, which was told to leave the arms alone, so they stay out in
            // front in the air too. The spine's lean is added to the running lean instead of
            // replacing it.
            At(d, B::LeftUpperArm) = {-70, 0, -10};
            At(d, B::RightUpperArm) = {-70, 0, 10};
            At(d, B::LeftLowerArm) = {-30, 0, 0};
            At(d, B::RightLowerArm) = {-30, 0, 0};
            At(d, B::Spine).x += 8;
            break;
        case AnimatorState::Jump:
            At(d, B::LeftUpperLeg) = {-70, 0, -5};
            At(d, B::RightUpperLeg) = {-70, 0, 5};
            At(d, B::LeftLowerLeg) = {100, 0, 0};
            At(d, B::RightLowerLeg) = {100, 0, 0};
            At(d, B::LeftFoot) = {20, 0, 0};
            At(d, B::RightFoot) = {20, 0, 0};
            At(d, B::LeftUpperArm) = {-40, 0, -60};
            At(d, B::RightUpperArm) = {-40, 0, 60};
            At(d, B::LeftLowerArm) = {-60, 0, 0};
            At(d, B::RightLowerArm) = {-60, 0, 0};
            At(d, B::Spine) = {15, 0, 0};
            At(d, B::Head) = {-10, 0, 0};
            out.hips = {0, 0.02f, 0};
            break;
        case AnimatorState::Victory: {
            // The beat repeats once per second of state time, and its two halves lift the left and
            // right knee in turn. The arms share one wave with opposite effect: at wave 1 the left
            // is raised 165 degrees and the right 135.
            const float beat = std::sin(kTau * t), wave = std::sin(kTau * 1.5f * t);
            At(d, B::LeftUpperArm) = {-10, 0, -(150 + 15 * wave)};
            At(d, B::RightUpperArm) = {-10, 0, 150 - 15 * wave};
            At(d, B::LeftLowerArm) = {-20 - 20 * wave, 0, 0};
            At(d, B::RightLowerArm) = {-20 + 20 * wave, 0, 0};
            At(d, B::LeftUpperLeg) = {-30 * std::max(0.0f, beat), 0, -4};
            At(d, B::RightUpperLeg) = {-30 * std::max(0.0f, -beat), 0, 4};
            At(d, B::LeftLowerLeg) = {50 * std::max(0.0f, beat), 0, 0};
            At(d, B::RightLowerLeg) = {50 * std::max(0.0f, -beat), 0, 0};
            At(d, B::Spine) = {0, 0, 10 * beat};
            At(d, B::Head) = {0, 15 * beat, 0};
            At(d, B::Hips) = {0, 25 * std::sin(0.5f * kTau * t), 0};
            out.hips = {0, 0.03f * std::abs(beat), 0};
            break;
        }
        case AnimatorState::Cycling: {
            // The pedals turn 1.2 times per second. The thighs swing around -75 in opposition, and
            // the shins use the cosine, a quarter turn apart from the thighs, so the feet go round
            // instead of back and forth.
            const float p = kTau * 1.2f * t, ps = std::sin(p), pc = std::cos(p);
            At(d, B::LeftUpperLeg) = {-75 + 20 * ps, 0, -3};
            At(d, B::RightUpperLeg) = {-75 - 20 * ps, 0, 3};
            At(d, B::LeftLowerLeg) = {80 + 25 * pc, 0, 0};
            At(d, B::RightLowerLeg) = {80 - 25 * pc, 0, 0};
            At(d, B::LeftUpperArm) = {-60, 0, -5};
            At(d, B::RightUpperArm) = {-60, 0, 5};
            At(d, B::LeftLowerArm) = {-20, 0, 0};
            At(d, B::RightLowerArm) = {-20, 0, 0};
            At(d, B::Spine) = {25, 0, 0};
            At(d, B::Head) = {-15, 0, 0};
            out.hips = {0, -0.1f, 0};
            break;
        }
        case AnimatorState::Dead:
            // On its back, limbs loose: the hips turn the body to lie along -z.
            At(d, B::Hips) = {-90, 0, 0};
            // Lowers the hips by 0.44 of the height, or 4.4 units for a height of 10, to bring the
            // lying body down.
            out.hips = {0, -0.53f + 0.09f, 0};
            At(d, B::LeftUpperArm) = {0, 0, -60};
            At(d, B::RightUpperArm) = {0, 0, 60};
            At(d, B::LeftLowerArm) = {-15, 0, 0};
            At(d, B::RightLowerArm) = {-15, 0, 0};
            At(d, B::LeftUpperLeg) = {0, 0, -8};
            At(d, B::RightUpperLeg) = {0, 0, 8};
            At(d, B::LeftLowerLeg) = {10, 0, 0};
            At(d, B::RightLowerLeg) = {10, 0, 0};
            At(d, B::Head) = {-10, 20, 0};
            break;
    }
}

}  // namespace eng
