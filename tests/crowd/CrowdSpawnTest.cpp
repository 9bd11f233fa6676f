// Building the level, spawning the crowd and handing out formation offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

// Every offset point is either in the pool or held by exactly one live bot.
void ExpectOffsetsConserved(CrowdController& crowd, size_t points, const char* when) {
    std::multiset<std::tuple<float, float, float>> all;
    for (const Vector3& v : crowd.UnUsedRandomOffsets().Items()) all.insert({v.x, v.y, v.z});
    for (const auto& ref : crowd.Bots()) {
        FollowerBot* b = ref.Get();
        if (!b) continue;
        const Vector3& v = b->LastRandomOffset();
        if (v != Vector3(0)) all.insert({v.x, v.y, v.z});
    }
    EXPECT_EQ(all.size(), points) << when;
    const std::set<std::tuple<float, float, float>> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), all.size()) << when << ": an offset is held twice";
}

TEST_F(CrowdTest, LevelIsBuiltOnceWithPlatformsEndToEndAndPropsOnTheirSplines) {
    Options o;
    o.platformLength = 40;
    o.props.push_back({crowd_scene::Barrier(), 0, 0.5, {1, 0, 0}});
    o.platformOffsets = {{0, 0, 0}, {0, 2, 5}};
    Load(o);
    SGameController& gm = *h.gm.Get();
    ASSERT_EQ(gm.Splines().size(), 2u);
    EXPECT_EQ(gm.BuildCount(), 1);
    eng::Object* root = engine.Find("TestLevel");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->transform().childCount(), 2u);
    eng::Transform* second = root->transform().GetChild(1);
    EXPECT_EQ(second->position(), Vector3(0, 2, 45));
    EXPECT_EQ(gm.Splines()[1].Get(), second->gameObject().GetComponent<eng::spline::SplineComputer>());
    eng::Object* barrier = engine.Find("Barrier");
    ASSERT_NE(barrier, nullptr);
    EXPECT_EQ(barrier->transform().parent(), root->transform().GetChild(0));
    EXPECT_EQ(barrier->transform().localPosition(), Vector3(1, 0, 20));
    EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(CrowdTest, StartSpawnsNamedBotsBesideTheLeaderWithDistinctOffsets) {
    Options o;
    o.botsToSpawn = 4;
    o.offsetPoints = 10;
    Load(o);
    CrowdController& c = crowd();
    ASSERT_EQ(c.Bots().size(), 4u);
    const Vector3 leaderLocal = h.leader->transform().localPosition();
    for (size_t i = 0; i < 4; ++i) {
        FollowerBot* b = c.Bots()[i].Get();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->name(), "Bot-" + std::to_string(i));
        EXPECT_EQ(b->transform().parent(), &c.transform());
        EXPECT_NE(b->LastRandomOffset(), Vector3(0));
        EXPECT_EQ(b->CurrentState, Velta::Tech::kNoState) << "spawned bots wait for the start";
        const Vector3 expected =
            leaderLocal + Vector3(static_cast<float>(int(i) - 5) * 12.0f, 0, -15.0f);
        EXPECT_NEAR(b->transform().localPosition().x, expected.x, 1e-3f);
    }
    EXPECT_EQ(h.leader->LastRandomOffset(), Vector3(0));
    EXPECT_EQ(c.UnUsedRandomOffsets().Size(), 6u);
    ExpectOffsetsConserved(c, 10, "after spawn");
    EXPECT_EQ(c.AliveBotCount(), 5);

    h.flow->HandleGameStart();
    EXPECT_FALSE(h.tapToStart->activeSelf());
    ASSERT_EQ(c.Bots().size(), 5u);
    EXPECT_EQ(c.Bots().back().Get(), h.leader.Get()) << "the leader joins the list last";
    for (FollowerBot* b : LiveBots()) EXPECT_EQ(b->CurrentState, FollowerBot::State::RANDOM_MOVE);
    EXPECT_EQ(c.AliveBotCount(), 5);
}

