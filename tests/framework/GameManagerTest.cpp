// The generic game manager: saved progress under its exact keys, the
// scene-load flow and its order, level completion, haptics, the manager kept
// across reloads, and the level-number mapping.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Fixture.h"
#include "framework/game/Constants.h"
#include "framework/game/VeltaGameManager.h"
#include "framework/palettes/PaletteManager.h"

using Velta::Settings::Constants;
using Velta::Tech::PaletteManager;

namespace {

std::vector<std::string>* g_Trace = nullptr;
void Note(std::string s) {
    if (g_Trace) g_Trace->push_back(std::move(s));
}

// A mode's manager as the crowd mode makes one: it registers itself as the
// settings source and traces its creation and its scene-load hook.
class TestManager final : public Velta::Tech::VeltaGameManager<TestManager> {
    SR_COMPONENT(TestManager, eng::Behaviour)
public:
    void HandleSceneLoad() override {
        // What the hook sees: the refreshed level and the events sent before it.
        const auto& sent = eng::Outbox::SentThisRun();
        Note("HandleSceneLoad(level " + std::to_string(CurrentLevelNumber()) + ", after " +
             (sent.empty() ? std::string("nothing") : sent.back().name) + ")");
    }
    static TestManager* Existing() { return s_Registered.Get(); }

protected:
    void Awake() override {
        VeltaGameManager::Awake();
        Note(std::string("Awake(") + (IsRegisteredInstance() ? "registered" : "copy") + ", sound " +
             (CanPlaySound() ? "on" : "off") + ")");
        if (!IsRegisteredInstance()) return;
        s_Registered = this;
        Velta::Tech::GameSettingsSource::Set([]() -> Velta::Tech::IGameSettings* { return TestManager::Existing(); });
    }

private:
    static inline eng::Ref<TestManager> s_Registered;
};

// A coin label: hears the manager's coin count.
class CoinLabel final : public eng::Behaviour {
    SR_COMPONENT(CoinLabel, eng::Behaviour)
public:
    void OnCoin(int32_t coin) { Note(name() + ".coins " + std::to_string(coin)); }
};

using Trace = std::vector<std::string>;

class GameManagerTest : public FrameworkTest {
protected:
    GameManagerTest() { g_Trace = &trace; }
    ~GameManagerTest() override { g_Trace = nullptr; }

    // Two palettes changing every 2 levels, so the level the palette step saw
    // shows in the stored palette keys.
    void AddPalettes(eng::Scene& s) {
        auto* pm = Add<PaletteManager>(s, "Palettes");
        pm->palettesToLoop = {std::make_shared<Velta::Tech::Palette>(), std::make_shared<Velta::Tech::Palette>()};
        pm->loopPaletteEvery = 2;
    }
    // Build index 0: a level scene with a manager and a palette manager; 1: the
    // same without the palette manager.
    void LevelScenes() {
        Scenes({{"Level",
                 [&](eng::Scene& s) {
                     Add<TestManager>(s, "Manager");
                     AddPalettes(s);
                 }},
                {"Bare", [&](eng::Scene& s) { Add<TestManager>(s, "Manager"); }}});
    }
    static std::vector<TestManager*> LiveManagers(eng::Engine& e) {
        std::vector<TestManager*> all;
        e.FindObjectsOfType(all, true);
        return all;
    }
    Trace trace;
};

TEST_F(GameManagerTest, FreshDeviceStartsWithSoundHapticsLevelOneAndNoCoins) {
    LevelScenes();
    ASSERT_TRUE(engine.LoadSceneNow(0));
    TestManager* m = TestManager::Existing();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->CanPlaySound());
    EXPECT_TRUE(m->CanPlayHaptik());
    EXPECT_EQ(m->CoinCount(), 0);
    EXPECT_EQ(m->CurrentLevelNumber(), 1);
    EXPECT_EQ(SentNames(), (std::vector<std::string>{"analytics:Level-1", "app-events:fb_mobile_content_view"}));
    EXPECT_EQ(eng::Outbox::SentThisRun()[0].params["status"], "start");
    EXPECT_EQ(eng::Outbox::SentThisRun()[1].params, (nlohmann::json{{"LevelId", "Level-1"}}));
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(GameManagerTest, SceneLoadRunsPaletteThenLevelThenLevelStartThenTheModesHook) {
    // Stored level 6 with palettes changing every 2 levels from level 1: a
    // palette step that saw 6 would move to palette 1. On the first load of the
    // run it must see the 0 the manager holds before reading the store.
    eng::PlayerPrefs::SetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 6);
    LevelScenes();
    ASSERT_TRUE(engine.LoadSceneNow(0));
    EXPECT_EQ(trace, (Trace{"Awake(registered, sound on)", "HandleSceneLoad(level 6, after fb_mobile_content_view)"}));
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_PALETTE_INDEX, -1), 0);
    EXPECT_FALSE(eng::PlayerPrefs::HasKey(Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER));
    EXPECT_EQ(eng::Outbox::SentThisRun().front().name, "Level-6");

    // A failed level reloads the scene: now the palette step sees level 6.
    TestManager::Existing()->LevelComplete(false);
    ASSERT_TRUE(engine.LoadSceneNow(0));
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_PALETTE_INDEX, -1), 1);
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER, -1), 6);
}

