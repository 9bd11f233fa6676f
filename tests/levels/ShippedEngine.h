#pragma once
// What the tests of the shipped content start from: a headless engine with
// the services the game uses, the content under assets/ installed, a fresh
// in-memory settings store, and the caches emptied before and after so no
// test sees another's loaded assets.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/GameSetup.h"
#include "platform/audio/AudioMixer.h"
#include "platform/camera/CameraBrain.h"
#include "platform/content/AssetStore.h"
#include "platform/content/Content.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/input/Touch.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/physics/Physics.h"
#include "platform/store/PlayerPrefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/EventSystem.h"

namespace levels_test {

inline const std::filesystem::path kAssets = STACKRUN_ASSETS;
// The shipped level list's length. A level added to the list changes it, and
// the loop cases of LevelsTest.cpp (docs/levels.md, "Adding a level").
constexpr int kLevelCount = 12;

class ShippedEngine : public ::testing::Test {
protected:
    // The game's own list: content naming a type the game does not know fails here.
    static void SetUpTestSuite() { app::RegisterGameTypes(); }

    ShippedEngine() {
        eng::Log::SetEcho(false);
        eng::PlayerPrefs::SetStore(eng::PrefsStore::InMemory());
        eng::Resources::ClearCache();
        eng::content::AssetCache::Shared().Clear();
        eng::Random::InitState(1);
    }
    ~ShippedEngine() override {
        engine.reset();
        eng::Resources::ClearCache();
        eng::content::AssetCache::Shared().Clear();
    }

    // `assets`: another copy of the content (a test's changed one).
    void MakeEngine(const std::filesystem::path& assets = kAssets) {
        engine = std::make_unique<eng::Engine>();
        engine->screen().width = 720;
        engine->screen().height = 1280;
        eng::Touch::Install(*engine);
        eng::EventSystem::Install(*engine);
        eng::tween::Install(*engine);
        eng::Physics::Install(*engine);
        eng::Cameras::Install(*engine);
        eng::ParticleWorld::Install(*engine);
        eng::Audio::Install(*engine);
        ASSERT_TRUE(eng::content::Install(*engine, assets));
    }

    std::unique_ptr<eng::Engine> engine;
};

}  // namespace levels_test
