#pragma once
// The effects the crowd plays at its moments (a bot landing in the tower, a
// coin taken, ...): particles and sounds through the presentation managers,
// haptics through the game manager. Missing managers play nothing.
#include "platform/core/Math.h"
#include "presentation/Particles.h"
#include "presentation/Sounds.h"

namespace crowd_effects {

using ParticleId = ::Particles;
using SoundId = ::Sounds;
enum class HapticKind { Light, Medium, Heavy };

// At `position`, no rotation, no scale.
void Particle(ParticleId id, const eng::Vector3& position);
// Not looping.
void Audio(SoundId id);
void Haptic(HapticKind kind);

}  // namespace crowd_effects
