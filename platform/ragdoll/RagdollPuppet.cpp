/*
 * Builds a set of jointed rigid bodies that shadow an animated skeleton and passes poses both ways
 * between them. In the pipeline's Map stage, PuppetSystem calls Map on its registered puppets:
 * bone poses become targets and, in Active mode, the bodies' poses are then written back to the
 * bones. FixedUpdate steers body velocities toward the stored targets, so it does nothing until
 * Build has succeeded and a first Map has run. Mode changes go through ApplyMode, which switches
 * the bodies and puts them back on the targets.
 */
#include "RagdollPuppet.h"

#include <algorithm>
#include <cmath>

#include "platform/animation/BodyPipeline.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Joint.h"

namespace eng {

// ---------------------------------------------------------------- tables

namespace {
using B = HumanBone;

// The position in this table is also the index into m_Parts, so Build, Map and GetRigidbody all
// depend on the same order.
const std::array<HumanBone, RagdollPuppet::kPartCount> kPartBones = {
    B::Hips,         B::Spine,         B::Head,         B::LeftUpperArm, B::LeftLowerArm,
    B::LeftHand,     B::RightUpperArm, B::RightLowerArm, B::RightHand,   B::LeftUpperLeg,
    B::LeftLowerLeg, B::RightUpperLeg, B::RightLowerLeg};

// Share of the total mass, and the joint to the parent part. Twist is about
// the bone, swing 1 about its x axis (the forward-back bend), swing 2 about
// its z axis (sideways). Elbows and knees are hinges about x; a positive angle
// about x bends a knee, a negative one an elbow (as in the animator's poses).
struct PartLayout {
    float mass;
    bool hinge;
    float twist, swing1, swing2;  // character joints, degrees
    float hingeMin, hingeMax;     // hinges, degrees
};

// Left and right limbs share a case, which keeps the body symmetric. With a total mass of 20, hips
// that Build gives a body weigh 3.2 and each such hand 0.2.
PartLayout LayoutOf(HumanBone b) {
    switch (b) {
        case B::Hips: return {0.16f, false, 0, 0, 0, 0, 0};
        case B::Spine: return {0.26f, false, 15, 30, 20, 0, 0};
        case B::Head: return {0.08f, false, 40, 40, 25, 0, 0};
        case B::LeftUpperArm:
        case B::RightUpperArm: return {0.03f, false, 45, 85, 85, 0, 0};
        case B::LeftLowerArm:
        case B::RightLowerArm: return {0.02f, true, 0, 0, 0, -140, 0};
        case B::LeftHand:
        case B::RightHand: return {0.01f, false, 30, 60, 30, 0, 0};
        case B::LeftUpperLeg:
        case B::RightUpperLeg: return {0.11f, false, 30, 85, 40, 0, 0};
        case B::LeftLowerLeg:
        case B::RightLowerLeg: return {0.06f, true, 0, 0, 0, 0, 140};
        default: return {0.01f, false, 20, 20, 20, 0, 0};
    }
}

const std::array<EnumEntry, 3> kModes = {{{"Active", 0}, {"Kinematic", 1}, {"Disabled", 2}}};
const std::array<EnumEntry, 2> kStates = {{{"Alive", 0}, {"Dead", 1}}};

// The setters pass the current weight as the fallback, so NaN or infinity leaves it unchanged.
// Finite input is clamped: 1.5 becomes 1.
float Weight01(float w, float fallback) { return std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : fallback; }
}  // namespace

std::span<const EnumEntry> EnumEntries(RagdollPuppet::Mode) { return kModes; }
std::span<const EnumEntry> EnumEntries(RagdollPuppet::State) { return kStates; }

const std::array<HumanBone, RagdollPuppet::kPartCount>& RagdollPuppet::PartBones() { return kPartBones; }

// ---------------------------------------------------------------- the system

// The live puppets of an engine, mapped in the pipeline's Map stage (after the
// IK solve). Mapping calls no game code, so the list never changes during a walk.
class PuppetSystem {
public:
    explicit PuppetSystem(Engine& e) : m_Engine(e) {
        m_Live.reserve(64);
        // One callback serves all puppets. It captures this, so the handle is kept for the
        // destructor to remove it.
        m_Stage = BodyPipeline::Of(e).Add(BodyPipeline::Stage::Map, [this] {
            for (RagdollPuppet* p : m_Live) p->Map();
        });
    }
    ~PuppetSystem() {
        // The lookup may return null, and then there is no callback left to remove.
        if (auto* p = m_Engine.services().Find<BodyPipeline>()) p->Remove(m_Stage);
    }
    void Add(RagdollPuppet& p) {
        if (p.m_SystemIndex >= 0) return;
        p.m_SystemIndex = static_cast<int32_t>(m_Live.size());
        m_Live.push_back(&p);
    }
    void Remove(RagdollPuppet& p) {
        const int32_t i = p.m_SystemIndex;
        p.m_SystemIndex = -1;
        if (i < 0 || i >= static_cast<int32_t>(m_Live.size()) || m_Live[i] != &p) return;
        m_Live[i] = m_Live.back();
        m_Live[i]->m_SystemIndex = i;
        m_Live.pop_back();
    }

private:
    Engine& m_Engine;
    std::vector<RagdollPuppet*> m_Live;
    int32_t m_Stage = 0;
};

// ---------------------------------------------------------------- settings

void RagdollPuppet::VisitFields(FieldVisitor& v) {
    Behaviour::VisitFields(v);
    v("m_Animator", m_Animator);
    v("m_PartTag", m_PartTag);
    v("m_Mode", m_Mode);
    v("m_State", m_State);
    v("m_PinWeight", m_PinWeight);
    v("m_MuscleWeight", m_MuscleWeight);
    v("m_TotalMass", m_TotalMass);
    v("m_PinStrength", m_PinStrength);
    v("m_MuscleStrength", m_MuscleStrength);
    v("m_RadiusScale", m_RadiusScale);
}

void RagdollPuppet::SetMode(Mode m) {
    // A cast integer can hold a value outside the enum; it is refused before it reaches m_Mode and
    // the switch in ApplyMode.
    if (m != Mode::Active && m != Mode::Kinematic && m != Mode::Disabled) {
        Log::Error("RagdollPuppet on " + gameObject().name() + ": unknown mode " + std::to_string(static_cast<int>(m)));
        return;
    }
    if (m == m_Mode) return;
    m_Mode = m;
    // Before the parts exist only the field changes; Build ends with ApplyMode, which picks up the
    // stored mode.
    if (m_Built) ApplyMode();
}

void RagdollPuppet::SetState(State s) {
    if (s != State::Alive && s != State::Dead) {
        Log::Error("RagdollPuppet on " + gameObject().name() + ": unknown state " + std::to_string(static_cast<int>(s)));
        return;
    }
    if (s == m_State) return;
    // Stored before the delegate runs, so a handler that reads state() sees the new value, and one
    // that sets the same state again returns early.
    m_State = s;
    if (s == State::Dead)
        OnDeath();
    else
        OnResurrection();
}

void RagdollPuppet::SetPinWeight(float w) { m_PinWeight = Weight01(w, m_PinWeight); }
void RagdollPuppet::SetMuscleWeight(float w) { m_MuscleWeight = Weight01(w, m_MuscleWeight); }

Rigidbody* RagdollPuppet::GetRigidbody(HumanBone bone) const {
    for (int32_t i = 0; i < kPartCount; ++i)
        if (kPartBones[i] == bone) return m_Parts[i].body.Get();
    return nullptr;
}

Transform* RagdollPuppet::GetPart(HumanBone bone) const {
    Rigidbody* b = GetRigidbody(bone);
    return b ? &b->transform() : nullptr;
}

// Null until the animator has a bound skeleton. Awake, Build and Map all use this as their test
// for a body to follow.
Skeleton* RagdollPuppet::skeleton() const {
    Animator* a = m_Animator.Get();
    return a && a->skeleton().IsBound() ? &a->skeleton() : nullptr;
}

// ---------------------------------------------------------------- lifecycle

void RagdollPuppet::Awake() {
    const std::string& n = gameObject().name();
    // With unit set the value must lie in 0 to 1; without it only negative and non-finite values
    // are replaced, so m_RadiusScale may exceed 1.
    auto check = [&n](float& value, float fallback, const char* field, bool unit) {
        if (std::isfinite(value) && value >= 0 && (!unit || value <= 1)) return;
        Log::Error("RagdollPuppet on " + n + ": " + field + " out of range; using " + std::to_string(fallback));
        value = fallback;
    };
    check(m_PinWeight, 1, "m_PinWeight", true);
    check(m_MuscleWeight, 1, "m_MuscleWeight", true);
    check(m_PinStrength, 1, "m_PinStrength", true);
    check(m_MuscleStrength, 0.5f, "m_MuscleStrength", true);
    check(m_RadiusScale, 0.8f, "m_RadiusScale", false);
    if (!(m_TotalMass > 0) || !std::isfinite(m_TotalMass)) {
        Log::Error("RagdollPuppet on " + n + ": m_TotalMass must be above 0; using 20");
        m_TotalMass = 20;
    }
    if (!m_Animator) {
        Animator* a = GetComponent<Animator>();
        if (!a && transform().parent()) a = transform().parent()->gameObject().GetComponentInChildren<Animator>(true);
        m_Animator = a;
    }
    // The guard avoids an error from Build while the skeleton is not bound yet; Start tries again,
    // and a failure there is logged.
    if (skeleton()) Build();
}

void RagdollPuppet::Start() {
    if (!m_Built) Build();
}

void RagdollPuppet::OnEnable() {
    gameObject().engine().services().Get<PuppetSystem>(gameObject().engine()).Add(*this);
}

void RagdollPuppet::OnDisable() {
    if (auto* s = gameObject().engine().services().Find<PuppetSystem>()) s->Remove(*this);
}

// Repeated calls return true at once. Each piece is added only where it is missing, so an authored
// body, collider or joint keeps its own settings.
bool RagdollPuppet::Build() {
    if (m_Built) return true;
    Skeleton* sk = skeleton();
    if (!sk) {
        Log::Error("RagdollPuppet on " + gameObject().name() +
                   ": no animated body to follow (m_Animator unset and no Animator with a skeleton found)");
        return false;
    }
    Engine& engine = gameObject().engine();
    for (int32_t i = 0; i < kPartCount; ++i) {
        const HumanBone bone = kPartBones[i];
        Transform& boneT = *sk->Bone(bone);
        Transform* part = transform().FindDescendant(BoneName(bone));
        if (!part) {
            part = &engine.CreateObjectIn(gameObject().scene(), BoneName(bone), &transform())->transform();
            // A new part must sit on its bone before the capsule is measured in the part's local
            // space and before the joint is added.
            part->SetPositionAndRotation(boneT.position(), boneT.rotation());
        }
        Object& po = part->gameObject();
        if (!m_PartTag.empty()) po.SetTag(m_PartTag);
        const PartLayout layout = LayoutOf(bone);

        Rigidbody* body = po.GetComponent<Rigidbody>();
        if (!body) {
            body = po.AddComponent<Rigidbody>();
            body->SetMass(m_TotalMass * layout.mass);
            body->SetAngularDrag(0.5f);
        }
        m_Parts[i].body = body;

        if (!po.GetComponent<Collider>()) {
            Vector3 start, end;
            float radius = 0;
            sk->WorldCapsule(bone, start, end, radius);
            // The capsule's ends come in world space, while the collider's centre, radius and
            // height are local to the part.
            const Vector3 a = part->InverseTransformPoint(start), b = part->InverseTransformPoint(end);
            const Vector3 along = b - a;
            const Vector3 s = part->lossyScale();
            // The floor keeps the division below finite when the part is scaled to zero.
            const float scale = std::max(1e-6f, std::max(std::abs(s.x), std::max(std::abs(s.y), std::abs(s.z))));
            // Picks the axis the bone runs along most. The comparisons are strict, so y wins ties:
            // (0.1, -0.4, 0.4) stays on axis 1.
            int32_t axis = 1;
            if (std::abs(along.x) > std::abs(along[axis])) axis = 0;
            if (std::abs(along.z) > std::abs(along[axis])) axis = 2;
            auto* capsule = po.AddComponent<CapsuleCollider>();
            // Dividing by the scale turns a world radius into a local one: 0.1 with m_RadiusScale
            // 0.8 on a part scaled by 2 gives 0.04.
            const float r = radius * m_RadiusScale / scale;
            capsule->SetDirection(axis);
            capsule->SetCenter((a + b) * 0.5f);
            capsule->SetRadius(r);
            // The extra 2r makes room for the round caps beyond the two bone points: a local
            // length of 0.4 and r of 0.04 give 0.48.
            capsule->SetHeight(glm::length(along) + 2 * r);
        }

        const HumanBone parentBone = BoneLayout(bone).parent;
        // Count stands for no parent, so such a part gets no joint and is the free root of the
        // ragdoll.
        if (parentBone != HumanBone::Count && !po.GetComponent<Joint>()) {
            // The parent's body is already in m_Parts because the table lists parents before their
            // children.
            Rigidbody* parentBody = GetRigidbody(parentBone);
            if (layout.hinge) {
                auto* hinge = po.AddComponent<HingeJoint>();
                hinge->SetAxis({1, 0, 0});
                hinge->SetUseLimits(true);
                hinge->SetLimits({layout.hingeMin, layout.hingeMax});
                hinge->SetConnectedBody(parentBody);
            } else {
                auto* joint = po.AddComponent<CharacterJoint>();
                joint->SetAxis({0, 1, 0});
                joint->SetSwingAxis({1, 0, 0});
                // The twist range is symmetric: 40 for the head allows -40 to 40 degrees.
                joint->SetTwistLimits(-layout.twist, layout.twist);
                joint->SetSwingLimits(layout.swing1, layout.swing2);
                joint->SetConnectedBody(parentBody);
            }
        }
    }
    m_Built = true;
    // Map does nothing before m_Built is set, so there are no targets yet and this call moves no
    // part.
    ApplyMode();
    return true;
}

// ---------------------------------------------------------------- modes

void RagdollPuppet::ApplyMode() {
    for (Part& p : m_Parts) {
        Rigidbody* body = p.body.Get();
        if (!body) continue;
        Object& po = body->gameObject();
        switch (m_Mode) {
            case Mode::Disabled:
                po.SetActive(false);
                break;
            case Mode::Kinematic:
                // The flag is set before the object is activated, so a part coming back from
                // Disabled is already in its new mode.
                body->SetIsKinematic(true);
                if (!po.activeSelf()) po.SetActive(true);
                break;
            case Mode::Active:
                body->SetIsKinematic(false);
                if (!po.activeSelf()) po.SetActive(true);
                break;
        }
    }
    // Parts that come back from being disabled start on the current pose.
    if (m_Mode != Mode::Disabled && m_HasTargets) PlaceOnTargets();
}

// Map refreshes the targets in every mode, Disabled included, so parts that return land on the
// latest mapped pose and not where they were switched off.
void RagdollPuppet::PlaceOnTargets() {
    for (Part& p : m_Parts)
        if (Rigidbody* body = p.body.Get()) body->transform().SetPositionAndRotation(p.targetPosition, p.targetRotation);
}

void RagdollPuppet::FixedUpdate() {
    if (!m_Built || m_Mode != Mode::Active || !m_HasTargets || m_State != State::Alive) return;
    const float dt = gameObject().engine().time().fixedDeltaTime;
    // The step time divides both errors below; zero, negative or NaN is turned away here.
    if (!(dt > 0)) return;
    // Weight and strength multiply into one blend share: the default muscle settings, 1 and 0.5,
    // give 0.5. A share of 0 leaves the velocity to the simulation.
    const float pin = m_PinWeight * m_PinStrength;
    const float muscle = m_MuscleWeight * m_MuscleStrength;
    for (Part& p : m_Parts) {
        Rigidbody* body = p.body.Get();
        if (!body || body->isKinematic() || !body->IsInWorld()) continue;
        // The target velocity would close the whole gap in one step. A part at rest 0.1 away with
        // a step of 0.02 needs 5 units per second; a pin of 0.5 sets 2.5, which covers half the
        // gap.
        if (pin > 0) body->SetVelocity(glm::mix(body->velocity(), (p.targetPosition - body->position()) / dt, pin));
        if (muscle > 0) {
            // The world rotation that takes the body from its current pose to the target.
            Quaternion q = p.targetRotation * glm::inverse(body->rotation());
            // q and -q are the same rotation; a non-negative w picks the shorter way, at most half
            // a turn.
            if (q.w < 0) q = -q;
            // Rounding can push w slightly past 1, where acos would return NaN.
            const float angle = 2 * std::acos(std::clamp(q.w, -1.0f, 1.0f));
            const float s = std::sqrt(std::max(0.0f, 1 - q.w * q.w));
            // s is the sine of half the angle. Near zero the axis has no direction, so a zero axis
            // is used and the blend merely slows any remaining spin.
            const Vector3 axis = s > 1e-6f ? Vector3(q.x, q.y, q.z) / s : Vector3(0);
            body->SetAngularVelocity(glm::mix(body->angularVelocity(), axis * (angle / dt), muscle));
        }
    }
}

void RagdollPuppet::Map() {
    Skeleton* sk = m_Built ? skeleton() : nullptr;
    if (!sk) return;
    sk->BeginModify(gameObject().engine().time().frameCount);
    // All targets are read before any bone is written. Otherwise a child's target would already
    // contain the ragdoll's rotation of its parent, and the puppet would chase itself.
    for (int32_t i = 0; i < kPartCount; ++i) {
        const Transform& bone = *sk->Bone(kPartBones[i]);
        m_Parts[i].targetPosition = bone.position();
        m_Parts[i].targetRotation = bone.rotation();
    }
    m_HasTargets = true;
    if (m_Mode == Mode::Kinematic) {
        PlaceOnTargets();
    } else if (m_Mode == Mode::Active) {
        // Show the ragdoll: bones take the parts' world rotations, parents first.
        for (int32_t i = 0; i < kPartCount; ++i) {
            Rigidbody* body = m_Parts[i].body.Get();
            // A bone whose part is gone or inactive keeps its animated rotation relative to its
            // parent.
            if (!body || !body->gameObject().activeInHierarchy()) continue;
            Transform& bone = *sk->Bone(kPartBones[i]);
            const Transform& part = body->transform();
            // Only the hips carry position. The other bones take rotation alone, so the skeleton
            // keeps its bone lengths even when a joint is pulled apart.
            if (kPartBones[i] == HumanBone::Hips)
                bone.SetPositionAndRotation(part.position(), part.rotation());
            else
                bone.SetRotation(part.rotation());
        }
    }
}

}  // namespace eng
