/*
 * Switches the animator from running to the victory lap on entry. It defines no update, so nothing
 * here calls MoveCharacter any more.
 */
#include "modes/crowd/FollowerReachedFinish.h"

#include "modes/crowd/FollowerBot.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//animation/Animator.h"

void FollowerReachedFinish::OnStateEnter() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    if (auto* anim = bot->Animator()) {
        anim->SetFloat("Forward", 0.0f);
        anim->SetTrigger("IsVictoryLap");
    }
}
