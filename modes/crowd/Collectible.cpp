/*
 * Carries a pick-up through its states and hands each change to a virtual hook. Collect passes
 * from any uncollected state to HandleCollect, where a bot pick-up asks the crowd for a new runner
 * and a coin raises both the game controller's count and the crowd's tally. Both end by destroying
 * their own object.
 */
#include "modes/crowd/Collectible.h"

#include "modes/crowd/CrowdController.h"
#include "modes/crowd/CrowdEffects.h"
#include "modes/crowd/FollowerBot.h"
#include "modes/crowd/SGameController.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//core/Engine.h"
#include "platform/core/Object.h"

void Collectible::Target(FollowerBot* bot) {
    if (m_CurrentState != State::AVAILABLE) return;
    m_CurrentState = State::TARGETED;
    HandleTarget(bot);
}

void Collectible::Collect(FollowerBot* bot) {
    const std::lock_guard<std::recursive_mutex> guard(syncLock1);
    if (m_CurrentState == State::COLLECTED) return;
    // Set before the effect runs: the same thread can pass the recursive lock again, and a nested
    // Collect must find COLLECTED and return.
    m_CurrentState = State::COLLECTED;
    crowd_effects::Haptic(crowd_effects::HapticKind::Light);
    HandleCollect(bot);
}

void BotCollectible::Start() {
    if (SGameController* gm = SGameController::Existing()) m_CrowdController = gm->CrowdController();
}

void BotCollectible::HandleCollect(FollowerBot* bot) {
    CrowdController* crowd = m_CrowdController.Get();
    if (!crowd) {
        if (SGameController* gm = SGameController::Existing()) crowd = gm->CrowdController();
    }
    if (crowd) {
        if (FollowerBot* n = crowd->SwawnBot()) {
            // Copies a local position, so the new bot lands on the collector when both have the
            // same parent.
            if (bot) n->transform().SetLocalPosition(bot->transform().localPosition());
            // The divisor makes the newcomer slower: a default speed of 13 gives 10.
            n->StartMovingAfter(0.1f, n->DefaultRadomMoveSpeed() / 1.3f);
        }
    }
    crowd_effects::Particle(crowd_effects::ParticleId::BotSpawnParticle, transform().position());
    crowd_effects::Audio(crowd_effects::SoundId::BotHitBotCollectible);
    eng::Destroy(&gameObject());
}

void CoinCollectible::HandleCollect(FollowerBot*) {
    if (SGameController* gm = SGameController::Existing()) {
        gm->SetCoinCount(Velta::Tech::OneMore(gm->CoinCount()));
        if (CrowdController* crowd = gm->CrowdController()) crowd->NoteCoinCollected();
    }
    crowd_effects::Particle(crowd_effects::ParticleId::CoinCollection, transform().position());
    crowd_effects::Audio(crowd_effects::SoundId::BotHitJewel);
    eng::Destroy(&gameObject());
}
