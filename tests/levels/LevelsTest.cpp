// The shipped content under assets/: it validates clean, the splash scene
// leads to the crowd scene, every level builds and runs without a fault, the
// track pieces carry floors where their splines run (and none over water),
// the props carry the trigger volumes and tags the bots react to, and the
// level list rises in difficulty within the time a level should take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/GameSetup.h"
#include "framework/game/Constants.h"
#include "modes/crowd/CrowdController.h"
#include "modes/crowd/LevelController.h"
#include "modes/crowd/LevelObject.h"
#include "modes/crowd/SGameController.h"
#include "modes/crowd/TestMarker.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/camera/CameraBrain.h"
#include "platform/content/AssetStore.h"
#include "platform/content/Content.h"
#include "platform/content/Resources.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/Random.h"
#include "platform/input/Touch.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Physics.h"
#include "platform/spline/SplineComputer.h"
#include "platform/spline/SplineFollower.h"
#include "platform/store/PlayerPrefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "presentation/SoundManager.h"
#include "ShippedEngine.h"

namespace {

namespace fs = std::filesystem;
using eng::Vector3;

using levels_test::kAssets;
using levels_test::kLevelCount;
constexpr float kDt = 1.0f / 60.0f;
// The bots' cruising speed in the bot template; the marker paces the leader,
// so a level takes about its track length over this.
constexpr float kBotSpeed = 40.0f;

// Errors and warnings. A start from the splash scene gives none: the SDK
// start-up behaviour has started the analytics service before the crowd scene
// loads and publishes its level start. A start straight in the crowd scene
// publishes before that behaviour's first frame, which the service warns of.
std::string Errors(const eng::LogCapture& log, bool startedInCrowdScene = false) {
    std::string out;
    for (const eng::LogEntry& e : log.Entries()) {
        if (e.level != eng::LogLevel::Error && e.level != eng::LogLevel::Warning) continue;
        if (startedInCrowdScene && e.level == eng::LogLevel::Warning &&
            e.text.find("before Analytics::Initialize") != std::string::npos)
            continue;
        out += e.text + "\n";
    }
    return out;
}

// The shipped engine, started as a player starts the game.
class ShippedContent : public levels_test::ShippedEngine {
protected:
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) engine->Step(kDt);
    }

    // Starts the game at the splash scene with `level` saved as the current
    // level and runs until the crowd scene is up.
    void BootAtLevel(int level) {
        eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, level);
        MakeEngine();
        ASSERT_TRUE(engine->LoadSceneNow(0));
        ASSERT_EQ(engine->activeScene().name(), "Splash");
        for (int i = 0; i < 120 && engine->activeScene().name() != "Crowd"; ++i) engine->Step(kDt);
        ASSERT_EQ(engine->activeScene().name(), "Crowd") << "the splash screen never led on";
        Run(1);
    }

    // A tap on a shown UI object: press and lift over the middle of its rectangle.
    void Tap(const char* name) {
        eng::Object* o = engine->Find(name);
        ASSERT_NE(o, nullptr) << name << " is not shown";
        const eng::Vector2 at = o->GetComponent<eng::RectTransform>()->ScreenRect().center();
        eng::Touch::Get().Press(0, at);
        engine->Step(kDt);
        eng::Touch::Get().Release(0, at);
        Run(2);
    }

    static SGameController& Game() {
        SGameController* gm = SGameController::Existing();
        EXPECT_NE(gm, nullptr);
        return *gm;
    }

    eng::LogCapture log;
};

TEST_F(ShippedContent, EveryFileValidatesWithoutFaults) {
    const eng::content::ValidationReport report = eng::content::Validate({}, kAssets);
    EXPECT_TRUE(report.faults.empty()) << eng::content::FormatReport(report);
    EXPECT_GT(report.filesChecked, 40u);
}

TEST_F(ShippedContent, BuildListPutsTheSplashFirstAndTheCrowdSceneSecond) {
    MakeEngine();
    ASSERT_GE(engine->BuildList().size(), 2u);
    EXPECT_EQ(engine->BuildList()[0].name, "Splash");
    EXPECT_EQ(engine->BuildList()[1].name, "Crowd");
}