TEST_F(CrowdTest, LevelWithoutMultipleBotsStartsWithTheLeaderAlone) {
    Options o;
    o.canSpawnMultipleBots = false;
    Load(o);
    EXPECT_TRUE(crowd().Bots().empty());
    EXPECT_EQ(crowd().AliveBotCount(), 1);
    h.flow->HandleGameStart();
    EXPECT_EQ(crowd().Bots().size(), 1u);
}

// Every live follower holds its own offset, none zero: no two bots share a
// point of the formation or of its extension.
void ExpectEveryFollowerHoldsItsOwnOffset(CrowdController& crowd, const char* when) {
    std::set<std::tuple<float, float, float>> held;
    size_t followers = 0;
    for (const auto& ref : crowd.Bots()) {
        FollowerBot* b = ref.Get();
        if (!b || b->IsLeader()) continue;
        ++followers;
        const Vector3& v = b->LastRandomOffset();
        EXPECT_NE(v, Vector3(0)) << when << ": " << b->name() << " holds no offset";
        held.insert({v.x, v.y, v.z});
    }
    EXPECT_EQ(held.size(), followers) << when << ": two bots share an offset";
}

// More bots than offset points: the formation is repeated behind itself, so
// every bot still gets an offset of its own (one warning for the level), and
// offsets of dead and promoted bots go back to the pool so that later bots
// get them again instead of new ones being made.
TEST_F(CrowdTest, CrowdGrownPastItsOffsetPointsExtendsTheFormation) {
    Options o;
    o.botsToSpawn = 4;
    o.offsetPoints = 5;
    Load(o);
    CrowdController& c = crowd();
    h.flow->HandleGameStart();
    log.Clear();
    for (int i = 0; i < 20; ++i) ASSERT_NE(c.SwawnBot(), nullptr);
    EXPECT_TRUE(c.UnUsedRandomOffsets().Empty());
    EXPECT_EQ(c.UnUsedRandomOffsets().Extended(), 19);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 1u) << "one warning when the formation runs out, not one per bot";
    ExpectEveryFollowerHoldsItsOwnOffset(c, "after growing");
    ExpectOffsetsConserved(c, 24, "after growing");

    // A finger-up reshuffles 24 followers over the 24 offsets: none is made.
    Press();
    Run(1);
    Release();
    Run(1);
    ExpectEveryFollowerHoldsItsOwnOffset(c, "after a reshuffle");
    ExpectOffsetsConserved(c, 24, "after a reshuffle");
    EXPECT_EQ(c.UnUsedRandomOffsets().Extended(), 19);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 1u);

    // Deaths give their offsets back, so a new bot takes one of them.
    const std::vector<FollowerBot*> bots = LiveBots();
    int drowned = 0;
    for (FollowerBot* b : bots)
        if (!b->IsLeader() && drowned < 6) {
            Drown(*b);
            ++drowned;
        }
    Run(2);
    EXPECT_EQ(c.UnUsedRandomOffsets().Size(), 6u);
    FollowerBot* fresh = c.SwawnBot();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->LastRandomOffset(), Vector3(0));
    EXPECT_EQ(c.UnUsedRandomOffsets().Extended(), 19);
    ExpectOffsetsConserved(c, 24, "after deaths and a spawn");

    // The leader's death promotes a follower: its offset goes back too.
    FollowerBot* leader = c.LeaderBot();
    Drown(*leader);
    Run(2);
    ASSERT_NE(c.LeaderBot(), nullptr);
    EXPECT_NE(c.LeaderBot(), leader);
    EXPECT_EQ(c.LeaderBot()->LastRandomOffset(), Vector3(0));
    ExpectEveryFollowerHoldsItsOwnOffset(c, "after a promotion");
    ExpectOffsetsConserved(c, 24, "after a promotion");
    EXPECT_EQ(Errors(), 0u) << LogText();
}