TEST_F(GameManagerTest, AReloadedScenesCopyDestroysItselfAndNeverRunsTheLoad) {
    LevelScenes();
    ASSERT_TRUE(engine.LoadSceneNow(0));
    eng::Ref<TestManager> first(TestManager::Existing());
    ASSERT_TRUE(first);
    EXPECT_EQ(&first->gameObject().scene(), &engine.dontDestroyScene());
    for (int reload = 0; reload < 2; ++reload) {
        ASSERT_TRUE(engine.LoadSceneNow(0));
        Frames(1);
    }
    std::vector<TestManager*> live = LiveManagers(engine);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0], first.Get());
    EXPECT_EQ(TestManager::Instance(), first.Get());
    // Each copy ran its own creation steps (it loaded the switches too), but
    // only the kept manager ran each load, once.
    EXPECT_EQ(trace, (Trace{"Awake(registered, sound on)", "HandleSceneLoad(level 1, after fb_mobile_content_view)",
                            "Awake(copy, sound on)", "HandleSceneLoad(level 1, after fb_mobile_content_view)",
                            "Awake(copy, sound on)", "HandleSceneLoad(level 1, after fb_mobile_content_view)"}));
    const std::vector<std::string> sent = SentNames();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "analytics:Level-1"), 3);
    EXPECT_EQ(eng::Outbox::SentThisRun().size(), 6u);
}

TEST_F(GameManagerTest, LevelCompleteReportsTheLevelAndSavesProgress) {
    constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        bool success;
        int32_t level;
        std::string event;
        int32_t successParam;
        int32_t storedLevel;
    };
    const Case cases[] = {
        {"success moves the level on", true, 7, "fb_mobile_level_achieved", 1, 8},
        {"failure keeps the level", false, 7, "fb_mobile_level_achieved", 0, 7},
        // The highest level a save holds: the next one would wrap below zero.
        {"success at the last level a save holds stays there", true, kTop, "fb_mobile_level_achieved", 1, kTop},
    };
    for (const Case& c : cases) {
        eng::PlayerPrefs::SetStore(nullptr);
        eng::Outbox::Close();
        eng::Engine e;
        TestManager* m = e.CreateObject("Manager")->AddComponent<TestManager>();
        m->SetCurrentLevelNumber(c.level);
        m->SetCoinCount(12);
        const std::string levelName = "Level-" + std::to_string(c.level);
        EXPECT_FALSE(eng::PlayerPrefs::HasKey(Constants::KEY_COIN_COUNT)) << c.name << ": coins wait for the level end";
        m->LevelComplete(c.success);

        const auto& sent = eng::Outbox::SentThisRun();
        ASSERT_EQ(sent.size(), 2u) << c.name;
        EXPECT_EQ(sent[0].service, "analytics") << c.name;
        EXPECT_EQ(sent[0].name, levelName) << c.name;
        EXPECT_EQ(sent[0].params["status"], c.success ? "complete" : "fail") << c.name;
        EXPECT_EQ(sent[1].name, c.event) << c.name;
        EXPECT_EQ(sent[1].params, (nlohmann::json{{"Level", levelName}, {"Success", c.successParam}})) << c.name;
        EXPECT_EQ(m->CurrentLevelNumber(), c.storedLevel) << c.name;
        EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CURRENT_LEVEL_NULBER, -1), c.storedLevel) << c.name;
        EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_COIN_COUNT, -1), 12) << c.name;
        EXPECT_FALSE(eng::PlayerPrefs::Store().HasPendingWrites()) << c.name << ": every write is saved";
    }
}