TEST_F(ShippedContent, OneOfEachManagerIsKeptAndPlayLoopsBackIntoTheLevelList) {
    BootAtLevel(1);
    SGameController& gm = Game();
    EXPECT_EQ(gm.LevelCount(), kLevelCount) << "levels were added or taken out: set kLevelCount";
    EXPECT_NE(gm.CrowdController(), nullptr);
    EXPECT_NE(gm.LevelController(), nullptr);
    // One of each manager: the splash's sound manager and the crowd scene's
    // game manager were kept, and the crowd scene's copies removed themselves.
    std::vector<SGameController*> managers;
    engine->FindObjectsOfType(managers);
    EXPECT_EQ(managers.size(), 1u);
    std::vector<SoundManager*> sounds;
    engine->FindObjectsOfType(sounds);
    EXPECT_EQ(sounds.size(), 1u);
    EXPECT_TRUE(Errors(log).empty()) << Errors(log);
}

TEST_F(ShippedContent, StartingStraightInTheCrowdSceneBuildsTheSavedLevelAndPlayLoopsPastTheLast) {
    // Past the last level play goes on from level 3 of the list.
    const std::pair<int, const char*> cases[] = {
        {4, "levels/Level04"}, {12, "levels/Level12"}, {13, "levels/Level03"},
        {22, "levels/Level12"}, {23, "levels/Level03"}, {1000, "levels/Level10"},
    };
    for (const auto& [stored, expected] : cases) {
        eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, stored);
        MakeEngine();
        ASSERT_TRUE(engine->LoadSceneNow(1));
        Run(2);
        SGameController& gm = Game();
        EXPECT_EQ(gm.CurrentLevelName(), expected) << "saved level " << stored;
        EXPECT_FALSE(gm.Splines().empty());
        engine.reset();
    }
    EXPECT_TRUE(Errors(log, true).empty()) << Errors(log, true);
}

TEST_F(ShippedContent, HudButtonsWorkByTouch) {
    using Velta::Settings::Constants;
    BootAtLevel(2);
    SGameController& gm = Game();
    auto tap = [&](const char* name) { Tap(name); };
    auto shown = [&](const char* path) {
        eng::Transform* t = engine->Find("ESSENTIALS")->transform().Find(path);
        return t && t->gameObject().activeInHierarchy();
    };

    EXPECT_FALSE(shown("Canvas/Settings/SoundSwitch"));
    tap("SettingsButton");
    ASSERT_TRUE(shown("Canvas/Settings/SoundSwitch"));
    EXPECT_TRUE(shown("Canvas/Settings/SoundSwitch/On"));
    tap("SoundSwitch");
    EXPECT_FALSE(gm.CanPlaySound());
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CAN_PLAY_SOUND, 1), 0);
    EXPECT_TRUE(shown("Canvas/Settings/SoundSwitch/Off"));
    EXPECT_FALSE(shown("Canvas/Settings/SoundSwitch/On"));
    tap("HapticsSwitch");
    EXPECT_FALSE(gm.CanPlayHaptik());
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CAN_PLAY_HAPTIC, 1), 0);
    EXPECT_TRUE(shown("Canvas/Settings/HapticsSwitch/Off"));
    // The settings presses never reached the crowd.
    EXPECT_EQ(gm.CrowdController()->MaxTowerCount(), 0);

    tap("SettingsButton");
    EXPECT_FALSE(shown("Canvas/Settings/SoundSwitch"));
    const float z = gm.CrowdController()->LeaderPosition()->z;
    tap("TapToStart");
    EXPECT_FALSE(shown("Canvas/TapToStart"));
    Run(120);
    EXPECT_GT(gm.CrowdController()->LeaderPosition()->z, z + 50);
    EXPECT_TRUE(Errors(log).empty()) << Errors(log);
}

TEST_F(ShippedContent, SoundClipsAreReadableWavFiles) {
    MakeEngine();
    std::set<std::string> seen;
    for (const char* name : {"BotBlast", "BotPlacedInStack", "BotHitJewel", "BotHitBotCollectible",
                                    "BotLandedFromStack"}) {
        std::string error;
        auto clip = std::dynamic_pointer_cast<eng::AudioClip>(eng::content::AssetCache::Shared().Load(
            std::string("sounds/") + name, eng::AudioClip::StaticAssetType(), error));
        ASSERT_TRUE(clip) << name << ": " << error;
        EXPECT_GT(clip->length(), 0.05f) << name;
        EXPECT_LT(clip->length(), 1.0f) << name;
        // Distinct sounds for distinct identifiers.
        const std::string print = std::to_string(clip->samples()) + ":" + std::to_string(clip->data()[clip->samples() / 2]);
        EXPECT_TRUE(seen.insert(print).second) << "two identifiers share one sound: " << name;
    }
    EXPECT_TRUE(Errors(log).empty()) << Errors(log);
}

