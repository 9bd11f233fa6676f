#include "modes/crowd/CrowdEffects.h"

#include "modes/crowd/SGameController.h"
#include "platform/services/Haptics.h"
#include "presentation/ParticleManager.h"
#include "presentation/SoundManager.h"

namespace crowd_effects {

void Particle(ParticleId id, const eng::Vector3& position) {
    // The manager lives in the splash scene and is kept across loads; a scene
    // started on its own gets one made on first use (it plays nothing until
    // its effects are configured).
    if (ParticleManager* pm = ParticleManager::Instance()) pm->PlayParticle(id, position);
}

void Audio(SoundId id) {
    if (SoundManager* sm = SoundManager::Instance()) sm->PlayAudio(id, false);
}

void Haptic(HapticKind kind) {
    SGameController* gm = SGameController::Existing();
    if (!gm) return;
    switch (kind) {
        case HapticKind::Light: gm->PlayHaptic(eng::HapticTypes::LightImpact); break;
        case HapticKind::Medium: gm->PlayHaptic(eng::HapticTypes::MediumImpact); break;
        case HapticKind::Heavy: gm->PlayHaptic(eng::HapticTypes::HeavyImpact); break;
    }
}

}  // namespace crowd_effects
