/*
 * Brings a bot from the tower back to the ground. Entry tells the crowd and fixes a heading; the
 * updates move along it until the controller's contact callback has set IsHittingPlatform, which
 * plays the landing effects and switches to RANDOM_MOVE. A bot that comes down because of a death
 * below it steers at its target's current position instead.
 */
#include "modes/crowd/FollowerBotStackDown.h"

#include "modes/crowd/CrowdController.h"
#include "modes/crowd/CrowdEffects.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/JumperZone.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//animation/Animator.h"
#include "platform/physics/CharacterController.h"

using eng::Vector3;

void FollowerBotStackDown::OnStateEnter() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    if (CrowdController* crowd = bot->CrowdController()) crowd->DestackInitiatedForBot(bot);
    bot->SetCurrentSpeed(bot->DefaultRadomMoveSpeed() * 1.4f);
    // A contact left over from before would count as a landing in the first OnUpdate.
    bot->Doc().IsHittingPlatform = false;
    bot->SetShouldJump(false);
    const Vector3 p = bot->transform().position();
    eng::Transform* target = bot->TargetTransform();
    eng::Transform* leader = bot->LeaderTransform();
    const Vector3 tp = target ? target->position() : p;
    const Vector3 lp = leader ? leader->position() : p;
    // Sideways and height come from the target, depth from the leader: bot (2, 30, 100), target
    // (5, 0, 120) and leader z 104 give (3, -30, 4).
    m_GoToDirection = Vector3(tp.x, tp.y, lp.z) - p;
}

void FollowerBotStackDown::OnUpdate() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    CrowdController* crowd = bot->CrowdController();
    const float v = bot->DefaultRadomMoveSpeed();
    if (bot->Doc().IsHittingPlatform) {
        bot->Doc().JumpOnDestack = false;
        const Vector3 p = bot->transform().position();
        crowd_effects::Particle(crowd_effects::ParticleId::BotLandedOnGround, p);
        crowd_effects::Audio(crowd_effects::SoundId::BotLandedFromStack);
        crowd_effects::Haptic(crowd_effects::HapticKind::Medium);
        eng::Transform* leader = bot->LeaderTransform();
        // A bot 30 or more away and not ahead keeps its present speed, which MoveCharacter later
        // eases by 50 per second.
        if (leader && (eng::math::Distance(leader->position(), p) < 30.0f || p.z > leader->position().z))
            bot->SetCurrentSpeed(v);
        bot->ChangeState(FollowerBot::State::RANDOM_MOVE);
        return;
    }
    if (bot->Doc().IsInJumpingZone) {
        ApplyJumperZoneRule(*bot, crowd ? crowd->JumpPower() * 0.5f : 0.0f);
        return;
    }
    Vector3 d = m_GoToDirection;
    if (bot->Doc().JumpOnDestack) {
        eng::Transform* target = bot->TargetTransform();
        if (target) d = target->position() - bot->transform().position();
    }
    const float len = glm::length(d);
    // At the goal the bot does not move at all this frame, not even falling.
    if (len > 0.1f) bot->MoveCharacter(d / len, v, 1.0f, false);
}

void FollowerBotStackDown::OnStateExit() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    if (auto* cc = bot->CharacterController()) cc->SetRadius(5.0f);
    if (auto* anim = bot->Animator()) {
        anim->ResetTrigger("JumpUp");
        anim->SetTrigger("ResetMove");
    }
    // FollowerBot::Update stacks a RANDOM_MOVE follower when the crowd wants a tower and this flag
    // is set, so leaving it set could send the bot straight back up on landing.
    bot->Doc().CanStackUp = false;
    bot->EnableCanStackUpAfter(0.3f);
}
