#pragma once
// One engine per test with the code-built crowd level of CrowdScene.h, fresh
// process-wide services (store, haptics, analytics), a seeded random
// generator, the log captured, and helpers to press, release and run frames.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "framework/events/EventManager.h"
#include "framework/game/Constants.h"
#include "framework/game/GameSettingsSource.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/input/Touch.h"
#include "platform/services/Analytics.h"
#include "platform/services/AppEvents.h"
#include "platform/services/Haptics.h"
#include "platform/services/Outbox.h"
#include "platform/store/PlayerPrefs.h"
#include "tests/crowd/CrowdScene.h"

namespace crowd_test {

using crowd_scene::Options;
using eng::Vector3;
inline constexpr float kDt = 1.0f / 60.0f;

// Records every OnGameOver raised on the bus, in order.
class GameOverRecorder final : public eng::Behaviour {
    SR_COMPONENT(GameOverRecorder, eng::Behaviour)
public:
    std::vector<bool> results;
    void OnGameOver(const std::any& data) {
        if (const bool* b = std::any_cast<bool>(&data)) results.push_back(*b);
    }

protected:
    void OnEnable() override {
        Velta::Tech::EventManager::StartListening(Velta::Settings::Events::OnGameOver,
                                                  eng::Bind<&GameOverRecorder::OnGameOver>(this));
    }
    void OnDisable() override {
        Velta::Tech::EventManager::StopListening(Velta::Settings::Events::OnGameOver,
                                                 eng::Bind<&GameOverRecorder::OnGameOver>(this));
    }
};

class CrowdTest : public ::testing::Test {
protected:
    CrowdTest() {
        eng::Log::SetEcho(false);
        eng::PlayerPrefs::SetStore(eng::PrefsStore::InMemory());
        eng::Outbox::Close();
        eng::Analytics::ResetForTests();
        eng::AppEvents::ResetForTests();
        haptics = std::make_shared<eng::RecordingHaptics>();
        eng::Haptics::SetBackend(haptics);
        Velta::Tech::GameSettingsSource::Set(nullptr);
        eng::Analytics::Initialize();
        eng::AppEvents::Init(nullptr);
        eng::Random::InitState(1);
        crowd_scene::RegisterTypes();
    }
    ~CrowdTest() override {
        eng::Haptics::SetBackend(nullptr);
        Velta::Tech::GameSettingsSource::Set(nullptr);
        eng::PlayerPrefs::SetStore(nullptr);
    }

    // Loads the splash scene, then the crowd scene at `level` (stored first),
    // and runs one frame so every behaviour has started.
    void Load(const Options& o = {}, int32_t level = 2) {
        eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, level);
        crowd_scene::Install(engine, o, h);
        engine.LoadSceneNow(0);
        engine.Step(kDt);
        engine.LoadSceneNow(1);
        recorder = engine.CreateObject("GameOverRecorder")->AddComponent<GameOverRecorder>();
        engine.Step(kDt);
    }
    CrowdController& crowd() { return *h.crowd.Get(); }
    void Run(int frames, float dt = kDt) {
        for (int i = 0; i < frames; ++i) engine.Step(dt);
    }
    // Runs until `done` holds or `maxFrames` pass; whether it held.
    template <class F>
    bool RunUntil(F done, int maxFrames, float dt = kDt) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            engine.Step(dt);
        }
        return done();
    }
    void Press(eng::Vector2 at = {100, 100}) { eng::Touch::Get().Press(0, at); }
    void MoveFinger(eng::Vector2 to) { eng::Touch::Get().Move(0, to); }
    void Release(eng::Vector2 at = {100, 100}) { eng::Touch::Get().Release(0, at); }
    // Drops a bot into the water: it dies in its next update.
    static void Drown(FollowerBot& bot) { bot.transform().SetPosition(Vector3(bot.transform().position().x, -90, bot.transform().position().z)); }
    std::vector<FollowerBot*> LiveBots() {
        std::vector<FollowerBot*> out;
        for (const auto& b : crowd().Bots())
            if (FollowerBot* p = b.Get()) out.push_back(p);
        return out;
    }
    // Everything logged, one entry a line (for failure messages).
    std::string LogText() const {
        std::string out;
        for (const eng::LogEntry& e : log.Entries()) out += e.text + "\n";
        return out;
    }
    // Errors logged, leaving out the palette manager's (the code-built scenes
    // carry no palettes).
    size_t Errors() const {
        size_t n = 0;
        for (const eng::LogEntry& e : log.Entries())
            n += e.level == eng::LogLevel::Error && e.text.find("PaletteManager") == std::string::npos;
        return n;
    }
    size_t Count(eng::HapticTypes t) const {
        size_t n = 0;
        for (auto p : haptics->played) n += p == t;
        return n;
    }

    eng::Engine engine;
    eng::LogCapture log;
    crowd_scene::Handles h;
    std::shared_ptr<eng::RecordingHaptics> haptics;
    eng::Ref<GameOverRecorder> recorder;
};

}  // namespace crowd_test