// ---------------------------------------------------------------- every level

struct LevelFacts {
    int obstacles = 0;  // walls with an opening, bars, bridges and gaps
    float trackLength = 0;
};

class EachLevel : public ShippedContent, public ::testing::WithParamInterface<int> {};

TEST_P(EachLevel, BuildsStandsStillWithoutInputThenRunsWithoutFaults) {
    const int level = GetParam();
    BootAtLevel(level);
    SGameController& gm = Game();
    char expected[32];
    std::snprintf(expected, sizeof expected, "levels/Level%02d", level);
    EXPECT_EQ(gm.CurrentLevelName(), expected);
    ASSERT_NE(gm.CurrentLevelObject(), nullptr);
    EXPECT_EQ(gm.Splines().size(), gm.CurrentLevelObject()->platformConfigs.size());

    float length = 0;
    for (const auto& s : gm.Splines()) {
        ASSERT_TRUE(s.Get());
        length += s->CalculateLength();
    }
    // A person finishes a level in 30 to 90 seconds.
    EXPECT_GE(length / kBotSpeed, 30.0f) << length;
    EXPECT_LE(length / kBotSpeed, 90.0f) << length;
    ASSERT_NE(engine->FindWithTag("FinishLine"), nullptr);

    CrowdController* crowd = gm.CrowdController();
    ASSERT_NE(crowd, nullptr);
    const bool spawns = gm.CurrentLevelObject()->canSpawnMultipleBots;
    EXPECT_EQ(crowd->AliveBotCount(), spawns ? 11 : 1);
    const Vector3 start = *crowd->LeaderPosition();

    // Nobody taps: the crowd waits at the start.
    Run(300);
    ASSERT_TRUE(crowd->LeaderPosition());
    EXPECT_LT(std::fabs(crowd->LeaderPosition()->z - start.z), 2.0f);

    // Tapped to start and left alone, the crowd runs down the track.
    gm.LevelController()->HandleGameStart();
    Run(600);
    ASSERT_TRUE(crowd->LeaderPosition()) << "every bot was lost in ten seconds without input";
    if (level == 1) {
        // The first bot at the hint freezes the game and shows it.
        EXPECT_EQ(engine->time().timeScale, 0.0f);
        eng::Object* hint = engine->Find("HoldToStack");
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->activeInHierarchy());
        EXPECT_GT(crowd->LeaderPosition()->z, 250.0f);
    } else {
        EXPECT_EQ(engine->time().timeScale, 1.0f);
        EXPECT_GT(crowd->LeaderPosition()->z - start.z, 250.0f);
    }
    EXPECT_TRUE(Errors(log).empty()) << Errors(log);
}

