#pragma once
// One engine per test, a log capture, and every process-wide service (store,
// outbox, SDK clients, haptics, the settings source, the bus's name sink) put
// back to a fresh state, so tests do not see each other's traces.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/events/EventManager.h"
#include "framework/game/GameSettingsSource.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/services/Analytics.h"
#include "platform/services/AppEvents.h"
#include "platform/services/Haptics.h"
#include "platform/services/Outbox.h"
#include "platform/store/PlayerPrefs.h"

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
    }
    ~FrameworkTest() override {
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

    eng::Engine engine;
    eng::LogCapture log;
};
