// Track objects and scene faults: coins and bot collectibles, the first
// level's onboarding freeze, and scenes missing one of the tagged objects the
// mode relies on.
#include <gtest/gtest.h>

#include "modes/crowd/Collectible.h"
#include "modes/crowd/OnboardingMarker.h"
#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

std::shared_ptr<eng::Template> OnboardingGate(float width = 400) {
    return crowd_scene::MakeTemplate("Onboarding", {{"name", "Onboarding"},
                                                    {"components",
                                                     {{{"type", "OnboardingMarker"}},
                                                      crowd_scene::Trigger({width, 20, 2}, 10)}}});
}

TEST_F(CrowdTest, CoinAheadIsCollectedOnceAndSavedWithTheLevel) {
    Options o;
    o.botsToSpawn = 4;
    o.props.push_back({crowd_scene::Collectible("CoinCollectible"), 0, 0.25, {}});
    Load(o);
    SGameController& gm = *h.gm.Get();
    const int32_t coinsBefore = gm.CoinCount();
    eng::Ref<eng::Object> coin(engine.Find("CoinCollectible"));
    ASSERT_TRUE(coin);
    h.flow->HandleGameStart();
    ASSERT_TRUE(RunUntil([&] { return !coin; }, 600)) << "nobody took the coin";
    EXPECT_EQ(gm.CoinCount(), coinsBefore + 1);
    EXPECT_EQ(crowd().CoinsCollected(), 1);
    EXPECT_EQ(Count(eng::HapticTypes::LightImpact), 1u);

    // A second coin touched by two bots in the same step counts once.
    eng::Object* second = eng::Instantiate(crowd_scene::Collectible("CoinCollectible"));
    auto* c = second->GetComponent<CoinCollectible>();
    std::vector<FollowerBot*> bots = LiveBots();
    c->Collect(bots[0]);
    c->Collect(bots[1]);
    EXPECT_EQ(c->CurrentState(), Collectible::State::COLLECTED);
    EXPECT_EQ(gm.CoinCount(), coinsBefore + 2);
    EXPECT_EQ(crowd().CoinsCollected(), 2);
    EXPECT_EQ(Count(eng::HapticTypes::LightImpact), 2u);

    // The level's end stores the coins, also on failure.
    for (FollowerBot* b : LiveBots()) Drown(*b);
    Run(1);
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_COIN_COUNT, -1), coinsBefore + 2);
}

TEST_F(CrowdTest, BotCollectibleAddsABotWhereTheCollectorStandsThatStartsAMomentLater) {
    Options o;
    o.botsToSpawn = 3;
    o.props.push_back({crowd_scene::Collectible("BotCollectible"), 0, 0.25, {}});
    Load(o);
    h.flow->HandleGameStart();
    eng::Ref<eng::Object> gift(engine.Find("BotCollectible"));
    ASSERT_TRUE(gift);
    const int32_t before = crowd().AliveBotCount();
    ASSERT_TRUE(RunUntil([&] { return crowd().AliveBotCount() == before + 1; }, 600)) << "nobody took it";
    EXPECT_FALSE(gift) << "the collectible is gone";
    FollowerBot* fresh = crowd().Bots().back().Get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->name(), "Bot-" + std::to_string(before));
    EXPECT_EQ(fresh->transform().parent(), &crowd().transform());
    EXPECT_EQ(fresh->CurrentState, Velta::Tech::kNoState) << "stands for 0.1 s";
    EXPECT_NEAR(fresh->CurrentSpeed(), fresh->DefaultRadomMoveSpeed() / 1.3f, 1e-4f);
    Run(7);
    EXPECT_EQ(fresh->CurrentState, FollowerBot::State::RANDOM_MOVE);
    EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(CrowdTest, OnboardingFreezesLevelOneUntilThePressThatStartsTheTower) {
    Options o;
    o.botsToSpawn = 3;
    o.props.push_back({OnboardingGate(), 0, 0.3, {}});
    Load(o, 1);
    CrowdController& c = crowd();
    h.flow->HandleGameStart();
    Run(5);

    // Before the gate nothing stacks, but the release still reshuffles.
    Press();
    Run(2);
    EXPECT_FALSE(c.ShouldStackUp());
    EXPECT_EQ(c.BotCountInStack(), 0);
    Release();
    Run(1);

    ASSERT_TRUE(RunUntil([&] { return eng::Time::timeScale() == 0; }, 900)) << "no bot reached the gate";
    EXPECT_TRUE(h.gm->IsOnboardingDone());
    EXPECT_TRUE(h.holdToStack->activeSelf());
    const Vector3 frozen = h.leader->transform().position();
    Run(30);
    EXPECT_EQ(h.leader->transform().position(), frozen) << "nothing moves while frozen";

    Press();
    Run(1);
    EXPECT_EQ(eng::Time::timeScale(), 1.0f);
    EXPECT_FALSE(h.holdToStack->activeSelf());
    EXPECT_TRUE(c.ShouldStackUp()) << "the same press starts the tower";
    EXPECT_EQ(c.BotCountInStack(), 1);
    Release();

    // The gate fires once: later bots pass it without a new freeze.
    Run(120);
    EXPECT_EQ(eng::Time::timeScale(), 1.0f);
    EXPECT_EQ(Errors(), 0u) << LogText();
}

