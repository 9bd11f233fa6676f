#pragma once
// The player's switches and level number as the shared parts of the game see
// them (the palette manager, the sound manager, the settings toggles). They
// belong to the crowd mode's game manager, which the framework does not know:
// the crowd mode registers an accessor at start-up,
//
//     Velta::Tech::GameSettingsSource::Set([]() -> Velta::Tech::IGameSettings* {
//         return SGameController::Instance();
//     });
//
// and every shared part asks GameSettingsSource::Get(). Until an accessor is
// registered (or when it returns null) the values are those of a game manager
// that has just been created: level 0 and the stored switches.
#include <cstdint>

namespace Velta::Tech {

class IGameSettings {
public:
    virtual int32_t CurrentLevelNumber() const = 0;
    virtual bool CanPlaySound() const = 0;
    virtual void SetCanPlaySound(bool value) = 0;
    virtual bool CanPlayHaptik() const = 0;
    virtual void SetCanPlayHaptik(bool value) = 0;

protected:
    ~IGameSettings() = default;
};

class GameSettingsSource {
public:
    using Accessor = IGameSettings* (*)();
    // Null removes the accessor.
    static void Set(Accessor accessor);
    static Accessor accessor();
    // The settings the accessor gives, or null.
    static IGameSettings* Get();

    // The values, with the fallbacks above when there is no source.
    static int32_t CurrentLevelNumber();
    static bool CanPlaySound();
    static bool CanPlayHaptik();
    // Flip a switch through the source; without one, store and save it as a
    // newly created manager would, so the player's choice is never lost.
    static void SetCanPlaySound(bool value);
    static void SetCanPlayHaptik(bool value);
};

}  // namespace Velta::Tech
