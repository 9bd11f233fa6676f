#pragma once
// The generic game manager every mode's manager derives from
// (class SGameController : public VeltaGameManager<SGameController>). One per
// application (SingletonInstance): it owns the saved progress and switches,
// runs the common part of every scene load, completes levels and plays haptics.
//
//   Awake          singleton registration, then (also in a copy about to be
//                  destroyed) loads the haptics and sound switches and the coins.
//   OnEnable       subscribes OnSceneLoaded to the engine's scene-loaded
//                  notification; OnDisable unsubscribes.
//   Start          target frame rate = the screen's refresh rate.
//   OnSceneLoaded  PaletteManager::Init (it still sees the level number held
//                  before this load), level number from the store, the
//                  level-start event "Level-<n>", then HandleSceneLoad.
//
// Every write of a setting is followed by a save of the store. The coin count
// is stored only when a level completes.
#include <cstdint>
#include <limits>
#include <string>

#include "Constants.h"
#include "GameSettingsSource.h"
#include "StatsPublisher.h"
#include "framework/palettes/PaletteManager.h"
#include "framework/singletons/SingletonInstance.h"
#include "platform/core/Delegate.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Haptics.h"
#include "platform/store/PlayerPrefs.h"

namespace Velta::Tech {

// One more, held at the largest count a save can hold: a stored level or coin
// count at the top of its range stays there instead of wrapping below zero.
constexpr int32_t OneMore(int32_t n) { return n < std::numeric_limits<int32_t>::max() ? n + 1 : n; }

namespace detail {
int32_t ResolveLevelNumber(int32_t currentLevelNumber, int32_t maxLevelNumber, int32_t levelToLoopAfterMax);
void ReportMissingPaletteManager(const std::string& sceneName);
}  // namespace detail

template <class T>
class VeltaGameManager : public SingletonInstance<T>, public IGameSettings {
public:
    using OnCoinUpdateDelegate = eng::Delegate<void(int32_t coin)>;
    // Called with the new count whenever CoinCount is set.
    OnCoinUpdateDelegate OnCoinUpdate;

    int32_t CurrentLevelNumber() const override { return m_CurrentLevelNumber; }
    void SetCurrentLevelNumber(int32_t value) {
        m_CurrentLevelNumber = value;
        eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, value);
        eng::PlayerPrefs::Save();
    }
    bool CanPlaySound() const override { return m_CanPlaySound; }
    void SetCanPlaySound(bool value) override {
        eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CAN_PLAY_SOUND, value ? 1 : 0);
        eng::PlayerPrefs::Save();
        m_CanPlaySound = value;
    }
    bool CanPlayHaptik() const override { return m_CanPlayHaptik; }
    void SetCanPlayHaptik(bool value) override {
        eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CAN_PLAY_HAPTIC, value ? 1 : 0);
        eng::PlayerPrefs::Save();
        m_CanPlayHaptik = value;
    }
    int32_t CoinCount() const { return m_CointCount; }
    // Sets the count and tells OnCoinUpdate; the store is written by LevelComplete.
    void SetCoinCount(int32_t value) {
        m_CointCount = value;
        OnCoinUpdate.Invoke(value);
    }

    // One haptic of `type` when haptics are on and the device supports them.
    void PlayHaptic(eng::HapticTypes type) {
        if (m_CanPlayHaptik && eng::Haptics::IsSupported()) eng::Haptics::Play(type);
    }

    // Success: "Level-<n>" complete, and the level moves on by one (stored).
    // Failure: "Level-<n>" fail, the level stays. Both store the coin count.
    // The progress is saved first, the level and the coins in one write, and
    // only then reported: a game killed in between (the system ending it, a
    // flat battery) keeps the level it won with its coins, at worst without
    // the report of it, never a report of a level the player must play again.
    void LevelComplete(bool success) {
        using Velta::Settings::Constants;
        const int32_t level = CurrentLevelNumber();
        if (success) {
            m_CurrentLevelNumber = OneMore(level);
            eng::PlayerPrefs::SetInt(Constants::KEY_CURRENT_LEVEL_NULBER, m_CurrentLevelNumber);
        }
        eng::PlayerPrefs::SetInt(Constants::KEY_COIN_COUNT, m_CointCount);
        eng::PlayerPrefs::Save();
        if (success)
            StatsPublisher::LevelSuccess(level, "Level");
        else
            StatsPublisher::LevelFail(level, "Level");
    }

    // Maps an ever-growing level number onto levels 1..maxLevelNumber, looping
    // back to levelToLoopAfterMax after the last: with 10 levels looping from 2,
    // 10 -> 10, 11 -> 2, 19 -> 10, 20 -> 2. A loop-from level outside
    // 1..maxLevelNumber is logged and clamped into that range (it would loop
    // forever or give levels below 1); a current level below 1 is logged and
    // read as 1; no levels at all gives 1.
    static int32_t GetResolvedLevelNumber(int32_t currentLevelNumber, int32_t maxLevelNumber, int32_t levelToLoopAfterMax) {
        return detail::ResolveLevelNumber(currentLevelNumber, maxLevelNumber, levelToLoopAfterMax);
    }

    // The mode's own work at the end of each scene load.
    virtual void HandleSceneLoad() = 0;

    void Start() override { eng::Time::SetTargetFrameRate(eng::Time::screenRefreshRate()); }

    void OnSceneLoaded(eng::Scene& scene, eng::LoadSceneMode) {
        // A copy brought by a reloaded scene is enabled (and so subscribed) until
        // its destruction at the end of the frame; only the registered manager
        // may run the load, or the level would be built and reported twice.
        if (!this->IsRegisteredInstance()) return;
        if (PaletteManager* palettes = PaletteManager::Instance())
            palettes->Init();
        else
            detail::ReportMissingPaletteManager(scene.name());
        m_CurrentLevelNumber = eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, 1);
        StatsPublisher::LevelStart(m_CurrentLevelNumber, "Level");
        HandleSceneLoad();
    }

protected:
    void Awake() override {
        SingletonInstance<T>::Awake();
        using Velta::Settings::Constants;
        m_CanPlayHaptik = eng::PlayerPrefs::GetInt(Constants::KEY_CAN_PLAY_HAPTIC, 1) == 1;
        m_CanPlaySound = eng::PlayerPrefs::GetInt(Constants::KEY_CAN_PLAY_SOUND, 1) == 1;
        m_CointCount = eng::PlayerPrefs::GetInt(Constants::KEY_COIN_COUNT, 0);
    }
    void OnEnable() override {
        this->gameObject().engine().sceneLoaded += eng::Bind<&VeltaGameManager::OnSceneLoaded>(this);
    }
    void OnDisable() override {
        this->gameObject().engine().sceneLoaded -= eng::Bind<&VeltaGameManager::OnSceneLoaded>(this);
    }

private:
    bool m_CanPlaySound = false;
    bool m_CanPlayHaptik = false;
    int32_t m_CurrentLevelNumber = 0;
    int32_t m_CointCount = 0;
};

}  // namespace Velta::Tech