// The track is one road: each piece starts where the one before it ended
// (moved only by its own offset in the level) and heads the way that one
// left off, so neither a runner nor the camera meets a step or a kink at a
// joint.
TEST_P(EachLevel, PiecesJoinEndToStartWithoutAStepOrAKink) {
    const int level = GetParam();
    BootAtLevel(level);
    SGameController& gm = Game();
    ASSERT_NE(gm.CurrentLevelObject(), nullptr);
    const auto& configs = gm.CurrentLevelObject()->platformConfigs;
    const auto& splines = gm.Splines();
    ASSERT_EQ(splines.size(), configs.size());
    for (size_t i = 1; i < splines.size(); ++i) {
        ASSERT_TRUE(splines[i - 1].Get() && splines[i].Get());
        const eng::spline::SplineSample end = splines[i - 1]->Evaluate(1.0);
        const eng::spline::SplineSample start = splines[i]->Evaluate(0.0);
        const Vector3 offset = configs[i].positionOffset;
        EXPECT_NEAR(start.position.x, end.position.x + offset.x, 0.05f) << "level " << level << ", piece " << i;
        EXPECT_NEAR(start.position.z, end.position.z + offset.z, 0.05f) << "level " << level << ", piece " << i;
        const float turn = glm::degrees(std::acos(std::clamp(
            glm::dot(glm::normalize(Vector3(end.forward.x, 0, end.forward.z)),
                     glm::normalize(Vector3(start.forward.x, 0, start.forward.z))),
            -1.0f, 1.0f)));
        EXPECT_LT(turn, 0.05f) << "level " << level << ", piece " << i << " turns at its start";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, EachLevel, ::testing::Range(1, kLevelCount + 1),
                         [](const ::testing::TestParamInfo<int>& i) { return "Level" + std::to_string(i.param); });

// A player who holds from a little before each wall (steering the leader to
// its opening) and across each bridge, lets go before each bar, and otherwise
// keeps the finger up so the crowd spreads out and picks things up.
class Player {
public:
    explicit Player(eng::Engine& engine) : m_Engine(engine) {
        eng::Object* level = engine.Find("TestLevel");
        if (!level) return;
        for (eng::Transform* piece : level->transform().children()) {
            const eng::Vector3 at = piece->position();
            if (piece->gameObject().name() == "Narrow") m_Holds.push_back({at.z - 70, at.z + 175, at.x});
            for (eng::Transform* prop : piece->children()) {
                const eng::Vector3 p = prop->position();
                if (prop->gameObject().name() == "GapBarrier") m_Holds.push_back({p.z - 110, p.z + 15, p.x});
                if (prop->gameObject().name() == "OverheadBarrier") m_LetGo.push_back({p.z - 60, p.z + 20, 0});
            }
        }
    }

    size_t Obstacles() const { return m_Holds.size() + m_LetGo.size(); }

    // One frame of play, before the engine steps.
    void Play(CrowdController& crowd, TestMarker& marker) {
        const auto leader = crowd.LeaderPosition();
        if (!leader) return;
        const float z = leader->z;
        const Window* hold = nullptr;
        for (const Window& w : m_Holds)
            if (z >= w.from && z <= w.to) hold = &w;
        for (const Window& w : m_LetGo)
            if (z >= w.from && z <= w.to) hold = nullptr;
        // The first level's hint waits for a press.
        const bool frozen = m_Engine.time().timeScale == 0.0f;
        const bool want = hold != nullptr || frozen;
        eng::Touch& touch = eng::Touch::Get();
        if (want && !m_Down) {
            m_X = 360;
            touch.Press(0, {m_X, 640});
        } else if (!want && m_Down) {
            touch.Release(0, {m_X, 640});
        }
        m_Down = want;
        if (m_Down && hold && marker.Follower()) {
            // Each pixel of swipe moves the marker's sideways offset one unit.
            const float offset = marker.Follower()->motionOffset().x;
            const float centre = marker.transform().position().x - offset;
            const float step = std::clamp(hold->x - centre - offset, -3.0f, 3.0f);
            if (std::fabs(step) > 0.05f) {
                m_X += step;
                touch.Move(0, {m_X, 640});
            }
        }
    }

private:
    struct Window {
        float from, to, x;
    };
    eng::Engine& m_Engine;
    std::vector<Window> m_Holds, m_LetGo;
    bool m_Down = false;
    float m_X = 360;
};

TEST_P(EachLevel, IsWonByHoldingAtTheWallsAndLettingGoAtTheBarsWithinNinetySeconds) {
    const int level = GetParam();
    BootAtLevel(level);
    SGameController& gm = Game();
    CrowdController* crowd = gm.CrowdController();
    LevelController* flow = gm.LevelController();
    ASSERT_TRUE(crowd && flow && crowd->TestMarker());
    Player player(*engine);
    EXPECT_GT(player.Obstacles(), 0u);
    flow->HandleGameStart();
    const float started = engine->time().unscaledTime;
    int frames = 0;
    for (; frames < 150 * 60 && !flow->IsGameOverHandled(); ++frames) {
        player.Play(*crowd, *crowd->TestMarker());
        engine->Step(kDt);
    }
    ASSERT_TRUE(flow->IsGameOverHandled()) << "the level never ended";
    EXPECT_EQ(gm.CurrentLevelNumber(), level + 1) << "the level was lost";
    eng::Object* success = engine->Find("SuccessScreen");
    ASSERT_TRUE(success && success->activeInHierarchy());
    // The result shows the level reached and the coins from the frame it
    // appears in, which is drawn; the scene's call lists put the HUD and the
    // settings away.
    auto label = [&](const char* name) {
        eng::Transform* t = success->transform().Find(name);
        eng::Text* text = t ? t->gameObject().GetComponent<eng::Text>() : nullptr;
        return text ? text->text() : std::string("<none>");
    };
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(label("Level"), "LEVEL " + std::to_string(level + 1) + " REACHED") << "frame " << frame;
        EXPECT_EQ(label("Coins"), std::to_string(gm.CoinCount())) << "frame " << frame;
        Run(1);
    }
    EXPECT_EQ(engine->Find("HUD"), nullptr);
    EXPECT_EQ(engine->Find("SettingsButton"), nullptr);
    // Every level is played by stacking: the tower's sounds came from their files.
    std::set<std::string> clips;
    if (eng::RecordingMixer* mixer = eng::Audio::Find(*engine)->recorder())
        for (const eng::PlayRecord& p : mixer->Records()) clips.insert(p.clipName);
    for (const char* sound : {"BotPlacedInStack", "BotLandedFromStack"}) {
        bool played = false;
        for (const std::string& c : clips) played = played || c.find(sound) != std::string::npos;
        EXPECT_TRUE(played) << sound << " never played";
    }
    const float seconds = engine->time().unscaledTime - started;
    EXPECT_GE(seconds, 30.0f);
    EXPECT_LE(seconds, 90.0f);
    std::printf("level %d: won in %.1f s with %d bots alive\n", level, seconds, crowd->AliveBotCount());
    EXPECT_TRUE(Errors(log).empty()) << Errors(log);
}

