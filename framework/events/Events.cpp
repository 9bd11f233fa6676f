/*
 * Serves event names and the enumeration's entry list from one constant table.
 */
#include "Events.h"

namespace Velta::Settings {
namespace {
constexpr eng::EnumEntry kEvents[] = {
    {"OnBombExploded", 0},       {"OnBotDead", 1},          {"OnPlayerFlyingStart", 2},
    {"OnPlayerFlyingEnd", 3},    {"OnInteractablePicked", 4}, {"OnGameOver", 5},
};
}  // namespace

std::string_view EventName(Events e) {
    // Matches by value, not by position, so the table's order does not matter.
    for (const eng::EnumEntry& entry : kEvents)
        if (entry.value == static_cast<int32_t>(e)) return entry.name;
    return {};
}

std::span<const eng::EnumEntry> EnumEntries(Events) { return kEvents; }

}  // namespace Velta::Settings
