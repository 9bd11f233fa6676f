#pragma once
// One member of the crowd: a small character moved by a character controller,
// animated by an animator and driven by the state machine. Its five states live
// in FollowerBotRandomMove, FollowerBotStackUp, FollowerBotStackDown,
// FollowerBotDead and FollowerReachedFinish; this class holds what they share:
// the document, the movement primitive (MoveCharacter) and the reactions to
// the track's trigger volumes.
//
// Moments:
//   Awake   finds the controller and animator, registers the five handlers.
//   Start   binds to the scene's crowd and joins its OnBotDead list.
//   Update  forwards to the current state, then links the crowd's stacking
//           wish to the state, then checks for a fall into the water.
// Until a state is entered (StartMoving, StartMovingAfter, a leader change)
// the bot neither moves nor falls.
#include <cstdint>

#include "framework/state/IState.h"
#include "framework/state/IStateBehaviour.h"
#include "platform/core/Fields.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"
#include "platform/core/Routine.h"

namespace eng {
class CharacterController;
class Animator;
class FigureRenderer;
class Collider;
struct ControllerColliderHit;
class Object;
class Transform;
}  // namespace eng

class CrowdController;
class Collectible;

class FollowerBot : public Velta::Tech::IStateBehaviour<FollowerBot> {
    SR_COMPONENT(FollowerBot, eng::Behaviour)
public:
    static constexpr float GRAVITY = 300.0f;

    struct State : Velta::Tech::IState {
        static constexpr int32_t RANDOM_MOVE = 1;
        static constexpr int32_t STACK_UP = 2;
        static constexpr int32_t STACK_DOWN = 3;
        static constexpr int32_t DEAD = 4;
        static constexpr int32_t REACHED_FINISH = 5;
    };

    enum class DeathReason : int32_t { FallOnWater = 0, HitWithBarrier = 1 };

    // The status record the bot shares with its state handlers.
    struct Document {
        bool IsHittingPlatform = false;
        int32_t StackedIndex = -1;
        // A destroyed collectible reads as none.
        eng::Ref<Collectible> CollectibleTarget;
        ::FollowerBot::DeathReason DeathReason = ::FollowerBot::DeathReason::FallOnWater;
        bool JumpOnDestack = false;
        bool CanStackUp = true;
        bool IsInJumpingZone = false;
    };

    // ---- properties
    eng::Transform* TargetTransform() const;
    void SetTargetTransform(eng::Transform* t);
    // The crowd's current leader's transform; null without a crowd or leader.
    eng::Transform* LeaderTransform() const;
    ::CrowdController* CrowdController() const;
    void SetCrowdController(::CrowdController* c);
    eng::Animator* Animator() const;
    // Shows or hides the blob shadow of the bot's figure: hidden while it
    // stands in the tower, where its feet are on the head of the bot below.
    void ShowGroundShadow(bool shown);
    int32_t StackIndex() const { return m_Document.StackedIndex; }
    bool ShouldJump() const { return m_ShouldJump; }
    void SetShouldJump(bool v) { m_ShouldJump = v; }
    bool ShouldPush() const { return m_PushForward; }
    void SetShouldPush(bool v) { m_PushForward = v; }
    float JumpForce() const { return m_JumpForce; }
    void SetJumpForce(float v) { m_JumpForce = v; }
    float PushForce() const { return m_PushForce; }
    void SetPushForce(float v) { m_PushForce = v; }
    bool IsLeader() const { return m_IsLeader; }
    // Setting true also clears the formation offset (the leader holds none). The
    // offset is not given back here: the crowd does that before promoting.
    // The leader's moves pass through the other bots (see LeadThroughCrowd).
    void SetIsLeader(bool v);
    const eng::Vector3& LastRandomOffset() const { return m_RandomOffset; }
    // Used by the crowd when it hands out or takes back a formation offset.
    void SetRandomOffset(const eng::Vector3& offset) { m_RandomOffset = offset; }
    eng::CharacterController* CharacterController() const;
    float CurrentSpeed() const { return m_CurrentSpeed; }
    void SetCurrentSpeed(float s) { m_CurrentSpeed = s; }
    float DefaultRadomMoveSpeed() const { return m_DefaultRadomMoveSpeed; }
    Document& Doc() { return m_Document; }
    const Document& Doc() const { return m_Document; }
    const eng::Vector3& CharacterMoveDirection() const { return m_CharacterMoveDirection; }
    void SetCharacterMoveDirection(const eng::Vector3& v) { m_CharacterMoveDirection = v; }
    bool HasReachedFinish() const { return m_HasReachedFinish; }

    // ---- operations
    // Takes `speed` and enters RANDOM_MOVE at once.
    void StartMoving(float speed);
    // Takes `speed` now and enters RANDOM_MOVE `time` seconds later.
    void StartMovingAfter(float time, float speed);
    // Non-leaders enter STACK_UP; the leader keeps running under the tower.
    void StackBot();
    // From STACK_UP only, non-leaders enter STACK_DOWN.
    void DeStackBot();
    // The one movement step of every state (see the .cpp for the rules).
    void MoveCharacter(const eng::Vector3& direction, float targetSpeed, float gravityMultiplier, bool shouldForceMove);
    // Turns to the leader's position at the bot's own height.
    void LookAtLeader();
    // Called on the new leader: takes the dead leader's speed, enters RANDOM_MOVE.
    void HandleLeaderChangeFrom(FollowerBot* bot);
    // The crowd's OnBotDead callback: bots above a dead tower member jump off.
    void OnSomeBotDead(FollowerBot* bot);
    // Claims a collectible met through its outer trigger, if allowed.
    void HandleCollectible(eng::Object* collectibleObj);
    // At the finish line: REACHED_FINISH after 0 to 0.5 s, and tells the crowd.
    void HandleGameOver();
    // CanStackUp becomes true `time` seconds from now.
    void EnableCanStackUpAfter(float time);
    // Destroys the bot's object `time` seconds from now (0: end of this frame).
    void DestroySelf(float time);

    void VisitFields(eng::FieldVisitor& v) override;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnTriggerEnter(eng::Collider& other) override;
    void OnTriggerStay(eng::Collider& other) override;
    void OnTriggerExit(eng::Collider& other) override;
    void OnControllerColliderHit(const eng::ControllerColliderHit& hit) override;

private:
    eng::Routine EnableCanStackUpRoutine(float time);
    // Turns to look along `facing` flattened onto the ground; a vertical or zero
    // direction leaves the rotation as it is.
    void FaceAlong(eng::Vector3 facing);
    // The controller of the leader goes through other controllers.
    void LeadThroughCrowd();

    float m_DefaultRadomMoveSpeed = 40.0f;
    bool m_IsLeader = false;
    eng::Ref<::CrowdController> m_CrowdController;
    eng::Ref<eng::Transform> m_Target;
    eng::Ref<eng::CharacterController> m_CharacterController;
    float m_CurrentSpeed = 0;
    eng::Vector3 m_RandomOffset{0, 0, 0};
    eng::Ref<eng::Transform> m_TrackingTransform;
    eng::Vector3 m_CharacterMoveDirection{0, 0, 0};
    Document m_Document;
    eng::Ref<eng::Animator> m_Animator;
    eng::Ref<eng::FigureRenderer> m_Figure;
    bool m_IsBotDead = false;
    bool m_ShouldJump = false;
    bool m_PushForward = false;
    float m_JumpForce = 0;
    float m_PushForce = 0;
    bool m_HasReachedFinish = false;
};
