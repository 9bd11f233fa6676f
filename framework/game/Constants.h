#pragma once
// Keys of the saved settings in the persistent store. Each value equals its
// name, letter for letter; saved games depend on the exact texts, including
// "KEY_CURRENT_LEVEL_NULBER".
#include <string_view>

namespace Velta::Settings {

struct Constants {
    static constexpr std::string_view KEY_CAN_PLAY_HAPTIC = "KEY_CAN_PLAY_HAPTIC";              // 1 on, 0 off; default 1
    static constexpr std::string_view KEY_CAN_PLAY_SOUND = "KEY_CAN_PLAY_SOUND";                // 1 on, 0 off; default 1
    static constexpr std::string_view KEY_CURRENT_LEVEL_NULBER = "KEY_CURRENT_LEVEL_NULBER";    // from 1; default 1
    static constexpr std::string_view KEY_PALETTE_INDEX = "KEY_PALETTE_INDEX";                  // default 0
    static constexpr std::string_view KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER = "KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER";  // default 1
    static constexpr std::string_view KEY_COIN_COUNT = "KEY_COIN_COUNT";                        // default 0
};

}  // namespace Velta::Settings
