#include "modes/crowd/FollowerBot.h"

#include <memory>

#include "modes/crowd/Collectible.h"
#include "modes/crowd/CrowdController.h"
#include "modes/crowd/CrowdEffects.h"
#include "modes/crowd/FollowerBotDead.h"
#include "modes/crowd/FollowerBotRandomMove.h"
#include "modes/crowd/FollowerBotStackDown.h"
#include "modes/crowd/FollowerBotStackUp.h"
#include "modes/crowd/FollowerReachedFinish.h"
#include "modes/crowd/SGameController.h"
#include "platform/animation/Animator.h"
#include "platform/core/Engine.h"
#include "platform/core/Object.h"
#include "platform/core/Random.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/FigureRenderer.h"

using eng::Vector3;

// ---- properties

eng::Transform* FollowerBot::TargetTransform() const { return m_Target.Get(); }
void FollowerBot::SetTargetTransform(eng::Transform* t) {
    m_Target = t;
    m_TrackingTransform = t;
}
eng::Transform* FollowerBot::LeaderTransform() const {
    ::CrowdController* crowd = m_CrowdController.Get();
    FollowerBot* leader = crowd ? crowd->LeaderBot() : nullptr;
    return leader ? &leader->transform() : nullptr;
}
::CrowdController* FollowerBot::CrowdController() const { return m_CrowdController.Get(); }
void FollowerBot::SetCrowdController(::CrowdController* c) { m_CrowdController = c; }
eng::Animator* FollowerBot::Animator() const { return m_Animator.Get(); }

void FollowerBot::ShowGroundShadow(bool shown) {
    if (eng::FigureRenderer* figure = m_Figure.Get()) figure->SetBlobShadowShown(shown);
}
eng::CharacterController* FollowerBot::CharacterController() const { return m_CharacterController.Get(); }

void FollowerBot::SetIsLeader(bool v) {
    m_IsLeader = v;
    if (v) m_RandomOffset = Vector3(0);
    LeadThroughCrowd();
}

// The leader runs for the marker, and the marker waits for the leader once it
// falls behind; the followers stand still at their formation points around
// the marker, and some of them lie between the two. A leader that bumped into
// them would wait behind them for ever (a successor drawn from the back of
// the crowd, a follower standing on its head on a ramp, a formation point in
// its way on a curve). So the leader's own moves go through its crowd, and
// the followers it walks into step out of its way in theirs.
void FollowerBot::LeadThroughCrowd() {
    if (eng::CharacterController* cc = m_CharacterController.Get()) cc->SetPassesThroughControllers(m_IsLeader);
}

void FollowerBot::VisitFields(eng::FieldVisitor& v) {
    IStateBehaviour::VisitFields(v);
    v("m_DefaultRadomMoveSpeed", m_DefaultRadomMoveSpeed);
    v("m_IsLeader", m_IsLeader);
    v("m_CrowdController", m_CrowdController);
    v("m_Target", m_Target);
}

// ---- moments

void FollowerBot::Awake() {
    m_CharacterController = gameObject().GetComponent<eng::CharacterController>();
    LeadThroughCrowd();
    // The animator sits on the model, a child of the bot's own object.
    m_Animator = gameObject().GetComponentInChildren<eng::Animator>(true);
    m_Figure = gameObject().GetComponentInChildren<eng::FigureRenderer>(true);
    InitStateBehaviour(this);
    RegisterStateAndHandler(State::RANDOM_MOVE, std::make_shared<FollowerBotRandomMove>());
    RegisterStateAndHandler(State::STACK_UP, std::make_shared<FollowerBotStackUp>());
    RegisterStateAndHandler(State::STACK_DOWN, std::make_shared<FollowerBotStackDown>());
    RegisterStateAndHandler(State::DEAD, std::make_shared<FollowerBotDead>());
    RegisterStateAndHandler(State::REACHED_FINISH, std::make_shared<FollowerReachedFinish>());
    m_Document = Document{};
}

void FollowerBot::Start() {
    if (SGameController* gm = SGameController::Existing()) {
        if (::CrowdController* crowd = gm->CrowdController()) m_CrowdController = crowd;
    }
    m_TrackingTransform = m_Target;
    // Deliveries follow the order in which bots started; a destroyed bot drops
    // out of the list by itself.
    if (::CrowdController* crowd = m_CrowdController.Get()) crowd->OnBotDead.Add(eng::Bind<&FollowerBot::OnSomeBotDead>(this));
}