TEST_F(ShippedContent, ACrowdSteeredIntoTheWaterIsLostAndTheLevelStays) {
    // A long swipe carries the marker, and each leader in turn, off the side
    // of the track: every bot ends in the water and the failure screen shows.
    BootAtLevel(3);
    SGameController& gm = Game();
    LevelController* flow = gm.LevelController();
    ASSERT_NE(flow, nullptr);
    flow->HandleGameStart();
    Run(120);
    eng::Touch& touch = eng::Touch::Get();
    float x = 360;
    touch.Press(0, {x, 640});
    for (int i = 0; i < 60; ++i) {
        x -= 5;
        touch.Move(0, {x, 640});
        engine->Step(kDt);
    }
    touch.Release(0, {x, 640});
    for (int i = 0; i < 90 * 60 && !flow->IsGameOverHandled(); ++i) engine->Step(kDt);
    ASSERT_TRUE(flow->IsGameOverHandled());
    EXPECT_EQ(gm.CurrentLevelNumber(), 3);
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, 0), 3);
    eng::Object* failure = engine->Find("FailureScreen");
    ASSERT_TRUE(failure && failure->activeInHierarchy());
    EXPECT_EQ(engine->Find("SuccessScreen"), nullptr);
    // It came on in the frame's late update, before its labels' first
    // frame, and that frame is drawn: they are filled already.
    auto label = [&](const char* name) {
        eng::Transform* t = failure->transform().Find(name);
        eng::Text* text = t ? t->gameObject().GetComponent<eng::Text>() : nullptr;
        return text ? text->text() : std::string("<none>");
    };
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(label("Level"), "LEVEL 3") << "frame " << frame;
        EXPECT_EQ(label("Coins"), std::to_string(gm.CoinCount())) << "frame " << frame;
        Run(1);
    }

    // Its button plays the same level again in a fresh scene.
    const int32_t builds = gm.BuildCount();
    Tap("NextButton");
    Run(2);
    EXPECT_EQ(gm.BuildCount(), builds + 1);
    EXPECT_EQ(gm.CurrentLevelName(), "levels/Level03");
    EXPECT_EQ(engine->Find("FailureScreen"), nullptr);
    EXPECT_NE(engine->Find("TapToStart"), nullptr);
    EXPECT_TRUE(Errors(log).empty()) << Errors(log);
}

// ---------------------------------------------------------------- difficulty

LevelFacts FactsOf(const LevelObject& level) {
    LevelFacts f;
    auto named = [](const std::shared_ptr<eng::Template>& t, const char* name) {
        return t && t->path().find(name) != std::string::npos;
    };
    for (const auto& p : level.platformConfigs) {
        if (named(p.platformObj, "Narrow") || named(p.platformObj, "Gap")) ++f.obstacles;
        for (const auto& prop : p.propConfigs)
            if (named(prop.propObj, "GapBarrier") || named(prop.propObj, "OverheadBarrier")) ++f.obstacles;
    }
    return f;
}