// The level built for a level number: the list in order, then looping back to
// m_LevelsToLoopFrom after the last; an override wins whatever the number.
TEST_F(CrowdTest, LevelNumberPicksTheLevelAndLoopsBackAfterTheLast) {
    Load();
    SGameController& gm = *h.gm.Get();
    std::vector<std::shared_ptr<LevelObject>> levels;
    for (const char* name : {"L1", "L2", "L3"}) {
        auto l = std::make_shared<LevelObject>();
        l->SetName(name);
        levels.push_back(l);
    }
    gm.SetLevels(levels, 2);
    struct Case {
        int32_t level;
        const char* built;
    };
    for (const Case& c : {Case{1, "L1"}, Case{3, "L3"}, Case{4, "L2"}, Case{5, "L3"}, Case{6, "L2"}}) {
        gm.SetCurrentLevelNumber(c.level);
        gm.BuildLevel();
        ASSERT_NE(gm.CurrentLevelObject(), nullptr);
        EXPECT_EQ(gm.CurrentLevelObject()->name(), c.built) << "level " << c.level;
    }
    auto special = std::make_shared<LevelObject>();
    special->SetName("Special");
    gm.SetOverrideLevel(special);
    for (int32_t level : {1, 7}) {
        gm.SetCurrentLevelNumber(level);
        gm.BuildLevel();
        EXPECT_EQ(gm.CurrentLevelObject(), special.get()) << "level " << level;
    }
}

// A level entry that is empty (not set, or its file could not be read) is
// played as the next readable level in play order, with an error naming the
// entry; the level is built, so its end and a success come as for any other.
// With no readable level at all nothing is built and nothing of the last
// level stays current.
TEST_F(CrowdTest, UnreadableLevelEntryIsPlayedAsTheNextReadableOne) {
    Load();
    SGameController& gm = *h.gm.Get();
    auto named = [](const char* name) {
        auto l = std::make_shared<LevelObject>();
        l->SetName(name);
        return l;
    };
    // Loops from the second entry after the last.
    gm.SetLevels({named("L1"), nullptr, named("L3"), nullptr}, 2);
    struct Case {
        int32_t level;
        const char* built;
        const char* error;  // a part of the error logged, or null for none
    };
    const Case cases[] = {
        {1, "L1", nullptr},
        {2, "L3", "m_LevelObjects[1] (level 2) is not set or could not be read; building m_LevelObjects[2] (\"L3\")"},
        // The last entry goes on at the loop's start, itself empty, then L3.
        {4, "L3", "m_LevelObjects[3] (level 4) is not set or could not be read; building m_LevelObjects[2] (\"L3\")"},
        {5, "L3", "m_LevelObjects[1] (level 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const size_t errorsBefore = Errors();
        const int32_t buildsBefore = gm.BuildCount();
        gm.SetCurrentLevelNumber(c.level);
        gm.BuildLevel();
        ASSERT_NE(gm.CurrentLevelObject(), nullptr);
        EXPECT_EQ(gm.CurrentLevelObject()->name(), c.built);
        EXPECT_EQ(gm.BuildCount(), buildsBefore + 1);
        EXPECT_EQ(Errors() - errorsBefore, c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_NE(LogText().find(c.error), std::string::npos) << LogText();
        }
    }

    gm.SetLevels({nullptr, nullptr}, 1);
    gm.SetCurrentLevelNumber(2);
    const int32_t buildsBefore = gm.BuildCount();
    const size_t errorsBefore = Errors();
    gm.BuildLevel();
    EXPECT_EQ(gm.CurrentLevelObject(), nullptr) << "the level before stays no more current than its track";
    EXPECT_TRUE(gm.Splines().empty());
    EXPECT_EQ(gm.BuildCount(), buildsBefore);
    EXPECT_EQ(Errors() - errorsBefore, 1u);
    EXPECT_NE(LogText().find("nor could any other level; no level built"), std::string::npos) << LogText();
}

}  // namespace
}  // namespace crowd_test
