/*
 * Forwards the shared settings to the object the registered accessor returns, and falls back to
 * the persistent store, or to level 0, when there is none. The accessor is called afresh on each
 * access and its result is not kept, so a manager that appears or goes away later is noticed at
 * the next call.
 */
#include "GameSettingsSource.h"

#include "Constants.h"
#include "platform/store/PlayerPrefs.h"

namespace Velta::Tech {
namespace {
GameSettingsSource::Accessor g_Accessor = nullptr;
}

void GameSettingsSource::Set(Accessor accessor) { g_Accessor = accessor; }
GameSettingsSource::Accessor GameSettingsSource::accessor() { return g_Accessor; }
IGameSettings* GameSettingsSource::Get() { return g_Accessor ? g_Accessor() : nullptr; }

int32_t GameSettingsSource::CurrentLevelNumber() {
    IGameSettings* s = Get();
    // 0 stands apart from real levels, whose stored numbers count from 1.
    return s ? s->CurrentLevelNumber() : 0;
}

bool GameSettingsSource::CanPlaySound() {
    if (IGameSettings* s = Get()) return s->CanPlaySound();
    // Only a stored 1 means on; a missing key takes the default 1, so sound starts switched on.
    return eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CAN_PLAY_SOUND, 1) == 1;
}

bool GameSettingsSource::CanPlayHaptik() {
    if (IGameSettings* s = Get()) return s->CanPlayHaptik();
    return eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CAN_PLAY_HAPTIC, 1) == 1;
}

void GameSettingsSource::SetCanPlaySound(bool value) {
    if (IGameSettings* s = Get()) {
        s->SetCanPlaySound(value);
        // Storing is left to the source here; VeltaGameManager writes and saves the same key
        // itself.
        return;
    }
    eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CAN_PLAY_SOUND, value ? 1 : 0);
    eng::PlayerPrefs::Save();
}

void GameSettingsSource::SetCanPlayHaptik(bool value) {
    if (IGameSettings* s = Get()) {
        s->SetCanPlayHaptik(value);
        return;
    }
    eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CAN_PLAY_HAPTIC, value ? 1 : 0);
    eng::PlayerPrefs::Save();
}

}  // namespace Velta::Tech
