// Around the crowd: collectibles and their effects, the first level's freeze,
// the end-of-level screens and victory camera, the progress bar's feed, the
// camera rig's turn and zoom, and the settings panel and reload button.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "modes/crowd/CameraTarget.h"
#include "modes/crowd/Collectible.h"
#include "modes/crowd/OnboardingMarker.h"
#include "modes/crowd/SceneButtons.h"
#include "modes/crowd/SettingsToggles.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioSource.h"
#include "platform/camera/VirtualCamera.h"
#include "platform/ui/Button.h"
#include "presentation/ParticleManager.h"
#include "platform/content/Content.h"
#include "platform/particles/ParticleSystem.h"
#include "presentation/SoundManager.h"
#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

using Velta::Settings::Constants;

void ExpectNear(const Vector3& a, const Vector3& b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// The crowd fixture with particle and sound managers that play something for
// the identifiers the mode uses, so each effect can be counted and placed.
// They are made before the splash loads and are kept across it, as the
// shipped ones are.
class CrowdEffectsTest : public CrowdTest {
protected:
    CrowdEffectsTest() : mixer(*eng::Audio::Install(engine).recorder()) {
        // Only what the effect templates are made of: the presentation's own
        // registration would also forward every bus event to call lists for
        // the rest of the process.
        eng::content::RegisterType<eng::ParticleSystem>();
        eng::Object* p = engine.CreateObject("Particles");
        p->SetActive(false);  // the manager reads its configuration when created
        auto* pm = p->AddComponent<ParticleManager>();
        for (Particles id : {Particles::Confetti, Particles::BotSpawnParticle, Particles::CoinCollection})
            pm->particlesConfiguration.push_back({id, Effect(std::string(ParticlesName(id))), {0, 0, 0}, false});
        p->SetActive(true);

        eng::Object* s = engine.CreateObject("Sounds");
        s->SetActive(false);
        s->AddComponent<eng::AudioSource>()->SetPlayOnAwake(false);
        auto* sm = s->AddComponent<SoundManager>();
        for (Sounds id : {Sounds::BotHitBotCollectible, Sounds::BotHitJewel})
            sm->audioConfiguration.push_back({id, eng::AudioClip::Tone(std::string(SoundsName(id)), 440, 0.2f)});
        s->SetActive(true);
    }
    static std::shared_ptr<eng::Template> Effect(const std::string& name) {
        return crowd_scene::MakeTemplate(name, {{"name", name}, {"components", {{{"type", "ParticleSystem"}}}}});
    }
    // The copies of an effect in the active scene.
    std::vector<eng::Object*> Copies(const std::string& name) {
        std::vector<eng::Object*> out;
        for (eng::Object* o : engine.activeScene().roots())
            if (o->name() == name) out.push_back(o);
        return out;
    }
    size_t Played(const std::string& clip) const {
        size_t n = 0;
        for (const eng::PlayRecord& r : mixer.Records()) n += r.clipName == clip;
        return n;
    }
    eng::RecordingMixer& mixer;
};

// A coin claimed by one bot and taken first by another: the effect runs once
// (one coin, one haptic, one particle, one sound) however many bots touch it,
// and the bot that was running to it goes back to its place in the formation.
TEST_F(CrowdEffectsTest, ACoinClaimedByOneBotAndTakenByAnotherCountsOnceAndTheChaserRunsOn) {
    Options o;
    o.botsToSpawn = 4;
    Load(o);
    h.flow->HandleGameStart();
    Run(20);
    std::vector<FollowerBot*> bots;
    for (FollowerBot* b : LiveBots())
        if (!b->IsLeader()) bots.push_back(b);
    ASSERT_GE(bots.size(), 3u);
    FollowerBot& chaser = *bots[0];

    // Far ahead on the track so that no bot meets its triggers on the way.
    eng::Object* coinObj = eng::Instantiate(crowd_scene::Collectible("CoinCollectible"));
    coinObj->transform().SetPosition(Vector3(60, 0, chaser.transform().position().z + 300));
    Collectible& coin = *coinObj->GetComponent<CoinCollectible>();
    eng::Ref<eng::Object> coinRef(coinObj);
    EXPECT_TRUE(coin.IsFreeForCollection());
    chaser.HandleCollectible(coinObj);
    ASSERT_EQ(chaser.Doc().CollectibleTarget.Get(), &coin) << "the chaser claims it";
    EXPECT_EQ(coin.CurrentState(), Collectible::State::TARGETED);
    EXPECT_FALSE(coin.IsFreeForCollection());
    bots[1]->HandleCollectible(coinObj);
    EXPECT_EQ(bots[1]->Doc().CollectibleTarget.Get(), nullptr) << "a claimed coin is not claimed twice";
    coin.Target(bots[1]);
    EXPECT_EQ(coin.CurrentState(), Collectible::State::TARGETED);

    const int32_t coins = h.gm->CoinCount();
    coin.Collect(bots[1]);
    coin.Collect(bots[2]);  // the same step
    EXPECT_EQ(coin.CurrentState(), Collectible::State::COLLECTED);
    coin.Target(bots[2]);
    EXPECT_EQ(coin.CurrentState(), Collectible::State::COLLECTED) << "a collected coin stays collected";
    EXPECT_EQ(h.gm->CoinCount(), coins + 1);
    EXPECT_EQ(Count(eng::HapticTypes::LightImpact), 1u);
    EXPECT_EQ(Copies("CoinCollection").size(), 1u);
    EXPECT_EQ(Played("BotHitJewel"), 1u);
    ASSERT_EQ(Copies("CoinCollection").size(), 1u);
    ExpectNear(Copies("CoinCollection")[0]->transform().position(), coinObj->transform().position(), 1e-3f,
               "the particle plays where the coin was");

    Run(1);
    EXPECT_FALSE(coinRef) << "the coin is gone";
    EXPECT_EQ(chaser.Doc().CollectibleTarget.Get(), nullptr);
    const float zBefore = chaser.transform().position().z;
    Run(30);
    EXPECT_EQ(chaser.CurrentState, FollowerBot::State::RANDOM_MOVE);
    EXPECT_GT(chaser.transform().position().z, zBefore) << "runs on";
    EXPECT_EQ(h.gm->CoinCount(), coins + 1);
    EXPECT_EQ(Errors(), 0u) << LogText();
}

// A coin count at the top of what a save holds stays there: one more would
// wrap below zero and be saved so at the level's end.
TEST_F(CrowdEffectsTest, ACoinTakenAtTheLargestCountASaveHoldsKeepsThatCount) {
    Options o;
    o.botsToSpawn = 2;
    Load(o);
    h.flow->HandleGameStart();
    Run(5);
    FollowerBot& bot = *LiveBots()[0];
    eng::Object* coinObj = eng::Instantiate(crowd_scene::Collectible("CoinCollectible"));
    coinObj->transform().SetPosition(Vector3(60, 0, bot.transform().position().z + 300));
    h.gm->SetCoinCount(std::numeric_limits<int32_t>::max());
    coinObj->GetComponent<CoinCollectible>()->Collect(&bot);
    EXPECT_EQ(h.gm->CoinCount(), std::numeric_limits<int32_t>::max());
}

// A bot collectible taken by a bot standing at (12, 0, 40) under the crowd:
// the new bot appears at (12, 0, 40) under the crowd, stands for 0.1 s, then
// runs; the spawn particle plays at the collectible and its sound once.
TEST_F(CrowdEffectsTest, ABotCollectibleAddsABotWhereTheCollectorStandsThatStandsATenthOfASecond) {
    Options o;
    o.botsToSpawn = 3;
    Load(o);
    Run(1);
    FollowerBot* collector = nullptr;
    for (FollowerBot* b : LiveBots())
        if (!b->IsLeader()) collector = b;
    ASSERT_NE(collector, nullptr);
    ASSERT_EQ(collector->transform().parent(), &crowd().transform());
    collector->transform().SetLocalPosition(Vector3(12, 0, 40));

    eng::Object* giftObj = eng::Instantiate(crowd_scene::Collectible("BotCollectible"));
    giftObj->transform().SetPosition(Vector3(-80, 3, 500));
    Run(1);  // the collectible takes the crowd from the game manager before its first frame
    collector->transform().SetLocalPosition(Vector3(12, 0, 40));
    const size_t before = crowd().Bots().size();
    giftObj->GetComponent<BotCollectible>()->Collect(collector);
    ASSERT_EQ(crowd().Bots().size(), before + 1);
    FollowerBot* fresh = crowd().Bots().back().Get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->transform().parent(), &crowd().transform());
    ExpectNear(fresh->transform().localPosition(), Vector3(12, 0, 40), 1e-4f, "placed where the collector stands");
    ASSERT_EQ(Copies("BotSpawnParticle").size(), 1u);
    ExpectNear(Copies("BotSpawnParticle")[0]->transform().position(), Vector3(-80, 3, 500), 1e-3f,
               "the particle plays at the collectible");
    EXPECT_EQ(Played("BotHitBotCollectible"), 1u);

    Run(5);  // 0.083 s
    EXPECT_EQ(fresh->CurrentState, Velta::Tech::kNoState) << "still standing";
    EXPECT_NEAR(fresh->transform().localPosition().x, 12.0f, 1e-3f);
    EXPECT_NEAR(fresh->transform().localPosition().z, 40.0f, 1e-3f);
    Run(2);  // 0.117 s
    EXPECT_EQ(fresh->CurrentState, FollowerBot::State::RANDOM_MOVE) << "runs after 0.1 s";
    EXPECT_EQ(Errors(), 0u) << LogText();
}

