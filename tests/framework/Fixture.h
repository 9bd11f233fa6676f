#pragma once
// One engine per test, a log capture, and every process-wide service (store,
// outbox, SDK clients, haptics, the settings source, the bus's name sink) put
// back to a fresh state, so tests do not see each other's traces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/FrameworkTypes.h"
#include "framework/events/EventManager.h"
#include "framework/game/GameSettingsSource.h"
#include "platform/core/Engine.h"
#include "platform/content/Content.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/services/Analytics.h"
#include "platform/services/AppEvents.h"
#include "platform/services/Haptics.h"
#include "platform/services/Outbox.h"
#include "platform/store/PlayerPrefs.h"

// The crowd mode's switches and level number as the shared parts read them,
// without a crowd-mode manager: tests set the fields directly.
class FakeSettings final : public Velta::Tech::IGameSettings {
public:
    int32_t level = 0;
    bool sound = true;
    bool haptic = true;
    int32_t CurrentLevelNumber() const override { return level; }
    bool CanPlaySound() const override { return sound; }
    void SetCanPlaySound(bool value) override { sound = value; }
    bool CanPlayHaptik() const override { return haptic; }
    void SetCanPlayHaptik(bool value) override { haptic = value; }

    // Installs `s` as the source every shared part asks.
    static void Install(FakeSettings* s) {
        current = s;
        Velta::Tech::GameSettingsSource::Set([]() -> Velta::Tech::IGameSettings* { return current; });
    }
    static inline FakeSettings* current = nullptr;
};

// A folder under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir() {
        static int counter = 0;
        m_Path = std::filesystem::temp_directory_path() /
                 ("stackrun-fw-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(m_Path);
        std::filesystem::create_directories(m_Path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    const std::filesystem::path& path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

class FrameworkTest : public ::testing::Test {
protected:
    FrameworkTest() {
        eng::Log::SetEcho(false);
        eng::PlayerPrefs::SetStore(nullptr);
        eng::Outbox::Close();
        eng::Analytics::ResetForTests();
        eng::AppEvents::ResetForTests();
        eng::Haptics::SetBackend(nullptr);
        Velta::Tech::GameSettingsSource::Set(nullptr);
        Velta::Tech::EventManager::SetEventNameSink(nullptr);
        // Palette managers load their settings asset when created: give them the
        // test content's.
        Velta::Tech::RegisterFrameworkTypes();
        eng::content::RegisterEngineTypes();
        eng::Resources::SetAssetsRoot(DataDir());
    }
    ~FrameworkTest() override {
        FakeSettings::current = nullptr;
        eng::Resources::ClearCache();
        eng::PlayerPrefs::SetStore(nullptr);
        Velta::Tech::GameSettingsSource::Set(nullptr);
        Velta::Tech::EventManager::SetEventNameSink(nullptr);
        eng::Haptics::SetBackend(nullptr);
        eng::AppEvents::ResetForTests();
    }

    // Scenes made by code: each name gets a builder, and the build list is the
    // names in order.
    void Scenes(std::vector<std::pair<std::string, std::function<void(eng::Scene&)>>> scenes) {
        std::vector<eng::SceneEntry> list;
        for (auto& [name, build] : scenes) {
            engine.RegisterSceneBuilder(name, std::move(build));
            list.push_back({name, ""});
        }
        engine.SetBuildList(std::move(list));
    }
    // A new root object in `scene` with one component of type T.
    template <class T>
    T* Add(eng::Scene& scene, const std::string& name) {
        return engine.CreateObjectIn(scene, name)->AddComponent<T>();
    }
    template <class T>
    T* Add(const std::string& name) {
        return engine.CreateObject(name)->AddComponent<T>();
    }
    void Frames(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) engine.Step(dt);
    }
    size_t Errors() const { return log.Count(eng::LogLevel::Error); }

    // The events sent this run as "service:name" (analytics, app-events).
    static std::vector<std::string> SentNames() {
        std::vector<std::string> out;
        for (const eng::OutboxEvent& e : eng::Outbox::SentThisRun()) out.push_back(e.service + ":" + e.name);
        return out;
    }
    // The framework's test content (scenes, palettes, settings).
    static std::filesystem::path DataDir() { return std::filesystem::path(STACKRUN_SOURCE_DIR) / "tests/framework/data"; }

    eng::Engine engine;
    eng::LogCapture log;
};