void FollowerBot::Update() {
    IStateBehaviour::Update();
    ::CrowdController* crowd = m_CrowdController.Get();
    if (crowd) {
        if (crowd->ShouldStackUp()) {
            if (CurrentState == State::RANDOM_MOVE && m_Document.CanStackUp) StackBot();
        } else if (CurrentState == State::STACK_UP) {
            DeStackBot();
        }
    }
    if (transform().position().y < -80.0f && CurrentState != State::DEAD) {
        m_Document.DeathReason = DeathReason::FallOnWater;
        ChangeState(State::DEAD);
    }
}

// ---- operations

void FollowerBot::StartMoving(float speed) {
    m_CurrentSpeed = speed;
    ChangeState(State::RANDOM_MOVE);
}

void FollowerBot::StartMovingAfter(float time, float speed) {
    m_CurrentSpeed = speed;
    ChangeStateAfter(State::RANDOM_MOVE, time);
}

void FollowerBot::StackBot() {
    if (!m_IsLeader) ChangeState(State::STACK_UP);
}

void FollowerBot::DeStackBot() {
    if (CurrentState == State::STACK_UP && !m_IsLeader) ChangeState(State::STACK_DOWN);
}

void FollowerBot::MoveCharacter(const Vector3& direction, float targetSpeed, float gravityMultiplier,
                                bool shouldForceMove) {
    const float dt = eng::Time::deltaTime();
    eng::CharacterController* cc = m_CharacterController.Get();
    const bool grounded = cc && cc->isGrounded();
    if (shouldForceMove || grounded) {
        m_CurrentSpeed = eng::math::MoveTowards(m_CurrentSpeed, targetSpeed, 50.0f * dt);
        m_CharacterMoveDirection = direction * m_CurrentSpeed;
        if (m_ShouldJump) {
            m_ShouldJump = false;
            m_CharacterMoveDirection.y = m_JumpForce;
        }
        if (m_PushForward) {
            m_PushForward = false;
            m_CharacterMoveDirection.y = m_JumpForce;
            m_CharacterMoveDirection.z = m_PushForce;
        }
    }
    // In the air and not forced: the previous velocity carries on; only gravity acts.
    m_CharacterMoveDirection.y -= GRAVITY * dt * gravityMultiplier;

    // A follower faces along its velocity, which the move does not change, so
    // it turns before moving: a turn after the move would count as moving the
    // controller by hand, and the physics step would query its surroundings a
    // second time in the frame.
    if (!m_IsLeader) FaceAlong(m_CharacterMoveDirection);
    if (cc) {
        cc->Move(m_CharacterMoveDirection * dt);
    } else {
        transform().SetPosition(transform().position() + m_CharacterMoveDirection * dt);
    }

    if (m_IsLeader) {
        Vector3 facing = m_CharacterMoveDirection;
        const Vector3 p = transform().position();
        if (eng::Transform* tracking = m_TrackingTransform.Get()) {
            const Vector3 goal(tracking->position().x, p.y, p.z);
            // The leader slides along world x straight onto the marker's sideways
            // position; the tower on it follows. Already there, it is left alone,
            // so that its controller does not count as moved by hand.
            if (goal.x != p.x) transform().SetPosition(eng::math::MoveTowards(p, goal, 250.0f * dt));
            facing = tracking->position() - transform().position();
        }
        FaceAlong(facing);
    }
}

void FollowerBot::FaceAlong(Vector3 facing) {
    facing.y = 0;
    if (facing.x != 0 || facing.z != 0) transform().SetRotation(eng::math::LookRotation(facing, eng::math::Up()));
}

void FollowerBot::LookAtLeader() {
    eng::Transform* leader = LeaderTransform();
    if (!leader) return;
    const Vector3 p = transform().position();
    const Vector3 l = leader->position();
    const Vector3 d(l.x - p.x, 0, l.z - p.z);
    if (d.x != 0 || d.z != 0) transform().SetRotation(eng::math::LookRotation(d, eng::math::Up()));
}

