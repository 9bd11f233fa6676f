/*
 * Numbers the sounds and pairs each number with its name, for field handling and for log messages.
 */
#pragma once
// Identifiers of the one-shot sounds that gameplay plays by name (SoundManager).
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/core/Fields.h"

enum class Sounds : int32_t {
    CarSound = 0,
    BikeSound = 1,
    DroneSound = 2,
    PickupSound = 3,
    BotBlast = 4,
    BotPlacedInStack = 5,
    BotHitJewel = 6,
    BotHitBotCollectible = 7,
    BotLandedFromStack = 8,
};

// The unnamed parameter only selects this overload by type; its value is not read.
inline std::span<const eng::EnumEntry> EnumEntries(Sounds) {
    // Static storage keeps the returned span valid after the call. A new member of Sounds needs a
    // row here too, or SoundsName finds no name for it.
    static constexpr eng::EnumEntry kEntries[] = {
        {"CarSound", 0},         {"BikeSound", 1},   {"DroneSound", 2},           {"PickupSound", 3},
        {"BotBlast", 4},         {"BotPlacedInStack", 5}, {"BotHitJewel", 6}, {"BotHitBotCollectible", 7},
        {"BotLandedFromStack", 8},
    };
    return kEntries;
}

inline std::string_view SoundsName(Sounds s) {
    for (const eng::EnumEntry& e : EnumEntries(s))
        if (e.value == static_cast<int32_t>(s)) return e.name;
    // Reached when no row matches, as for the value 9.
    return {};
}