// The freeze on the first level keeps the time scale the game had before it,
// and gives back that one, not a fixed 1.
TEST_F(CrowdTest, OnboardingGivesBackTheTimeScaleItFound) {
    Options o;
    o.botsToSpawn = 2;
    o.props.push_back({crowd_scene::MakeTemplate("Onboarding", {{"name", "Onboarding"},
                                                                {"components",
                                                                 {{{"type", "OnboardingMarker"}},
                                                                  crowd_scene::Trigger({400, 20, 2}, 10)}}}),
                       0, 0.3, {}});
    eng::Time::SetTimeScale(0.5f);
    Load(o, 1);
    h.flow->HandleGameStart();
    const bool frozen = RunUntil([&] { return eng::Time::timeScale() == 0; }, 1800);
    if (frozen) {
        Press();
        Run(1);
    }
    const float after = eng::Time::timeScale();
    eng::Time::SetTimeScale(1);
    ASSERT_TRUE(frozen) << "no bot reached the marker";
    EXPECT_EQ(after, 0.5f);
}

// The end of a level as the player sees it, for one or two game-over events
// in the same frame: the first decides the screen, the confetti and the
// victory camera, and whether the stored level moves on.
struct GameOverCase {
    const char* name;
    std::vector<bool> events;
    bool success;
};