TEST_F(ShippedContent, LevelsGrowHarderAndOnlyTheFirstTeachesHolding) {
    MakeEngine();
    std::vector<LevelFacts> facts;
    for (int n = 1; n <= kLevelCount; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "levels/Level%02d", n);
        std::string error;
        auto level = std::dynamic_pointer_cast<LevelObject>(
            eng::content::AssetCache::Shared().Load(path, LevelObject::StaticAssetType(), error));
        ASSERT_TRUE(level) << error;
        facts.push_back(FactsOf(*level));
        bool hint = false;
        for (const auto& p : level->platformConfigs)
            for (const auto& prop : p.propConfigs)
                hint = hint || (prop.propObj && prop.propObj->path().find("OnboardingMarker") != std::string::npos);
        EXPECT_EQ(hint, n == 1) << path;
        ASSERT_FALSE(level->platformConfigs.empty());
        EXPECT_NE(level->platformConfigs.front().platformObj->path().find("Start"), std::string::npos) << path;
        EXPECT_NE(level->platformConfigs.back().platformObj->path().find("Finish"), std::string::npos) << path;
    }
    for (size_t i = 1; i < facts.size(); ++i)
        EXPECT_GE(facts[i].obstacles, facts[i - 1].obstacles) << "level " << i + 1 << " is easier than level " << i;
    EXPECT_GE(facts.back().obstacles, 3 * facts.front().obstacles);
}

// ---------------------------------------------------------------- track pieces

// A floor check across a piece: at `percent` along its spline, `across` to the
// side of it, there is (or is not) a floor at the spline's height.
struct FloorCase {
    const char* piece;
    double percent;
    float across;
    bool floor;
};

const FloorCase kFloorCases[] = {
    {"Straight", 0.5, 45, true},      {"Straight", 0.5, -45, true},   {"Start", 0.1, 40, true},
    {"CurveLeft", 0.5, 50, true},     {"CurveLeft", 0.5, -50, true},  {"CurveRight", 0.5, 50, true},
    {"Narrow", 0.5, 0, true},         {"Narrow", 0.5, 20, false},     {"Narrow", 0.5, -20, false},
    {"Narrow", 0.1, 40, true},        {"Gap", 0.56, 0, false},        {"Gap", 0.56, 40, false},
    {"Gap", 0.45, 40, true},          {"RampUp", 0.5, 40, true},      {"RampDown", 0.5, -40, true},
    {"Finish", 0.9, 45, true},        {"LongStraight", 0.5, -45, true},
};

// Where a piece has no floor along its spline (the water gap).
const std::map<std::string, std::pair<double, double>> kWater = {{"Gap", {150.0 / 300.0, 186.0 / 300.0}}};

class TrackPieces : public ShippedContent {
protected:
    eng::Object* Place(const std::string& piece) {
        MakeEngine();
        std::string error;
        auto t = std::dynamic_pointer_cast<eng::Template>(eng::content::AssetCache::Shared().Load(
            "templates/platforms/" + piece, eng::Template::StaticAssetType(), error));
        EXPECT_TRUE(t) << error;
        if (!t) return nullptr;
        eng::Object* o = eng::Instantiate(*t);
        Run(1);
        return o;
    }
    // Height of the floor under a point, or nothing.
    static std::optional<eng::RaycastHit> FloorUnder(const Vector3& p) {
        eng::RaycastHit hit;
        if (!eng::Physics::Raycast(p + Vector3(0, 40, 0), Vector3(0, -1, 0), hit, 80.0f,
                                   eng::Layers::DefaultRaycastLayers, eng::QueryTriggerInteraction::Ignore))
            return std::nullopt;
        return hit;
    }
};