// A marker that goes away while it holds the game frozen (its scene
// reloaded, its object destroyed) gives the time back on its way out.
TEST_F(CrowdTest, OnboardingMarkerGoneWhileFrozenGivesTheTimeBackAndTakesItsHint) {
    Options o;
    o.props.push_back({OnboardingGate(), 0, 0.3, {}});
    Load(o, 1);
    h.flow->HandleGameStart();
    ASSERT_TRUE(RunUntil([&] { return eng::Time::timeScale() == 0; }, 900)) << "no bot reached the gate";
    ASSERT_TRUE(h.holdToStack->activeSelf());
    eng::Destroy(&engine.FindObjectOfType<OnboardingMarker>()->gameObject());
    Run(1);
    EXPECT_EQ(eng::Time::timeScale(), 1.0f);
    EXPECT_FALSE(h.holdToStack->activeSelf()) << "its hint goes with it";
    Press();  // nobody is left listening for it
    Run(1);
    EXPECT_EQ(eng::Time::timeScale(), 1.0f);
    EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(CrowdTest, OnboardingGateOnALaterLevelNeverFires) {
    Options o;
    o.props.push_back({OnboardingGate(), 0, 0.15, {}});
    Load(o, 2);
    h.flow->HandleGameStart();
    Run(240);
    EXPECT_EQ(eng::Time::timeScale(), 1.0f);
    EXPECT_FALSE(engine.FindObjectOfType<OnboardingMarker>()->HasTriggered());
    Press();
    Run(1);
    EXPECT_TRUE(crowd().ShouldStackUp()) << "presses work from the start";
}

// A scene missing one of the objects the mode finds by tag logs an error that
// names the tag, and keeps running.
struct MissingTag {
    const char* name;
    void (*change)(Options&);
    const char* tag;
};

class SceneWithoutATaggedObject : public CrowdTest, public ::testing::WithParamInterface<MissingTag> {};

TEST_P(SceneWithoutATaggedObject, LogsItsTagAndRunsOn) {
    Options o;
    GetParam().change(o);
    Load(o);
    if (LevelController* flow = h.flow.Get()) flow->HandleGameStart();
    Press();
    Run(60);
    Release();
    Run(2);
    bool named = false;
    for (const eng::LogEntry& e : log.Entries())
        named |= e.level == eng::LogLevel::Error && e.text.find(GetParam().tag) != std::string::npos;
    EXPECT_TRUE(named) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Crowd, SceneWithoutATaggedObject,
    ::testing::Values(MissingTag{"NoCrowdTag", [](Options& o) { o.tagCrowd = false; }, "\"CrowdController\""},
                      MissingTag{"NoLevelFlowTag", [](Options& o) { o.tagEssentials = false; }, "\"ESSENTIALS\""},
                      MissingTag{"NoFinishLine", [](Options& o) { o.withFinishLine = false; }, "\"FinishLine\""}),
    [](const ::testing::TestParamInfo<MissingTag>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace crowd_test