// A child process wins level after level, with a coin more each time, on the
// real databases; the parent kills it at a random moment, often inside
// LevelComplete. Whatever the outbox says was completed must be saved, with
// its coins: the player never has to win again a level reported as won.
TEST_F(GameManagerTest, AKillDuringLevelCompleteNeverLeavesAReportedLevelUnsaved) {
    std::mt19937 rng(20261223);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            eng::PlayerPrefs::SetStore(nullptr);
            if (!eng::PlayerPrefs::OpenDataDir(dir.path())) _exit(3);
            eng::Outbox::OpenDataDir(dir.path());
            eng::Engine e;
            TestManager* m = e.CreateObject("Manager")->AddComponent<TestManager>();
            const char ready = 1;
            if (write(fds[1], &ready, 1) != 1) _exit(4);
            m->SetCurrentLevelNumber(1);
            for (;;) {
                m->SetCoinCount(m->CurrentLevelNumber());  // the coins of level n: n
                m->LevelComplete(true);
            }
        }
        close(fds[1]);
        char ready = 0;
        ASSERT_EQ(read(fds[0], &ready, 1), 1) << "the child did not start";
        close(fds[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(2000, 60000)(rng)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself (status " << status << ")";

        eng::PlayerPrefs::SetStore(nullptr);
        ASSERT_TRUE(eng::PlayerPrefs::OpenDataDir(dir.path()));
        eng::Outbox::OpenDataDir(dir.path());
        int32_t reported = 0;
        for (const eng::OutboxEvent& ev : eng::Outbox::ReadAll())
            if (ev.service == "analytics" && ev.params.value("status", "") == "complete")
                reported = std::max(reported, std::stoi(ev.name.substr(ev.name.find('-') + 1)));
        const int32_t stored = eng::PlayerPrefs::GetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 1);
        EXPECT_GE(stored, reported + 1) << "level " << reported << " was reported won";
        // The coins saved with the level won last: those of the level before the stored one.
        EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_COIN_COUNT, 0), stored - 1);
        eng::Outbox::Close();
        eng::PlayerPrefs::SetStore(nullptr);
    }
}

TEST_F(GameManagerTest, SettingTheCoinCountTellsEverySubscriberOnceAndStoresNothing) {
    TestManager* m = Add<TestManager>("Manager");
    CoinLabel* a = Add<CoinLabel>("LabelA");
    CoinLabel* b = Add<CoinLabel>("LabelB");
    trace.clear();
    m->OnCoinUpdate += eng::Bind<&CoinLabel::OnCoin>(a);
    m->OnCoinUpdate += eng::Bind<&CoinLabel::OnCoin>(b);
    m->SetCoinCount(3);
    m->OnCoinUpdate -= eng::Bind<&CoinLabel::OnCoin>(a);
    m->SetCoinCount(4);
    EXPECT_EQ(trace, (Trace{"LabelA.coins 3", "LabelB.coins 3", "LabelB.coins 4"}));
    EXPECT_EQ(m->CoinCount(), 4);
    EXPECT_TRUE(eng::PlayerPrefs::All().empty());
}

TEST_F(GameManagerTest, SettingsAreSavedUnderTheirExactKeysAndSurviveARestart) {
    TempDir dir;
    ASSERT_TRUE(eng::PlayerPrefs::OpenDataDir(dir.path()));
    {
        eng::Engine first;
        TestManager* m = first.CreateObject("Manager")->AddComponent<TestManager>();
        m->SetCanPlaySound(false);
        EXPECT_FALSE(m->CanPlaySound());
        m->SetCanPlayHaptik(false);
        m->SetCurrentLevelNumber(4);
        m->SetCoinCount(9);
        m->LevelComplete(true);
    }
    // Only what was saved is on disk: a new store of the same folder is what the
    // next run of the game reads.
    eng::PlayerPrefs::SetStore(nullptr);
    ASSERT_TRUE(eng::PlayerPrefs::OpenDataDir(dir.path()));
    EXPECT_EQ(eng::PlayerPrefs::All(), (std::vector<std::pair<std::string, int32_t>>{
                                           {"KEY_CAN_PLAY_HAPTIC", 0},
                                           {"KEY_CAN_PLAY_SOUND", 0},
                                           {"KEY_COIN_COUNT", 9},
                                           {"KEY_CURRENT_LEVEL_NULBER", 5},
                                       }));
    eng::Engine second;
    TestManager* m = second.CreateObject("Manager")->AddComponent<TestManager>();
    EXPECT_FALSE(m->CanPlaySound());
    EXPECT_FALSE(m->CanPlayHaptik());
    EXPECT_EQ(m->CoinCount(), 9);
    EXPECT_EQ(m->CurrentLevelNumber(), 0) << "the level is read on scene load, not on creation";
    eng::PlayerPrefs::SetStore(nullptr);
}