class GameOverTest : public CrowdEffectsTest, public ::testing::WithParamInterface<GameOverCase> {};

TEST_P(GameOverTest, TheFirstResultDecidesTheScreenTheCameraAndTheConfetti) {
    const GameOverCase& c = GetParam();
    Load({}, 4);
    eng::Object* camObj = engine.CreateObject("VictoryCamera");
    auto* cam = camObj->AddComponent<eng::VirtualCamera>();
    camObj->SetActive(false);
    ASSERT_TRUE(crowd_scene::Set(*h.flow.Get(), "m_VictoryCamera", crowd_scene::H(cam)));
    h.flow->HandleGameStart();
    Run(30);
    // The marker held off the track's centre line.
    h.marker->Follower()->SetMotionOffset({40, 0});
    const Vector3 marker = h.marker->transform().position();
    ASSERT_NEAR(marker.x, 40.0f, 1e-3f);
    const Vector3 cameraTarget = h.leader->transform().position();

    for (bool e : c.events) Velta::Tech::EventManager::TriggerEvent(Velta::Settings::Events::OnGameOver, std::any(e));

    EXPECT_EQ(h.success->activeSelf(), c.success);
    EXPECT_EQ(h.failure->activeSelf(), !c.success);
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Constants::KEY_CURRENT_LEVEL_NULBER, 0), c.success ? 5 : 4);
    const std::vector<eng::Object*> confetti = Copies("Confetti");
    EXPECT_EQ(confetti.size(), c.success ? 1u : 0u);
    eng::Object* target = engine.Find("VictoryCameraTarget");
    EXPECT_EQ(camObj->activeSelf(), c.success);
    if (!c.success) {
        EXPECT_EQ(target, nullptr);
        return;
    }
    if (!confetti.empty())
        ExpectNear(confetti[0]->transform().position(), cameraTarget, 1e-3f, "confetti at the camera target");
    ASSERT_NE(target, nullptr);
    // On the track's centre line (the spline runs along x = 0) level with the
    // marker, not at the marker itself.
    ExpectNear(target->transform().position(), Vector3(0, 0, marker.z), 1e-2f, "the spline's point");
    const float s = std::sin(glm::radians(20.0f)), k = std::cos(glm::radians(20.0f));
    ExpectNear(target->transform().rotation() * Vector3(0, 0, 1), Vector3(0, -s, -k), 1e-4f,
               "pitched down 20 degrees, facing world -z");
    EXPECT_EQ(cam->Follow(), &target->transform());
    EXPECT_EQ(cam->LookAt(), &target->transform());
}

