#pragma once
// Identifiers of the particle effects that gameplay plays by name
// (ParticleManager) and that palettes give templates for.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/core/Fields.h"

enum class Particles : int32_t {
    BombExplosion = 0,
    Confetti = 1,
    HydrantPickup = 2,
    BikeDissapear = 3,
    BotHitBarrier = 4,
    BotHitWater = 5,
    BotLandedOnGround = 6,
    BotLandedOnStack = 7,
    BotSpawnParticle = 8,
    CoinCollection = 9,
};

inline std::span<const eng::EnumEntry> EnumEntries(Particles) {
    static constexpr eng::EnumEntry kEntries[] = {
        {"BombExplosion", 0},     {"Confetti", 1},         {"HydrantPickup", 2},     {"BikeDissapear", 3},
        {"BotHitBarrier", 4},     {"BotHitWater", 5},      {"BotLandedOnGround", 6}, {"BotLandedOnStack", 7},
        {"BotSpawnParticle", 8},  {"CoinCollection", 9},
    };
    return kEntries;
}

// The member's name; "" outside the enumeration.
inline std::string_view ParticlesName(Particles p) {
    for (const eng::EnumEntry& e : EnumEntries(p))
        if (e.value == static_cast<int32_t>(p)) return e.name;
    return {};
}
