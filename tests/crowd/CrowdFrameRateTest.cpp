// The same finger hold must build the same tower whatever the frame rate: a
// player on a slow phone and one on a fast one hold for the same seconds and
// get the same crowd.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

struct FrameRate {
    float fps;
};

std::string Name(const ::testing::TestParamInfo<FrameRate>& info) {
    return std::to_string(static_cast<int>(info.param.fps)) + "fps";
}

class CrowdFrameRateTest : public CrowdTest, public ::testing::WithParamInterface<FrameRate> {
protected:
    float Dt() const { return 1.0f / GetParam().fps; }
    // Runs simulated seconds at the case's frame rate.
    void RunSeconds(float seconds) { Run(static_cast<int>(std::lround(seconds / Dt())), Dt()); }
    // Runs at the case's frame rate until `done` holds, for at most `seconds`;
    // the simulated seconds it took, or a negative value if it never held.
    template <class F>
    float SecondsUntil(F done, float seconds) {
        const int frames = static_cast<int>(std::lround(seconds / Dt()));
        for (int i = 0; i <= frames; ++i) {
            if (done()) return static_cast<float>(i) * Dt();
            engine.Step(Dt());
        }
        return -1.0f;
    }
    std::set<int> Slots() {
        std::set<int> slots;
        for (FollowerBot* b : LiveBots())
            if (!b->IsLeader() && b->CurrentState == FollowerBot::State::STACK_UP) slots.insert(b->StackIndex());
        return slots;
    }
};

// Start, a third of a second of running, then a hold of six seconds and a
// release: every follower climbs into its own slot, stands at its height, and
// after the release lands and runs on.
TEST_P(CrowdFrameRateTest, HoldBuildsTheWholeTowerAndReleaseLandsEveryBot) {
    Options o;
    o.botsToSpawn = 8;
    o.platformLength = 1200;
    Load(o);
    h.flow->HandleGameStart();
    RunSeconds(1.0f / 3.0f);

    Press();
    const float built = SecondsUntil([&] { return crowd().BotCountInStack() == 9; }, 6.0f);
    ASSERT_GE(built, 0.0f) << "tower books hold " << crowd().BotCountInStack() << " of 9 at " << GetParam().fps
                           << " fps";
    // The eight followers start within a few body widths of the leader, so
    // the last of them has its slot well within a second at any of the rates;
    // a rate that makes bots miss the leader or stall on the way falls far
    // behind.
    EXPECT_LT(built, 1.0f) << "took " << built << " s";
    RunSeconds(6.0f - built);
    EXPECT_EQ(crowd().MaxTowerCount(), 9);
    EXPECT_EQ(Slots(), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (FollowerBot* b : LiveBots()) {
        if (b->IsLeader()) continue;
        EXPECT_EQ(b->transform().parent(), crowd().StackParent()) << b->name();
        EXPECT_NEAR(b->transform().localPosition().y, 10.0f * float(b->StackIndex()), 1e-3f) << b->name();
    }
    EXPECT_EQ(Count(eng::HapticTypes::MediumImpact), 8u) << "every climb ended with its landing in the tower";

    Release();
    const float landed = SecondsUntil(
        [&] {
            for (FollowerBot* b : LiveBots())
                if (b->CurrentState != FollowerBot::State::RANDOM_MOVE) return false;
            return true;
        },
        6.0f);
    ASSERT_GE(landed, 0.0f) << "not every bot came down";
    EXPECT_EQ(crowd().AliveBotCount(), 9);
    EXPECT_EQ(Count(eng::HapticTypes::MediumImpact), 16u) << "and each landed on the ground once";
    EXPECT_EQ(Errors(), 0u) << LogText();
}

INSTANTIATE_TEST_SUITE_P(Rates, CrowdFrameRateTest,
                         ::testing::Values(FrameRate{30}, FrameRate{60}, FrameRate{120}), Name);

}  // namespace
}  // namespace crowd_test