void FollowerBot::HandleLeaderChangeFrom(FollowerBot* bot) {
    if (bot) m_CurrentSpeed = bot->CurrentSpeed();
    ChangeState(State::RANDOM_MOVE);
}

void FollowerBot::OnSomeBotDead(FollowerBot* bot) {
    if (!bot || bot->Doc().StackedIndex == -1) return;
    if (m_Document.StackedIndex <= bot->Doc().StackedIndex) return;
    ::CrowdController* crowd = m_CrowdController.Get();
    m_ShouldJump = true;
    m_JumpForce = crowd ? crowd->JumpPower() * 0.25f : 0.0f;
    m_Document.JumpOnDestack = true;
    DeStackBot();
}

void FollowerBot::HandleCollectible(eng::Object* collectibleObj) {
    if (!collectibleObj) return;
    Collectible* c = collectibleObj->GetComponent<Collectible>();
    ::CrowdController* crowd = m_CrowdController.Get();
    if (!c || !crowd || !c->IsFreeForCollection() || m_IsLeader) return;
    if (!crowd->CanBotCanCollectCollectible(this, c)) return;
    m_Document.CollectibleTarget = c;
    c->Target(this);
}

void FollowerBot::HandleGameOver() {
    ChangeStateAfter(State::REACHED_FINISH, eng::Random::Range(0.0f, 0.5f));
    if (::CrowdController* crowd = m_CrowdController.Get()) crowd->HandleBotReachedFinishLine();
}

eng::Routine FollowerBot::EnableCanStackUpRoutine(float time) {
    co_await eng::WaitForSeconds(time);
    m_Document.CanStackUp = true;
}

void FollowerBot::EnableCanStackUpAfter(float time) { StartCoroutine(EnableCanStackUpRoutine(time)); }

void FollowerBot::DestroySelf(float time) { eng::Destroy(&gameObject(), time); }

// ---- contacts

void FollowerBot::OnTriggerEnter(eng::Collider& other) {
    eng::Object& obj = other.gameObject();
    // Triggers can destroy things and change our state; the checks below run in
    // a fixed order and each re-reads the state it needs.
    if (obj.CompareTag("Barrier") && !m_IsBotDead && CurrentState != State::DEAD) {
        m_IsBotDead = true;
        m_Document.DeathReason = DeathReason::HitWithBarrier;
        ChangeState(State::DEAD);
        crowd_effects::Haptic(crowd_effects::HapticKind::Heavy);
    }
    if (obj.CompareTag("Jumper") && (CurrentState != State::STACK_UP || m_IsLeader)) {
        m_ShouldJump = true;
        ::CrowdController* crowd = m_CrowdController.Get();
        m_JumpForce = crowd ? crowd->JumpPower() : 0.0f;
    }
    if (!m_Document.CollectibleTarget && obj.CompareTag("Collectible")) HandleCollectible(&obj);
    if (!m_HasReachedFinish && obj.CompareTag("FinishLine")) {
        m_HasReachedFinish = true;
        HandleGameOver();
    }
    if (obj.CompareTag("CollectibleNearField")) {
        eng::Transform* parent = obj.transform().parent();
        Collectible* c = parent ? parent->gameObject().GetComponent<Collectible>() : nullptr;
        if (c) {
            const bool stackingFollower = !m_IsLeader && CurrentState == State::STACK_UP;
            const bool isBotCollectible = &c->Type() == &BotCollectible::StaticType();
            if (!(stackingFollower && isBotCollectible)) c->Collect(this);
        }
    }
}

void FollowerBot::OnTriggerStay(eng::Collider& other) {
    if (other.gameObject().CompareTag("Jumper")) m_Document.IsInJumpingZone = true;
}

void FollowerBot::OnTriggerExit(eng::Collider& other) {
    if (other.gameObject().CompareTag("Jumper")) {
        m_Document.IsInJumpingZone = false;
        m_ShouldJump = false;
        m_PushForward = false;
    }
}

void FollowerBot::OnControllerColliderHit(const eng::ControllerColliderHit& hit) {
    eng::Object* o = hit.gameObject();
    m_Document.IsHittingPlatform = o && o->CompareTag("Platform");
}
