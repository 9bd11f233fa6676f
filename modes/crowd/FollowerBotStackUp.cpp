/*
 * Takes a bot to the tower in two phases split by m_StackUpInitiated. Until it is set, OnUpdate
 * runs the bot at the leader; once near enough, it parents the bot to the crowd's anchor, stores
 * the slot index and starts the climb, and later updates do nothing. OnStateExit undoes the second
 * phase: it stops the tween, takes the bot off the anchor and gives it a velocity to fall with.
 */
#include "modes/crowd/FollowerBotStackUp.h"

#include "modes/crowd/CrowdController.h"
#include "modes/crowd/CrowdEffects.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/JumperZone.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//animation/Animator.h"
#include "platform/core/Object.h"

using eng::Vector3;

void FollowerBotStackUp::OnStateEnter() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    m_StackUpTween = {};
    m_StackUpInitiated = false;
    bot->SetCurrentSpeed(bot->DefaultRadomMoveSpeed() * 2.0f);
    bot->Doc().StackedIndex = -1;
    // The collectible stays marked as targeted (nobody else claims it), but any
    // bot can still collect it through its near field.
    bot->Doc().CollectibleTarget.Reset();
}

void FollowerBotStackUp::OnUpdate() {
    if (m_StackUpInitiated) return;  // the tween, then the anchor, carry the bot
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    CrowdController* crowd = bot->CrowdController();
    if (bot->Doc().IsInJumpingZone) {
        ApplyJumperZoneRule(*bot, crowd ? crowd->JumpPower() / 1.7f : 0.0f);
        return;
    }
    eng::Transform* leader = bot->LeaderTransform();
    // Returning here skips MoveCharacter, so the bot gets no gravity this frame either.
    if (!crowd || !leader) return;
    const Vector3 d = leader->position() - bot->transform().position();
    const float dist = glm::length(d);
    if (dist > crowd->StackUpWhenDistanceIs()) {
        bot->MoveCharacter(d / dist, bot->DefaultRadomMoveSpeed() * 3.0f, 1.0f, false);
        bot->LookAtLeader();
        return;
    }
    eng::Transform* anchor = crowd->StackParent();
    if (!anchor) return;
    m_StackUpInitiated = true;
    bot->ShowGroundShadow(false);  // until it runs on the ground again
    // Must come before the tween, whose details.pos is local to the anchor.
    bot->transform().SetParent(anchor, true);
    const CrowdController::StackDetails details = crowd->GetMovePositionForBot(bot);
    bot->Doc().StackedIndex = details.index;
    // Higher slots take longer to reach: a local y of 50 gives 50 / 100 + 0.1 = 0.6 s.
    m_StackUpTween = eng::tween::DOLocalMove(bot->transform(), details.pos, details.pos.y / 100.0f + 0.1f);
    // Bound to the bot: a bot destroyed mid-climb drops the callback.
    eng::Ref<FollowerBot> self(bot);
    m_StackUpTween.OnComplete([this, self] {
        if (self) OnStackTweenComplete();
    });
}

void FollowerBotStackUp::OnStackTweenComplete() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    if (auto* anim = bot->Animator()) anim->SetTrigger("JumpUp");
    crowd_effects::Particle(crowd_effects::ParticleId::BotLandedOnStack, bot->transform().position());
    crowd_effects::Audio(crowd_effects::SoundId::BotPlacedInStack);
    crowd_effects::Haptic(crowd_effects::HapticKind::Medium);
}

void FollowerBotStackUp::OnStateExit() {
    // A bot that leaves while still running has no anchor or tween to undo and keeps its velocity.
    if (!m_StackUpInitiated) return;
    m_StackUpInitiated = false;
    // Stopped before the change of parent, or it would go on writing local positions under the new
    // one.
    if (m_StackUpTween.IsActive()) m_StackUpTween.Kill(false);
    m_StackUpTween = {};
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    // Rejoin the running crowd where the bot stands, usually in the air.
    eng::Transform* leader = bot->LeaderTransform();
    bot->transform().SetParent(leader ? leader->parent() : nullptr, true);
    if (auto* anim = bot->Animator()) {
        anim->ResetTrigger("JumpUp");
        anim->SetTrigger("ResetMove");
    }
    // MoveCharacter carries this velocity on while the bot is airborne: a current speed of 80
    // gives 40 along z, and the vertical part is kept.
    bot->SetCharacterMoveDirection(Vector3(0, bot->CharacterMoveDirection().y, bot->CurrentSpeed() * 0.5f));
}