TEST_F(GameManagerTest, TheKeyTextsAreTheSavedGamesOwn) {
    const std::pair<std::string_view, const char*> keys[] = {
        {Constants::KEY_CAN_PLAY_HAPTIC, "KEY_CAN_PLAY_HAPTIC"},
        {Constants::KEY_CAN_PLAY_SOUND, "KEY_CAN_PLAY_SOUND"},
        {Constants::KEY_CURRENT_LEVEL_NULBER, "KEY_CURRENT_LEVEL_NULBER"},
        {Constants::KEY_PALETTE_INDEX, "KEY_PALETTE_INDEX"},
        {Constants::KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER, "KEY_LAST_PALETTE_CHANGE_LEVEL_NUMBER"},
        {Constants::KEY_COIN_COUNT, "KEY_COIN_COUNT"},
    };
    for (const auto& [key, text] : keys) EXPECT_EQ(key, text);
    // Values a player of an older build saved are read as they are.
    eng::PlayerPrefs::SetInt("KEY_CAN_PLAY_SOUND", 0);
    eng::PlayerPrefs::SetInt("KEY_CAN_PLAY_HAPTIC", 0);
    eng::PlayerPrefs::SetInt("KEY_COIN_COUNT", 41);
    TestManager* m = Add<TestManager>("Manager");
    EXPECT_FALSE(m->CanPlaySound());
    EXPECT_FALSE(m->CanPlayHaptik());
    EXPECT_EQ(m->CoinCount(), 41);
}

TEST_F(GameManagerTest, HapticsPlayOnlyWhenSwitchedOnAndSupported) {
    auto motor = std::make_shared<eng::RecordingHaptics>();
    TestManager* m = Add<TestManager>("Manager");
    m->PlayHaptic(eng::HapticTypes::LightImpact);  // the desktop has no motor
    eng::Haptics::SetBackend(motor);
    m->PlayHaptic(eng::HapticTypes::HeavyImpact);
    m->SetCanPlayHaptik(false);
    m->PlayHaptic(eng::HapticTypes::MediumImpact);
    m->SetCanPlayHaptik(true);
    m->PlayHaptic(eng::HapticTypes::MediumImpact);
    EXPECT_EQ(motor->played, (std::vector<eng::HapticTypes>{eng::HapticTypes::HeavyImpact, eng::HapticTypes::MediumImpact}));
}

TEST_F(GameManagerTest, BeforeItsFirstFrameTheManagerRunsAtTheScreensRefreshRate) {
    engine.time().screenRefreshRate = 90;
    Add<TestManager>("Manager");
    EXPECT_EQ(engine.time().targetFrameRate, -1);
    Frames(1);
    EXPECT_EQ(engine.time().targetFrameRate, 90);
}

TEST_F(GameManagerTest, ASceneWithoutAPaletteManagerLogsAndTheLoadGoesOn) {
    LevelScenes();
    ASSERT_TRUE(engine.LoadSceneNow(1));
    EXPECT_EQ(log.CountContaining("scene \"Bare\" has no active PaletteManager"), 1u);
    EXPECT_EQ(trace.back(), "HandleSceneLoad(level 1, after fb_mobile_content_view)");
    EXPECT_EQ(eng::Outbox::SentThisRun().front().name, "Level-1");
}

