/*
 * Steers a running bot each frame: it picks a goal, a speed and a unit direction, then leaves the
 * moving to MoveCharacter. The goal is the claimed collectible if there is one, else the crowd's
 * marker position plus the bot's own offset. Inside a jumping zone ApplyJumperZoneRule takes over
 * the whole frame.
 */
#include "modes/crowd/FollowerBotRandomMove.h"

#include "modes/crowd/Collectible.h"
#include "modes/crowd/CrowdController.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/JumperZone.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//animation/Animator.h"
#include "platform/physics/CharacterController.h"

using eng::Vector3;

void FollowerBotRandomMove::OnStateEnter() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    if (auto* cc = bot->CharacterController()) cc->SetRadius(5.0f);
    if (auto* anim = bot->Animator()) {
        anim->SetTrigger("ResetMove");
        anim->SetFloat("Forward", 1.0f);
    }
    // At -1 the bot counts as outside the tower, so OnSomeBotDead neither makes it jump nor lets
    // its death bring others down.
    bot->Doc().StackedIndex = -1;
    bot->ShowGroundShadow(true);
}

void FollowerBotRandomMove::OnUpdate() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    CrowdController* crowd = bot->CrowdController();
    if (bot->Doc().IsInJumpingZone) {
        ApplyJumperZoneRule(*bot, crowd ? crowd->JumpPower() / 1.5f : 0.0f);
        return;
    }
    const float v = bot->DefaultRadomMoveSpeed();
    float s = v;
    const Vector3 p = bot->transform().position();
    eng::Transform* leader = bot->LeaderTransform();
    const Vector3 lp = leader ? leader->position() : p;
    const float dist = eng::math::Distance(lp, p);

    Collectible* target = bot->Doc().CollectibleTarget.Get();
    Vector3 d;
    if (target) {
        d = target->transform().position() - p;
        d.y = 0;
        s = v * 1.5f;
    } else {
        const Vector3 goal = crowd ? crowd->NormalizedTargetPosition() : p;
        d = (goal - p) + bot->LastRandomOffset();
    }
    // Catching up overrides the collectible's factor: with v at 40 that is 80 instead of 60.
    // Without a leader dist is 0.
    if (dist > 100.0f && p.z < lp.z) s = v * 2.0f;

    Vector3 dir(0);
    const float len = glm::length(d);
    if (len > 0.1f) {
        if (len < 10.0f && target) {
            // Dropped before Collect, so the code run by it already finds this bot without a
            // claim.
            bot->Doc().CollectibleTarget.Reset();
            target->Collect(bot);
            // Collecting may have ended this bot (a collectible's effect runs
            // arbitrary game code); stop if so.
            if (!SO) return;
        }
        dir = d / len;
    }
    // Called even with a zero dir, because gravity is applied in there.
    bot->MoveCharacter(dir, s, 1.0f, false);
}