INSTANTIATE_TEST_SUITE_P(
    Crowd, GameOverTest,
    ::testing::Values(GameOverCase{"Success", {true}, true}, GameOverCase{"Failure", {false}, false},
                      GameOverCase{"SuccessThenEveryBotLost", {true, false}, true},
                      GameOverCase{"FailureThenAFinish", {false, true}, false}),
    [](const ::testing::TestParamInfo<GameOverCase>& info) { return std::string(info.param.name); });

// The bar is fed the straight-line distance the tracked object has covered
// towards the finish, every late frame until the level is over.
TEST_F(CrowdTest, ProgressIsTheStraightDistanceCoveredTowardsTheFinishUntilTheLevelEnds) {
    Load();
    eng::Object* finish = engine.Find("FinishLine");
    ASSERT_NE(finish, nullptr);
    auto* bar = engine.FindObjectOfType<LevelProgressBar>();
    ASSERT_NE(bar, nullptr);
    const float total = h.flow->TotalLengthOfLevel();
    EXPECT_NEAR(total, eng::math::Distance(finish->transform().position(), Vector3(0, 0.5f, 20)), 1.0f)
        << "measured from where the tracked leader starts";
    EXPECT_FLOAT_EQ(bar->Denominator(), total);

    // A tracked object 150 ahead of the finish and 300 beside it is 335 away
    // in a straight line: that, not the 150 along the track, is what is fed.
    eng::Object* tracked = engine.CreateObject("Tracked");
    ASSERT_TRUE(crowd_scene::Set(*h.flow.Get(), "m_TrackingObject", crowd_scene::H(tracked)));
    tracked->transform().SetPosition(finish->transform().position() + Vector3(300, 0, -150));
    Run(1);
    EXPECT_NEAR(bar->NumeratorTarget(), total - std::sqrt(300.0f * 300.0f + 150.0f * 150.0f), 1e-2f);

    Velta::Tech::EventManager::TriggerEvent(Velta::Settings::Events::OnGameOver, std::any(false));
    const float fed = bar->NumeratorTarget();
    tracked->transform().SetPosition(finish->transform().position());
    Run(5);
    EXPECT_FLOAT_EQ(bar->NumeratorTarget(), fed) << "no longer fed once the level is over";
}

