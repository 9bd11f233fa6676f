// One bot's own rules: the movement primitive, the leader flag, the near-field
// exception while stacking, and a fall out of the tower.
#include <gtest/gtest.h>

#include "modes/crowd/Collectible.h"
#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

class CrowdBotTest : public CrowdTest {
protected:
    // A running follower standing on the floor.
    FollowerBot& GroundedFollower() {
        h.flow->HandleGameStart();
        Run(20);
        for (FollowerBot* b : LiveBots())
            if (!b->IsLeader() && b->CharacterController()->isGrounded()) return *b;
        ADD_FAILURE() << "no grounded follower";
        return *LiveBots().front();
    }
};

TEST_F(CrowdBotTest, MoveCharacterEasesSpeedJumpsAndPushesOnTheGroundOnly) {
    Load();
    FollowerBot& b = GroundedFollower();
    const float dt = eng::Time::deltaTime();

    // Grounded: the speed eases by at most 50 a second, the velocity follows
    // the direction, and both jump requests are used up in the same step.
    b.SetCurrentSpeed(0);
    b.SetShouldJump(true);
    b.SetShouldPush(true);
    b.SetJumpForce(70);
    b.SetPushForce(90);
    b.MoveCharacter({1, 0, 0}, 40, 1, false);
    EXPECT_NEAR(b.CurrentSpeed(), 50 * dt, 1e-4f);
    EXPECT_NEAR(b.CharacterMoveDirection().x, 50 * dt, 1e-4f);
    EXPECT_NEAR(b.CharacterMoveDirection().y, 70 - FollowerBot::GRAVITY * dt, 1e-3f);
    EXPECT_FLOAT_EQ(b.CharacterMoveDirection().z, 90.0f);
    EXPECT_FALSE(b.ShouldJump());
    EXPECT_FALSE(b.ShouldPush());

    // In the air and not forced: direction and speed do nothing, gravity acts.
    b.transform().SetPosition(b.transform().position() + Vector3(0, 60, 0));
    b.SetCharacterMoveDirection({3, 0, 4});
    b.MoveCharacter({-1, 0, 0}, 200, 2, false);
    ASSERT_FALSE(b.CharacterController()->isGrounded());
    EXPECT_FLOAT_EQ(b.CharacterMoveDirection().x, 3.0f);
    EXPECT_FLOAT_EQ(b.CharacterMoveDirection().z, 4.0f);
    EXPECT_NEAR(b.CharacterMoveDirection().y, -FollowerBot::GRAVITY * dt * 2, 1e-3f);
    EXPECT_NEAR(b.CurrentSpeed(), 50 * dt, 1e-4f) << "the speed waits for the ground";

    // Forced, even in the air.
    b.MoveCharacter({0, 0, 1}, 200, 1, true);
    EXPECT_NEAR(b.CurrentSpeed(), 100 * dt, 1e-4f);
    EXPECT_NEAR(b.CharacterMoveDirection().z, 100 * dt, 1e-4f);

    // It faces along its velocity, flattened.
    b.SetCharacterMoveDirection({0, 0, 0});
    b.MoveCharacter({1, 0, 0}, 200, 0, true);
    const Vector3 fwd = b.transform().forward();
    EXPECT_NEAR(fwd.x, 1.0f, 1e-3f);
    EXPECT_NEAR(fwd.y, 0.0f, 1e-3f);
}

TEST_F(CrowdBotTest, BecomingLeaderDropsTheOffsetWithoutPoolingIt) {
    Load();
    FollowerBot& b = *crowd().Bots().front().Get();
    const Vector3 held = b.LastRandomOffset();
    ASSERT_NE(held, Vector3(0));
    const size_t pooled = crowd().UnUsedRandomOffsets().Size();
    b.SetIsLeader(true);
    EXPECT_EQ(b.LastRandomOffset(), Vector3(0));
    EXPECT_EQ(crowd().UnUsedRandomOffsets().Size(), pooled);
}

// While stacking up, a follower passes bot collectibles by but still takes
// coins through their near field.
TEST_F(CrowdBotTest, StackingFollowerTakesCoinsButNotBotsThroughTheNearField) {
    Load();
    FollowerBot& b = GroundedFollower();
    Press();
    Run(1);
    ASSERT_EQ(b.CurrentState, FollowerBot::State::STACK_UP);
    struct Case {
        const char* kind;
        Collectible::State expected;
    };
    for (const Case& c : {Case{"BotCollectible", Collectible::State::AVAILABLE},
                          Case{"CoinCollectible", Collectible::State::COLLECTED}}) {
        eng::Object* o = eng::Instantiate(crowd_scene::Collectible(c.kind, 4, 12), nullptr, b.transform().position());
        eng::Ref<Collectible> col(o->GetComponent<Collectible>());
        Run(2);  // at least one physics step
        const Collectible::State got = col ? col->CurrentState() : Collectible::State::COLLECTED;
        EXPECT_EQ(got, c.expected) << c.kind;
        EXPECT_FALSE(b.Doc().CollectibleTarget) << c.kind << ": nothing is claimed while the finger is down";
        if (col) eng::Destroy(&col->gameObject());
        Run(1);
    }
}

// A bot that falls out of the tower dies as a bot outside it: it leaves the
// anchor first, and the bots above it keep standing.
TEST_F(CrowdBotTest, FallFromTheTowerLeavesTheAnchorAndKeepsTheBotsAbove) {
    Options o;
    o.botsToSpawn = 3;
    Load(o);
    h.flow->HandleGameStart();
    Run(20);
    Press();
    ASSERT_TRUE(RunUntil([&] { return crowd().BotCountInStack() == 4; }, 600));
    Run(60);
    FollowerBot* s1 = nullptr;
    FollowerBot* s2 = nullptr;
    for (FollowerBot* b : LiveBots()) {
        if (b->StackIndex() == 1) s1 = b;
        if (b->StackIndex() == 2) s2 = b;
    }
    ASSERT_TRUE(s1 && s2);
    FollowerBot* above = s2;
    eng::Ref<FollowerBot> fallen(s1);
    s1->transform().SetPosition(s1->transform().position() - Vector3(0, 200, 0));
    Run(1);
    EXPECT_FALSE(fallen);
    EXPECT_EQ(above->CurrentState, FollowerBot::State::STACK_UP) << "the bot above keeps standing";
    EXPECT_FALSE(above->Doc().JumpOnDestack);
    EXPECT_EQ(crowd().BotCountInStack(), 3);
}

}  // namespace
}  // namespace crowd_test
