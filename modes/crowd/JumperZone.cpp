/*
 * Sets a bot's jump and push forces before raising the matching flags, then moves it with a zero
 * vector; without a crowd the push is 0.
 */
#include "modes/crowd/JumperZone.h"

#include "modes/crowd/CrowdController.h"
#include "modes/crowd/FollowerBot.h"

void ApplyJumperZoneRule(FollowerBot& bot, float jumpForce) {
    CrowdController* crowd = bot.CrowdController();
    bot.SetJumpForce(jumpForce);
    bot.SetPushForce(crowd ? crowd->ForwardPushOnLeaderDeath() : 0.0f);
    bot.SetShouldJump(true);
    bot.SetShouldPush(true);
    bot.MoveCharacter(eng::Vector3(0), bot.DefaultRadomMoveSpeed(), 1.0f, true);
}