// The rig turns with the marker, the offset applied in the marker's own
// frame; its zoom drops its goal at once on release and then shrinks at its
// rate; with every bot gone it stays where it is.
TEST_F(CrowdTest, CameraRigTurnsWithTheMarkerAndFreezesWhenTheCrowdIsGone) {
    Options o;
    o.botsToSpawn = 6;
    Load(o);
    eng::Object* rig = engine.CreateObject("Rig");
    rig->transform().SetPosition(h.marker->transform().position() + Vector3(0, 300, -400));
    auto* vcam = rig->AddComponent<eng::VirtualCamera>();
    rig->AddComponent<eng::FramingTransposer>();
    auto* cam = rig->AddComponent<CameraTarget>();
    crowd_scene::Set(*cam, "m_CrowdController", crowd_scene::H(h.crowd.Get()));
    crowd_scene::Set(*cam, "m_VirtualCamera", crowd_scene::H(vcam));
    ASSERT_TRUE(crowd_scene::Set(*cam, "m_RotationOffset", Vector3(35, 0, 0)));
    h.marker->transform().SetRotation(eng::math::Euler(0, 30, 0));
    Run(1);
    const float s35 = std::sin(glm::radians(35.0f)), c35 = std::cos(glm::radians(35.0f));
    const float s30 = std::sin(glm::radians(30.0f)), c30 = std::cos(glm::radians(30.0f));
    ExpectNear(rig->transform().rotation() * Vector3(0, 0, 1), Vector3(s30 * c35, -s35, c30 * c35), 1e-4f,
               "the marker's turn, then the offset's pitch in the turned frame");

    // Grow the books, then lift the finger: the goal drops to 600 at once.
    h.flow->HandleGameStart();
    Press();
    Run(1);
    FollowerBot* any = LiveBots().front();
    while (crowd().BotCountInStack() < 30) crowd().GetMovePositionForBot(any);
    Run(1);
    EXPECT_FLOAT_EQ(cam->TargetCameraDistance(), 800.0f);
    Run(120);
    const float zoomed = cam->CurrentCameraDistance();
    EXPECT_GT(zoomed, 600.0f + 10.0f * 2 - 0.5f);
    Release();
    Run(1);
    EXPECT_FLOAT_EQ(cam->TargetCameraDistance(), 600.0f);
    EXPECT_NEAR(cam->CurrentCameraDistance(), zoomed - 10.0f / 60.0f, 1e-3f);
    Run(30);
    EXPECT_NEAR(cam->CurrentCameraDistance(), zoomed - 10.0f * 31.0f / 60.0f, 1e-3f);

    // A death with the finger up puts the leader back into the books: one
    // entry, one step above the minimum.
    FollowerBot* follower = nullptr;
    for (FollowerBot* b : LiveBots())
        if (!b->IsLeader()) follower = b;
    ASSERT_NE(follower, nullptr);
    Drown(*follower);
    Run(2);
    EXPECT_EQ(crowd().BotCountInStack(), 1);
    EXPECT_FLOAT_EQ(cam->TargetCameraDistance(), 610.0f);

    // Every bot lost: neither the rig nor the zoom moves again.
    for (FollowerBot* b : LiveBots()) Drown(*b);
    Run(2);
    ASSERT_EQ(crowd().LeaderBot(), nullptr);
    const Vector3 at = rig->transform().position();
    const float d = cam->CurrentCameraDistance();
    h.marker->transform().SetRotation(eng::math::Euler(0, -40, 0));
    Run(30);
    EXPECT_EQ(rig->transform().position(), at);
    EXPECT_FLOAT_EQ(cam->CurrentCameraDistance(), d);
    EXPECT_EQ(Errors(), 0u) << LogText();
}

// The settings panel only closes itself on a touch outside the interface; a
// touch on the interface is left to the button it lands on.
TEST_F(CrowdTest, SettingsPanelClosesOnlyOnATouchOutsideTheInterface) {
    Load();
    struct Case {
        const char* name;
        bool open, startedOverGui, overGuiNow, openAfter;
    };
    // Where the finger went down decides, not where it got to by the end of
    // the frame of its press.
    const Case cases[] = {
        {"open, touch outside: closes", true, false, false, false},
        {"open, touch on the interface: stays open", true, true, true, true},
        {"closed, touch outside: stays closed", false, false, false, false},
        {"closed, touch on the interface: stays closed", false, true, true, false},
        {"open, touch on the interface slid off at once: stays open", true, true, false, true},
        {"open, touch outside slid onto the interface at once: closes", true, false, true, false},
    };
    for (const Case& c : cases) {
        eng::Object* panel = engine.CreateObject("Panel");
        eng::Object* a = engine.CreateObject("A", &panel->transform());
        eng::Object* b = engine.CreateObject("B", &panel->transform());
        auto* settings = panel->AddComponent<SettingsHandler>();
        if (c.open) settings->OnClick();
        eng::Finger f;
        f.Down = true;
        f.IsOverGui = c.overGuiNow;
        f.StartedOverGui = c.startedOverGui;
        settings->OnFingerDown(f);
        EXPECT_EQ(settings->IsOpen(), c.openAfter) << c.name;
        EXPECT_EQ(a->activeSelf(), c.openAfter) << c.name;
        EXPECT_EQ(b->activeSelf(), c.openAfter) << c.name;
        eng::Destroy(panel);
        Run(1);
    }
}

TEST_F(CrowdTest, ReloadButtonReloadsTheActiveSceneWhichBuildsTheLevelAgain) {
    Load();
    SGameController& gm = *h.gm.Get();
    EXPECT_EQ(gm.BuildCount(), 1);
    eng::Object* o = engine.CreateObject("Retry");
    auto* button = o->AddComponent<eng::Button>();
    o->AddComponent<OnButtonClickLoadScene>();
    Run(1);
    button->Click();
    Run(2);
    EXPECT_EQ(engine.activeScene().name(), "Crowd");
    EXPECT_EQ(gm.BuildCount(), 2);
    EXPECT_EQ(engine.Find("Retry"), nullptr) << "a fresh scene";
}

}  // namespace
}  // namespace crowd_test