TEST_F(TrackPieces, FloorsRunUnderEverySplineExceptOverTheWater) {
    for (const char* piece : {"Start", "Straight", "LongStraight", "CurveLeft", "CurveRight", "RampUp", "RampDown",
                              "Narrow", "Gap", "Finish"}) {
        eng::Object* o = Place(piece);
        ASSERT_NE(o, nullptr) << piece;
        auto* spline = o->GetComponent<eng::spline::SplineComputer>();
        ASSERT_NE(spline, nullptr) << piece;
        const auto water = kWater.count(piece) ? kWater.at(piece) : std::pair<double, double>{2, 2};
        for (int i = 0; i <= 100; ++i) {
            const double pc = i / 100.0;
            const Vector3 p = spline->EvaluatePosition(pc);
            const auto hit = FloorUnder(p);
            // The gap's edges are a sample's width from the floor's end.
            const bool overWater = pc > water.first && pc < water.second;
            const bool nearEdge = std::fabs(pc - water.first) <= 0.015 || std::fabs(pc - water.second) <= 0.015;
            if (nearEdge) continue;
            if (overWater) {
                EXPECT_FALSE(hit) << piece << " has a floor over the water at " << pc;
                continue;
            }
            ASSERT_TRUE(hit) << piece << " has no floor under its spline at " << pc;
            EXPECT_NEAR(hit->point.y, p.y, 0.6f) << piece << " at " << pc;
            eng::Collider* c = hit->collider();
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(c->gameObject().CompareTag("Platform")) << piece << " floor at " << pc << " is untagged";
        }
        EXPECT_TRUE(Errors(log).empty()) << piece << ": " << Errors(log);
        engine.reset();
    }
}

TEST_F(TrackPieces, FloorsAreAsWideAsTheCrowdExceptOnTheBridgeAndOverTheWater) {
    for (const FloorCase& c : kFloorCases) {
        eng::Object* o = Place(c.piece);
        ASSERT_NE(o, nullptr) << c.piece;
        auto* spline = o->GetComponent<eng::spline::SplineComputer>();
        ASSERT_NE(spline, nullptr);
        const eng::spline::SplineSample s = spline->Evaluate(c.percent);
        const Vector3 side = s.right * c.across;
        const Vector3 at = s.position + Vector3(side.x, 0, side.z);
        EXPECT_EQ(FloorUnder(at).has_value(), c.floor)
            << c.piece << " at " << c.percent << ", " << c.across << " across";
        engine.reset();
    }
}

// ---------------------------------------------------------------- props

// What a bot meets: the tag on an object of the prop and whether that
// object's collider is a trigger volume.
struct PropCase {
    const char* prop;
    const char* object;  // path below the root ("" for the root)
    const char* tag;
};

const PropCase kPropCases[] = {
    {"BotCollectible", "", "Collectible"},  {"BotCollectible", "NearField", "CollectibleNearField"},
    {"Coin", "", "Collectible"},            {"Coin", "NearField", "CollectibleNearField"},
    {"GapBarrier", "WallLeft", "Barrier"},  {"GapBarrier", "WallRight", "Barrier"},
    {"OverheadBarrier", "Bar", "Barrier"},  {"JumperZone", "", "Jumper"},
    {"FinishLine", "", "FinishLine"},       {"OnboardingMarker", "", "Untagged"},
};

TEST_F(ShippedContent, PropsCarryTheTriggerVolumesAndTagsTheBotsReactTo) {
    MakeEngine();
    for (const PropCase& c : kPropCases) {
        std::string error;
        auto t = std::dynamic_pointer_cast<eng::Template>(eng::content::AssetCache::Shared().Load(
            std::string("templates/props/") + c.prop, eng::Template::StaticAssetType(), error));
        ASSERT_TRUE(t) << error;
        eng::Object* root = eng::Instantiate(*t);
        ASSERT_NE(root, nullptr) << c.prop;
        eng::Object* o = root;
        if (*c.object) {
            eng::Transform* child = root->transform().Find(c.object);
            ASSERT_NE(child, nullptr) << c.prop << "/" << c.object;
            o = &child->gameObject();
        }
        EXPECT_EQ(o->tag(), c.tag) << c.prop << "/" << c.object;
        auto* collider = o->GetComponent<eng::Collider>();
        ASSERT_NE(collider, nullptr) << c.prop << "/" << c.object;
        EXPECT_TRUE(collider->isTrigger()) << c.prop << "/" << c.object;
    }
    // A wall's opening is wide enough for the leader and its tower (radius 5)
    // but not for the crowd's formation, which is 60 across.
    Run(1);
    eng::Object* wall = engine->Find("GapBarrier");
    ASSERT_NE(wall, nullptr);
    auto* left = wall->transform().Find("WallLeft")->gameObject().GetComponent<eng::BoxCollider>();
    auto* right = wall->transform().Find("WallRight")->gameObject().GetComponent<eng::BoxCollider>();
    const float opening = right->bounds().min.x - left->bounds().max.x;
    EXPECT_GT(opening, 20.0f);
    EXPECT_LT(opening, 40.0f);
    EXPECT_TRUE(Errors(log).empty()) << Errors(log);
}

}  // namespace