TEST_F(GameManagerTest, TheSharedPartsSeeTheRegisteredManagersSettingsOrThoseOfAFreshOne) {
    using Velta::Tech::GameSettingsSource;
    // No crowd-mode manager: level 0 and the stored switches, and a flipped
    // switch is stored and saved as a new manager would.
    eng::PlayerPrefs::SetInt(Constants::KEY_CAN_PLAY_SOUND, 0);
    EXPECT_EQ(GameSettingsSource::Get(), nullptr);
    EXPECT_EQ(GameSettingsSource::CurrentLevelNumber(), 0);
    EXPECT_FALSE(GameSettingsSource::CanPlaySound());
    EXPECT_TRUE(GameSettingsSource::CanPlayHaptik());
    GameSettingsSource::SetCanPlayHaptik(false);
    GameSettingsSource::SetCanPlaySound(true);
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CAN_PLAY_HAPTIC, -1), 0);
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CAN_PLAY_SOUND, -1), 1);
    EXPECT_FALSE(eng::PlayerPrefs::Store().HasPendingWrites());

    // With the manager registered, everything goes through it.
    LevelScenes();
    ASSERT_TRUE(engine.LoadSceneNow(0));
    TestManager* m = TestManager::Existing();
    ASSERT_EQ(GameSettingsSource::Get(), m);
    EXPECT_FALSE(GameSettingsSource::CanPlayHaptik());
    EXPECT_EQ(GameSettingsSource::CurrentLevelNumber(), 1);
    GameSettingsSource::SetCanPlaySound(false);
    EXPECT_FALSE(m->CanPlaySound());
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CAN_PLAY_SOUND, -1), 0);

    // Once it is gone the fallbacks apply again.
    engine.DestroyImmediate(&m->gameObject());
    EXPECT_EQ(GameSettingsSource::Get(), nullptr);
    EXPECT_EQ(GameSettingsSource::CurrentLevelNumber(), 0);
}

// The literal rule: while above the last level, step back by the loop's length.
int32_t LoopByStepping(int32_t current, int32_t max, int32_t loopFrom) {
    while (current > max) current += loopFrom - max - 1;
    return current;
}

TEST_F(GameManagerTest, ResolvedLevelNumbersLoopBackToTheLoopFromLevel) {
    using M = Velta::Tech::VeltaGameManager<TestManager>;
    struct Case {
        int32_t current, max, loopFrom, expected;
    };
    const Case cases[] = {
        {1, 10, 2, 1},   {10, 10, 2, 10}, {11, 10, 2, 2},  {12, 10, 2, 3},  {19, 10, 2, 10},
        {20, 10, 2, 2},  {25, 10, 2, 7},  {11, 10, 1, 1},  {21, 10, 1, 1},  {15, 10, 10, 10},
        {2, 1, 1, 1},    {2000000000, 10, 2, 2 + (2000000000 - 11) % 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(M::GetResolvedLevelNumber(c.current, c.max, c.loopFrom), c.expected)
            << c.current << " of " << c.max << " looping from " << c.loopFrom;
    }
    for (int32_t max = 1; max <= 6; ++max)
        for (int32_t loopFrom = 1; loopFrom <= max; ++loopFrom)
            for (int32_t current = 1; current <= 40; ++current)
                ASSERT_EQ(M::GetResolvedLevelNumber(current, max, loopFrom), LoopByStepping(current, max, loopFrom))
                    << current << " of " << max << " looping from " << loopFrom;
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(GameManagerTest, ALoopFromLevelOutsideTheLevelsIsLoggedAndKeptInRange) {
    using M = Velta::Tech::VeltaGameManager<TestManager>;
    struct Case {
        const char* name;
        int32_t current, max, loopFrom, expected;
        const char* logged;
    };
    const Case cases[] = {
        {"loop-from above the last level would never end", 11, 10, 11, 10, "levelToLoopAfterMax 11 is outside 1..10"},
        {"far above", 500, 10, 40, 10, "levelToLoopAfterMax 40"},
        {"loop-from 0 would give level 0", 11, 10, 0, 1, "levelToLoopAfterMax 0 is outside 1..10"},
        {"negative loop-from", 13, 10, -5, 3, "levelToLoopAfterMax -5"},
        {"a level below 1 from a damaged save", 0, 10, 2, 1, "currentLevelNumber 0 is below 1"},
        {"no levels at all", 3, 0, 1, 1, "there are no levels"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(M::GetResolvedLevelNumber(c.current, c.max, c.loopFrom), c.expected) << c.name;
        EXPECT_EQ(Errors(), 1u) << c.name;
        EXPECT_TRUE(log.Contains(c.logged)) << c.name;
    }
    // While no loop is needed, an odd loop-from level does not matter.
    log.Clear();
    EXPECT_EQ(M::GetResolvedLevelNumber(4, 10, 40), 4);
    EXPECT_EQ(Errors(), 0u);
}

}  // namespace
