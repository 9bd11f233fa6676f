#include "modes/crowd/FollowerBotDead.h"

#include "modes/crowd/CrowdController.h"
#include "modes/crowd/CrowdEffects.h"
#include "modes/crowd/FollowerBot.h"
#include "platform/core/Object.h"

void FollowerBotDead::OnStateEnter() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    const eng::Vector3 p = bot->transform().position();
    if (bot->Doc().DeathReason == FollowerBot::DeathReason::HitWithBarrier) {
        // Keeps its slot: the crowd processes it as a tower member, so the bots
        // above it come down.
        crowd_effects::Audio(crowd_effects::SoundId::BotBlast);
        crowd_effects::Particle(crowd_effects::ParticleId::BotHitBarrier, p);
    } else {
        // Processed as a bot outside the tower: the bots above keep standing.
        crowd_effects::Particle(crowd_effects::ParticleId::BotHitWater, p);
        bot->Doc().StackedIndex = -1;
    }
    if (CrowdController* crowd = bot->CrowdController()) crowd->MarkBotDead(bot);
}

void FollowerBotDead::OnUpdate() {
    FollowerBot* bot = SO.Get();
    if (!bot) return;
    bot->MoveCharacter(eng::Vector3(0), bot->DefaultRadomMoveSpeed(), 3.0f, false);
    if (bot->transform().position().y < -100.0f) bot->DestroySelf(0);
}
