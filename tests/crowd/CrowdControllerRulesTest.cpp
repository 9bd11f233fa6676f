// The crowd's own rules read closely: which presses it refuses (and that the
// release after a refused press still reshuffles the formation), a bot made
// for a bot collectible, the point the crowd runs towards, and which
// collectibles a bot may claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modes/crowd/Collectible.h"
#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

// Answers the interface ray cast with objects carrying the given tags, front
// to back.
class TaggedHits final : public eng::GuiRaycaster {
public:
    std::vector<eng::Ref<eng::Object>> hits;
    void RaycastGui(eng::Vector2, std::vector<eng::RaycastResult>& out) override {
        for (const auto& h : hits) out.push_back({h, 0, 0});
    }
};

std::vector<Vector3> HeldOffsets(CrowdController& c) {
    std::vector<Vector3> out;
    for (const auto& ref : c.Bots())
        if (FollowerBot* b = ref.Get()) out.push_back(b->LastRandomOffset());
    return out;
}

struct PressCase {
    const char* name;
    int32_t level;
    std::vector<const char*> hits;  // tags of the interface objects under the finger, front first
    bool stacks;
};

class PressTest : public CrowdTest, public ::testing::WithParamInterface<PressCase> {};

// Only the front object under the finger decides; the first level refuses
// presses until its onboarding is done. Whatever the press did, the release
// hands every follower a new offset from the pool.
TEST_P(PressTest, RefusedOnlyByAGuiTaggedFrontHitOrTheFirstLevelsOnboardingAndTheReleaseReshuffles) {
    const PressCase& pc = GetParam();
    Options o;
    o.botsToSpawn = 5;
    o.offsetPoints = 20;
    Load(o, pc.level);
    CrowdController& c = crowd();
    TaggedHits ui;
    for (const char* tag : pc.hits) {
        eng::Object* e = engine.CreateObject("Element");
        e->SetTag(tag);
        ui.hits.emplace_back(e);
    }
    eng::Touch::Get().SetGuiRaycaster(&ui);

    const std::vector<Vector3> before = HeldOffsets(c);
    const size_t pooled = c.UnUsedRandomOffsets().Size();
    Press();
    Run(1);
    EXPECT_EQ(c.ShouldStackUp(), pc.stacks);
    EXPECT_EQ(c.BotCountInStack(), pc.stacks ? 1 : 0) << "the leader alone takes slot 0";
    Release();
    Run(1);
    EXPECT_FALSE(c.ShouldStackUp());
    EXPECT_EQ(c.BotCountInStack(), 0);
    EXPECT_NE(HeldOffsets(c), before) << "the release reshuffles the formation";
    EXPECT_EQ(c.UnUsedRandomOffsets().Size(), pooled) << "each follower gave one back and drew one";
    eng::Touch::Get().SetGuiRaycaster(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, PressTest,
    ::testing::Values(PressCase{"GuiInFront", 2, {"GUI", "Untagged"}, false},
                      PressCase{"GuiBehindAnotherElement", 2, {"Untagged", "GUI"}, true},
                      PressCase{"NoElement", 2, {}, true},
                      PressCase{"FirstLevelBeforeOnboarding", 1, {}, false}),
    [](const ::testing::TestParamInfo<PressCase>& i) { return std::string(i.param.name); });

// A bot for a bot collectible is named after the number of live bots before
// it (so names repeat after deaths), belongs to the crowd and runs towards the
// marker, holds an offset taken out of the pool, and waits to be placed and
// started by its collectible.
TEST_F(CrowdTest, SwawnBotIsNamedByTheLiveCountAndDrawsItsOffsetFromThePool) {
    Options o;
    o.botsToSpawn = 2;
    o.offsetPoints = 10;
    Load(o);
    CrowdController& c = crowd();
    h.flow->HandleGameStart();
    Run(2);
    ASSERT_EQ(c.Bots().size(), 3u) << "two spawned bots and the leader";

    const std::vector<Vector3> pool = c.UnUsedRandomOffsets().Items();
    FollowerBot* b = c.SwawnBot();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name(), "Bot-3");
    EXPECT_EQ(c.Bots().back().Get(), b);
    EXPECT_EQ(b->transform().parent(), &c.transform());
    EXPECT_EQ(b->TargetTransform(), c.MarkerTarget());
    EXPECT_EQ(b->CrowdController(), &c);
    EXPECT_EQ(b->CurrentState, Velta::Tech::kNoState);
    const Vector3 held = b->LastRandomOffset();
    EXPECT_NE(std::find(pool.begin(), pool.end(), held), pool.end()) << "drawn from the pool";
    const auto& now = c.UnUsedRandomOffsets().Items();
    EXPECT_EQ(now.size(), pool.size() - 1);
    EXPECT_EQ(std::count(now.begin(), now.end(), held), std::count(pool.begin(), pool.end(), held) - 1);

    Drown(*c.Bots()[0].Get());
    Drown(*c.Bots()[1].Get());
    Run(1);
    ASSERT_EQ(c.Bots().size(), 2u);
    EXPECT_EQ(c.SwawnBot()->name(), "Bot-2") << "the count, not a running number";
}

// The crowd runs towards the marker along the track but keeps the marker's
// starting sideways position; a bot may claim a collectible only while the
// finger is up and only when the collectible still lies ahead of it.
TEST_F(CrowdTest, CrowdTargetKeepsTheStartingSideAndOnlyCollectiblesAheadAreClaimedWithTheFingerUp) {
    Load();
    CrowdController& c = crowd();
    eng::Transform& marker = h.marker->transform();
    const Vector3 start = marker.position();
    EXPECT_EQ(c.NormalizedTargetPosition(), start);
    marker.SetPosition(start + Vector3(25, 3, 40));
    EXPECT_EQ(c.NormalizedTargetPosition(), Vector3(start.x, start.y + 3, start.z + 40));
    marker.SetPosition(start);

    FollowerBot* bot = h.leader.Get();
    const Vector3 at = bot->transform().position();
    struct Case {
        float dz;  // of the collectible from the bot, along the track
        bool fingerDown;
        bool claimable;
    };
    auto coin = crowd_scene::Collectible("CoinCollectible");
    for (const Case& k : {Case{50, false, true}, Case{-10, false, false}, Case{50, true, false}, Case{-10, true, false}}) {
        // Well off to the side, so that no bot meets it.
        eng::Object* o = eng::Instantiate(*coin, nullptr, Vector3(at.x + 150, at.y, at.z + k.dz));
        Collectible* col = o->GetComponent<Collectible>();
        ASSERT_NE(col, nullptr);
        if (k.fingerDown) c.OnFingerDown(eng::Finger{});
        EXPECT_EQ(c.CanBotCanCollectCollectible(bot, col), k.claimable)
            << "dz " << k.dz << (k.fingerDown ? ", finger down" : ", finger up");
        c.OnFingerUp(eng::Finger{});
        eng::Destroy(o);
        Run(1);
    }
}

}  // namespace
}  // namespace crowd_test
