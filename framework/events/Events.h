#pragma once
// The event numbers of the bus. Each member's name is also the text key under
// which call lists (EventCallManager) hear the event, so the names below are
// part of the content format.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/core/Fields.h"

namespace Velta::Settings {

enum class Events : int32_t {
    OnBombExploded = 0,
    OnBotDead = 1,
    OnPlayerFlyingStart = 2,
    OnPlayerFlyingEnd = 3,
    OnInteractablePicked = 4,
    OnGameOver = 5,
};

// The member's name ("OnGameOver"); "" for a number outside the enumeration.
std::string_view EventName(Events e);
std::span<const eng::EnumEntry> EnumEntries(Events);

}  // namespace Velta::Settings
