#include "modes/crowd/CrowdEffects.h"

#include "modes/crowd/SGameController.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform//services/Haptics.h"

namespace crowd_effects {

void Particle(ParticleId, const eng::Vector3&) {}

void Audio(SoundId) {}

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
