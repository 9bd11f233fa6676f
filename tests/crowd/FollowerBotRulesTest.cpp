// A follower's own rules, case by case: what each state asks of the movement
// step (speed, direction, the jumper zone's forced jump), the leader's slide
// towards the marker, the claim of a tower slot and the drop off it, the
// landing, the collapse above a dead tower member, the leader's succession,
// the trigger and contact reactions, the fall into the water and each
// moment's effects. Handlers, trigger moments and updates are called directly
// on bots placed by hand, between frames, so each case sees exactly the
// positions it sets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "modes/crowd/Collectible.h"
#include "modes/crowd/FollowerBotStackUp.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioSource.h"
#include "platform/content/Template.h"
#include "platform/physics/BoxCollider.h"
#include "presentation/ParticleManager.h"
#include "platform/content/Content.h"
#include "platform/particles/ParticleSystem.h"
#include "presentation/SoundManager.h"
#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

using State = FollowerBot::State;

class BotRulesTest : public CrowdTest {
protected:
    // A run of three followers, settled on the floor of the first platform.
    void StartRun() {
        Options o;
        o.botsToSpawn = 3;
        Load(o);
        h.flow->HandleGameStart();
        Run(30);
    }
    FollowerBot& Leader() { return *crowd().LeaderBot(); }
    // The i-th follower standing on the floor.
    FollowerBot& Follower(int i = 0) {
        for (FollowerBot* b : LiveBots())
            if (!b->IsLeader() && b->CharacterController()->isGrounded() && i-- == 0) return *b;
        ADD_FAILURE() << "not enough grounded followers";
        return *LiveBots().front();
    }
    // Moves the leader so that `b` stands at `offset` from it. Only the leader
    // moves, so the follower keeps the floor it stands on.
    void PutLeaderSoThat(FollowerBot& b, const Vector3& offset) {
        Leader().transform().SetPosition(b.transform().position() - offset);
    }
    // One update of the bot's current state, as its per-frame forwarding runs it.
    static void Tick(FollowerBot& b) { b.currentHandler()->OnUpdate(); }
    static void Enter(FollowerBot& b, eng::Collider& c) { static_cast<eng::Behaviour&>(b).OnTriggerEnter(c); }
    // A trigger volume tagged `tag`, far off the track so that no physics step
    // ever meets it: only the direct calls of a case do.
    eng::Collider& Volume(const char* tag) {
        eng::Object* o = engine.CreateObject(tag);
        o->SetTag(tag);
        o->transform().SetPosition({5000, 0, 0});
        auto* box = o->AddComponent<eng::BoxCollider>();
        box->SetIsTrigger(true);
        return *box;
    }
    Collectible& Coin(const Vector3& at) {
        eng::Object* o = eng::Instantiate(crowd_scene::Collectible("CoinCollectible"), nullptr, at);
        return *o->GetComponent<Collectible>();
    }
    static float Dt() { return eng::Time::deltaTime(); }
};

// Formation running, the collectible chase and the catch-up of a bot left far
// behind each ask their own speed; the bot's speed only eases towards it (50 a
// second), so a bot already at the asked speed keeps it exactly.
TEST_F(BotRulesTest, RandomMoveAsksTheSpeedOfItsSituation) {
    StartRun();
    FollowerBot& b = Follower();
    ASSERT_EQ(b.CurrentState, State::RANDOM_MOVE);
    const float v = b.DefaultRadomMoveSpeed();
    Collectible& coin = Coin(b.transform().position() + Vector3(30, 40, 30));
    struct Case {
        const char* name;
        Vector3 fromLeader;
        bool chasing;
        float times;
    };
    for (const Case& c : {Case{"behind, 100.5 away", {0, 0, -100.5f}, false, 2.0f},
                          Case{"ahead, 100.5 away", {0, 0, 100.5f}, false, 1.0f},
                          Case{"behind, 99.5 away", {0, 0, -99.5f}, false, 1.0f},
                          Case{"chasing a collectible", {0, 0, -50}, true, 1.5f},
                          Case{"chasing, fallen far behind", {0, 0, -100.5f}, true, 2.0f},
                          Case{"chasing, far ahead", {0, 0, 100.5f}, true, 1.5f}}) {
        PutLeaderSoThat(b, c.fromLeader);
        b.Doc().CollectibleTarget = c.chasing ? &coin : nullptr;
        b.SetCurrentSpeed(v * c.times);
        ASSERT_TRUE(b.CharacterController()->isGrounded()) << c.name;
        Tick(b);
        EXPECT_FLOAT_EQ(b.CurrentSpeed(), v * c.times) << c.name;
    }
}

// A chased collectible is taken once it is within 10 units, height left out,
// and the bot still runs towards it in that frame; farther away it only runs.
TEST_F(BotRulesTest, ChaseCollectsWithinTenUnitsAcrossTheGround) {
    StartRun();
    struct Case {
        const char* name;
        float across;
        float height;
        bool collected;
    };
    int i = 0;
    for (const Case& c : {Case{"9.9 across, far above", 9.9f, 50, true}, Case{"10.1 across", 10.1f, 0, false}}) {
        FollowerBot& b = Follower(i++);
        Collectible& coin = Coin(b.transform().position() + Vector3(c.across, c.height, 0));
        coin.Target(&b);
        b.Doc().CollectibleTarget = &coin;
        b.SetCharacterMoveDirection(Vector3(0));
        Tick(b);
        EXPECT_EQ(coin.CurrentState(), c.collected ? Collectible::State::COLLECTED : Collectible::State::TARGETED)
            << c.name;
        EXPECT_EQ(b.Doc().CollectibleTarget.Get() == nullptr, c.collected) << c.name;
        EXPECT_NEAR(b.CharacterMoveDirection().x, b.CurrentSpeed(), 1e-3f) << c.name << ": runs straight at it";
        EXPECT_NEAR(b.CharacterMoveDirection().z, 0.0f, 1e-3f) << c.name;
    }
}

// On its formation point (0.1 or nearer) a grounded bot stands: only gravity.
TEST_F(BotRulesTest, BotOnItsFormationPointStandsStill) {
    StartRun();
    FollowerBot& b = Follower();
    for (const Vector3 off : {Vector3(0), Vector3(0.05f, 0, 0.05f)}) {
        b.transform().SetPosition(crowd().NormalizedTargetPosition() + b.LastRandomOffset() + off);
        b.SetCharacterMoveDirection({5, 5, 5});
        Tick(b);
        EXPECT_EQ(b.CharacterMoveDirection().x, 0.0f);
        EXPECT_EQ(b.CharacterMoveDirection().z, 0.0f);
        EXPECT_NEAR(b.CharacterMoveDirection().y, -FollowerBot::GRAVITY * Dt(), 1e-3f);
    }
}

// Inside a jumper zone each of the three moving states restarts a forward jump
// every frame, with a jump force of its own, whatever the bot was doing.
TEST_F(BotRulesTest, JumperZoneRestartsAForwardJumpInEachMovingState) {
    StartRun();
    FollowerBot& b = Follower();
    const float power = crowd().JumpPower();
    const float push = crowd().ForwardPushOnLeaderDeath();
    struct Case {
        int32_t state;
        float jumpForce;
    };
    for (const Case& c : {Case{State::RANDOM_MOVE, power / 1.5f}, Case{State::STACK_UP, power / 1.7f},
                          Case{State::STACK_DOWN, power * 0.5f}}) {
        b.ChangeState(c.state);
        b.Doc().IsInJumpingZone = true;
        b.SetCharacterMoveDirection({7, 7, 7});
        b.transform().SetPosition(Leader().transform().position() + Vector3(0, 0, -5));  // close enough to claim
        Tick(b);
        EXPECT_FLOAT_EQ(b.JumpForce(), c.jumpForce) << c.state;
        EXPECT_FLOAT_EQ(b.PushForce(), push) << c.state;
        EXPECT_FALSE(b.ShouldJump()) << c.state << ": used up by the forced move";
        EXPECT_FALSE(b.ShouldPush()) << c.state;
        EXPECT_FLOAT_EQ(b.CharacterMoveDirection().x, 0.0f) << c.state;
        EXPECT_NEAR(b.CharacterMoveDirection().y, c.jumpForce - FollowerBot::GRAVITY * Dt(), 1e-3f) << c.state;
        EXPECT_FLOAT_EQ(b.CharacterMoveDirection().z, push) << c.state;
        if (c.state == State::STACK_UP) {
            auto* up = dynamic_cast<FollowerBotStackUp*>(b.currentHandler());
            ASSERT_NE(up, nullptr);
            EXPECT_FALSE(up->StackUpInitiated()) << "no slot is claimed from inside the zone";
        }
        b.Doc().IsInJumpingZone = false;
    }
}

// Entering a jumper asks for a jump of the full jump power, except for a
// follower stacking up; the leader is asked whatever its state.
TEST_F(BotRulesTest, JumperTriggerAsksForAJumpUnlessAFollowerIsStackingUp) {
    StartRun();
    eng::Collider& jumper = Volume("Jumper");
    struct Case {
        bool leader;
        int32_t state;
        bool jumps;
    };
    for (const Case& c : {Case{false, State::RANDOM_MOVE, true}, Case{false, State::STACK_UP, false},
                          Case{false, State::STACK_DOWN, true}, Case{true, State::RANDOM_MOVE, true},
                          Case{true, State::STACK_UP, true}}) {
        FollowerBot& b = c.leader ? Leader() : Follower();
        b.ChangeState(c.state);
        b.SetShouldJump(false);
        b.SetJumpForce(0);
        Enter(b, jumper);
        const std::string name = std::string(c.leader ? "leader" : "follower") + " in " + std::to_string(c.state);
        EXPECT_EQ(b.ShouldJump(), c.jumps) << name;
        EXPECT_FLOAT_EQ(b.JumpForce(), c.jumps ? crowd().JumpPower() : 0.0f) << name;
    }
}

// A collectible's outer trigger makes a follower claim it (finger up, ahead of
// it on the track); the leader never claims, but takes it through the near field.
TEST_F(BotRulesTest, OuterTriggerClaimsForFollowersAndTheNearFieldCollectsForAnyBot) {
    StartRun();
    struct Case {
        const char* name;
        bool leader;
        bool nearField;
        bool fingerDown;
        Collectible::State expected;
    };
    for (const Case& c : {Case{"follower, outer", false, false, false, Collectible::State::TARGETED},
                          Case{"follower, outer, finger down", false, false, true, Collectible::State::AVAILABLE},
                          Case{"leader, outer", true, false, false, Collectible::State::AVAILABLE},
                          Case{"leader, near field", true, true, false, Collectible::State::COLLECTED}}) {
        FollowerBot& b = c.leader ? Leader() : Follower();
        b.Doc().CollectibleTarget = nullptr;
        Collectible& coin = Coin(b.transform().position() + Vector3(0, 0, 60));
        eng::Object& o = coin.gameObject();
        eng::Collider* outer = o.GetComponent<eng::BoxCollider>();
        eng::Collider* nearField = o.transform().GetChild(0)->gameObject().GetComponent<eng::BoxCollider>();
        ASSERT_TRUE(outer && nearField);
        if (c.fingerDown) crowd().OnFingerDown(eng::Finger{});
        Enter(b, c.nearField ? *nearField : *outer);
        if (c.fingerDown) crowd().OnFingerUp(eng::Finger{});
        EXPECT_EQ(coin.CurrentState(), c.expected) << c.name;
        EXPECT_EQ(b.Doc().CollectibleTarget.Get() == &coin, c.expected == Collectible::State::TARGETED) << c.name;
    }
}

// Only bots standing above a dead tower member jump off; a bot already coming
// down keeps the small jump, one leaving the tower has it dropped on entry.
TEST_F(BotRulesTest, DeathInTheTowerBringsDownOnlyTheBotsAboveIt) {
    StartRun();
    FollowerBot& dead = Follower(0);
    FollowerBot& b = Follower(1);
    struct Case {
        int32_t deadIndex;
        int32_t ownIndex;
        int32_t state;
        bool jumpsOff;
        int32_t stateAfter;
        bool keepsJump;
    };
    for (const Case& c : {Case{-1, 3, State::STACK_UP, false, State::STACK_UP, false},
                          Case{2, 2, State::STACK_UP, false, State::STACK_UP, false},
                          Case{2, 1, State::STACK_UP, false, State::STACK_UP, false},
                          Case{2, -1, State::RANDOM_MOVE, false, State::RANDOM_MOVE, false},
                          Case{2, 3, State::STACK_UP, true, State::STACK_DOWN, false},
                          Case{2, 3, State::STACK_DOWN, true, State::STACK_DOWN, true}}) {
        const std::string name = std::to_string(c.ownIndex) + " over dead " + std::to_string(c.deadIndex) + " in " +
                                 std::to_string(c.state);
        b.ChangeState(State::RANDOM_MOVE);
        b.ChangeState(c.state);
        b.Doc().StackedIndex = c.ownIndex;
        b.Doc().JumpOnDestack = false;
        b.SetShouldJump(false);
        b.SetJumpForce(0);
        dead.Doc().StackedIndex = c.deadIndex;
        b.OnSomeBotDead(&dead);
        EXPECT_EQ(b.CurrentState, c.stateAfter) << name;
        EXPECT_EQ(b.Doc().JumpOnDestack, c.jumpsOff) << name;
        EXPECT_EQ(b.ShouldJump(), c.keepsJump) << name;
        EXPECT_FLOAT_EQ(b.JumpForce(), c.jumpsOff ? crowd().JumpPower() * 0.25f : 0.0f) << name;
    }
}

// Landing ends the drop: a bot near the leader or ahead of it slows to its
// cruising speed, one landing far behind keeps the drop's extra speed.
TEST_F(BotRulesTest, LandingKeepsTheDropSpeedOnlyFarBehindTheLeader) {
    StartRun();
    FollowerBot& b = Follower();
    const float v = b.DefaultRadomMoveSpeed();
    struct Case {
        const char* name;
        Vector3 fromLeader;
        float times;
    };
    size_t landings = 0;
    for (const Case& c : {Case{"20 behind", {0, 0, -20}, 1.0f}, Case{"40 behind", {0, 0, -40}, 1.4f},
                          Case{"40 ahead", {0, 0, 40}, 1.0f}, Case{"35 aside and behind", {25, 0, -25}, 1.4f}}) {
        b.ChangeState(State::RANDOM_MOVE);
        b.ChangeState(State::STACK_UP);
        b.ChangeState(State::STACK_DOWN);
        ASSERT_FLOAT_EQ(b.CurrentSpeed(), v * 1.4f) << c.name;
        b.Doc().JumpOnDestack = true;
        PutLeaderSoThat(b, c.fromLeader);
        b.Doc().IsHittingPlatform = true;
        Tick(b);
        ++landings;
        EXPECT_EQ(b.CurrentState, State::RANDOM_MOVE) << c.name;
        EXPECT_FLOAT_EQ(b.CurrentSpeed(), v * c.times) << c.name;
        EXPECT_FALSE(b.Doc().JumpOnDestack) << c.name;
        EXPECT_FALSE(b.Doc().CanStackUp) << c.name << ": not before 0.3 s";
        EXPECT_EQ(Count(eng::HapticTypes::MediumImpact), landings) << c.name;
    }
}

// Coming down, a bot walks the way it was given when it left the tower (the
// marker's x and height, the leader's z); after a collapse below it, it heads
// for wherever the marker is now.
TEST_F(BotRulesTest, ComingDownHeadsForTheMarkerOnlyAfterACollapse) {
    StartRun();
    for (const bool collapse : {false, true}) {
        FollowerBot& b = Follower(collapse ? 1 : 0);
        eng::Transform& marker = *b.TargetTransform();
        b.ChangeState(State::STACK_UP);
        const Vector3 p = b.transform().position();
        const Vector3 m = marker.position();
        const Vector3 l = Leader().transform().position();
        b.ChangeState(State::STACK_DOWN);
        b.Doc().JumpOnDestack = collapse;
        marker.SetPosition(p + Vector3(-100, 0, 0));  // the marker has moved since
        Tick(b);
        const Vector3 d = glm::normalize(collapse ? Vector3(-100, 0, 0) : Vector3(m.x, m.y, l.z) - p);
        const char* name = collapse ? "after a collapse" : "plain drop";
        EXPECT_NEAR(b.CharacterMoveDirection().x, d.x * b.CurrentSpeed(), 1e-3f) << name;
        EXPECT_NEAR(b.CharacterMoveDirection().z, d.z * b.CurrentSpeed(), 1e-3f) << name;
        marker.SetPosition(m);
    }
}

// A stacking follower claims a slot only within 30 units of the leader; the
// climb takes a tenth of a second plus a hundredth per unit of height; leaving
// the tower it drops forward at half its speed, keeping its vertical speed.
TEST_F(BotRulesTest, ClaimClimbAndDropOffTheTower) {
    StartRun();
    FollowerBot& b = Follower(0);
    const float v = b.DefaultRadomMoveSpeed();
    crowd().OnFingerDown(eng::Finger{});
    // Two slots already handed out: the next claim is slot 3, 30 units up.
    crowd().GetMovePositionForBot(&Follower(1));
    crowd().GetMovePositionForBot(&Follower(2));
    b.ChangeState(State::STACK_UP);
    auto* up = dynamic_cast<FollowerBotStackUp*>(b.currentHandler());
    ASSERT_NE(up, nullptr);
    EXPECT_FLOAT_EQ(b.CurrentSpeed(), v * 2);

    PutLeaderSoThat(b, {0, 0, -30.5f});
    Tick(b);
    EXPECT_FALSE(up->StackUpInitiated()) << "30.5 away: still running";
    EXPECT_NEAR(b.CurrentSpeed(), v * 2 + 50 * Dt(), 1e-3f) << "easing towards three times its speed";
    EXPECT_NEAR(b.transform().forward().z, 1.0f, 1e-3f) << "looking at the leader ahead of it";

    PutLeaderSoThat(b, {0, 0, -29.5f});
    Tick(b);
    ASSERT_TRUE(up->StackUpInitiated()) << "29.5 away: claims";
    EXPECT_EQ(b.StackIndex(), 3);
    EXPECT_EQ(b.transform().parent(), crowd().StackParent());
    EXPECT_NEAR(up->StackUpTween().Duration(), 30.0f / 100 + 0.1f, 1e-5f);

    b.SetCurrentSpeed(80);
    b.SetCharacterMoveDirection({3, -7, 9});
    crowd().OnFingerUp(eng::Finger{});
    b.DeStackBot();
    EXPECT_EQ(b.CurrentState, State::STACK_DOWN);
    EXPECT_FALSE(up->StackUpTween().IsActive()) << "the climb is killed";
    EXPECT_EQ(b.transform().parent(), Leader().transform().parent());
    EXPECT_EQ(b.CharacterMoveDirection(), Vector3(0, -7, 40));
}

// Lifting the finger before a slot is claimed leaves nothing to undo: the bot
// comes down with the velocity it had.
TEST_F(BotRulesTest, ReleaseBeforeTheClaimKeepsTheVelocity) {
    StartRun();
    FollowerBot& b = Follower();
    b.ChangeState(State::STACK_UP);
    eng::Transform* parent = b.transform().parent();
    b.SetCharacterMoveDirection({3, -7, 9});
    b.DeStackBot();
    EXPECT_EQ(b.CurrentState, State::STACK_DOWN);
    EXPECT_EQ(b.transform().parent(), parent);
    EXPECT_EQ(b.CharacterMoveDirection(), Vector3(3, -7, 9));
}

// A barrier victim keeps its slot (the bots above it come down), a drowned bot
// gives it up (they keep standing); either way a dead bot falls at three times
// the normal gravity.
TEST_F(BotRulesTest, DeadBotKeepsItsSlotOnlyAtABarrierAndFallsFast) {
    StartRun();
    struct Case {
        FollowerBot::DeathReason reason;
        int32_t indexAfter;
    };
    int i = 0;
    for (const Case& c : {Case{FollowerBot::DeathReason::HitWithBarrier, 3},
                          Case{FollowerBot::DeathReason::FallOnWater, -1}}) {
        FollowerBot& b = Follower(i++);
        b.ChangeState(State::STACK_UP);
        b.Doc().StackedIndex = 3;
        b.Doc().DeathReason = c.reason;
        b.ChangeState(State::DEAD);
        EXPECT_EQ(b.StackIndex(), c.indexAfter);
        b.SetCharacterMoveDirection({0, -10, 0});
        b.transform().SetPosition(b.transform().position() + Vector3(0, 50, 0));
        b.MoveCharacter({0, 0, 0}, 0, 1, false);  // now in the air
        ASSERT_FALSE(b.CharacterController()->isGrounded());
        const float y = b.CharacterMoveDirection().y;
        Tick(b);
        EXPECT_NEAR(b.CharacterMoveDirection().y, y - 3 * FollowerBot::GRAVITY * Dt(), 1e-3f);
    }
    EXPECT_EQ(crowd().PendingDeaths(), 2u);
}

// Each update links the crowd's wish to the bot's state: with the finger down
// a running follower that may stack starts to; with it up a stacking one
// comes down. Nothing else changes state there.
TEST_F(BotRulesTest, UpdateLinksTheFingerToStackingOnlyFromTheRightStates) {
    StartRun();
    struct Case {
        const char* name;
        bool leader;
        bool fingerDown;
        int32_t state;
        bool canStackUp;
        int32_t after;
    };
    for (const Case& c : {Case{"running, may stack", false, true, State::RANDOM_MOVE, true, State::STACK_UP},
                          Case{"running, just landed", false, true, State::RANDOM_MOVE, false, State::RANDOM_MOVE},
                          Case{"leader", true, true, State::RANDOM_MOVE, true, State::RANDOM_MOVE},
                          Case{"coming down", false, true, State::STACK_DOWN, true, State::STACK_DOWN},
                          Case{"stacking, finger up", false, false, State::STACK_UP, true, State::STACK_DOWN},
                          Case{"running, finger up", false, false, State::RANDOM_MOVE, true, State::RANDOM_MOVE}}) {
        FollowerBot& b = c.leader ? Leader() : Follower();
        b.ChangeState(State::RANDOM_MOVE);
        b.ChangeState(c.state);
        b.Doc().CanStackUp = c.canStackUp;
        if (c.fingerDown) crowd().OnFingerDown(eng::Finger{});
        static_cast<eng::Behaviour&>(b).Update();
        EXPECT_EQ(b.CurrentState, c.after) << c.name;
        crowd().OnFingerUp(eng::Finger{});
        b.Doc().CanStackUp = true;
    }
}

// Below −80 any bot dies in its update: one that has finished, and one that
// has no state yet (spawned, not started).
TEST_F(BotRulesTest, AnyBotBelowEightyDiesInItsUpdate) {
    StartRun();
    FollowerBot& finished = Follower();
    finished.ChangeState(State::REACHED_FINISH);
    FollowerBot& fresh = *crowd().SwawnBot();
    ASSERT_EQ(fresh.CurrentState, Velta::Tech::kNoState);
    for (FollowerBot* b : {&finished, &fresh}) {
        b->transform().SetPosition(b->transform().position() - Vector3(0, 200, 0));
        static_cast<eng::Behaviour&>(*b).Update();
        EXPECT_EQ(b->CurrentState, State::DEAD) << b->name();
        EXPECT_EQ(b->Doc().DeathReason, FollowerBot::DeathReason::FallOnWater) << b->name();
    }
}

// A bot that finishes while standing in the tower leaves the anchor up to half
// a second later and then stays where it is, in the air, dancing.
TEST_F(BotRulesTest, BotFinishingInTheTowerStaysInTheAir) {
    StartRun();
    Press();
    ASSERT_TRUE(RunUntil([&] { return crowd().BotCountInStack() == 4; }, 600));
    Run(90);
    FollowerBot* top = nullptr;
    for (FollowerBot* b : LiveBots())
        if (b->StackIndex() == 3) top = b;
    ASSERT_NE(top, nullptr);
    top->HandleGameOver();
    EXPECT_EQ(recorder->results, std::vector<bool>{true});
    Run(31);
    ASSERT_EQ(top->CurrentState, State::REACHED_FINISH);
    EXPECT_EQ(top->transform().parent(), Leader().transform().parent());
    EXPECT_GT(top->transform().position().y, 25.0f);
    const Vector3 at = top->transform().position();
    Run(30);
    EXPECT_EQ(top->transform().position(), at) << "no move, no gravity";
}

// The leader slides along x towards the marker's sideways position, at most
// 250 a second, and faces the marker; a follower holding the same marker as
// its target does neither: it faces along its own velocity.
TEST_F(BotRulesTest, OnlyTheLeaderSlidesTowardsTheMarkerAndFacesIt) {
    StartRun();
    eng::Transform& marker = *Leader().TargetTransform();
    struct Case {
        const char* name;
        bool leader;
        float markerX;  // from the bot
        float slide;
    };
    for (const Case& c : {Case{"leader, marker far right", true, 100, 250 * kDt},
                          Case{"leader, marker far left", true, -100, -250 * kDt},
                          Case{"leader, marker within a frame's slide", true, 2, 2},
                          Case{"follower", false, 100, 0}}) {
        FollowerBot& b = c.leader ? Leader() : Follower();
        ASSERT_EQ(b.TargetTransform(), &marker) << c.name;
        const Vector3 p = b.transform().position();
        marker.SetPosition(p + Vector3(c.markerX, 0, 50));
        b.SetCharacterMoveDirection(Vector3(0));
        b.MoveCharacter({0, 0, 1}, b.CurrentSpeed(), 1, false);
        const Vector3 q = b.transform().position();
        EXPECT_NEAR(q.x - p.x, c.slide, 1e-3f) << c.name;
        Vector3 facing = c.leader ? marker.position() - q : b.CharacterMoveDirection();
        facing.y = 0;
        const Vector3 fwd = b.transform().forward();
        EXPECT_NEAR(glm::dot(fwd, glm::normalize(facing)), 1.0f, 1e-4f) << c.name;
    }
}

// A barrier kills a bot once, and never a bot already dead of another cause.
TEST_F(BotRulesTest, BarrierKillsOnceAndNeverABotAlreadyDead) {
    StartRun();
    eng::Collider& barrier = Volume("Barrier");
    struct Case {
        const char* name;
        bool drownedFirst;
        size_t heavy;
        FollowerBot::DeathReason reason;
    };
    size_t heavy = 0;
    int i = 0;
    for (const Case& c : {Case{"two barriers", false, 1, FollowerBot::DeathReason::HitWithBarrier},
                          Case{"drowned, then a barrier", true, 0, FollowerBot::DeathReason::FallOnWater}}) {
        FollowerBot& b = Follower(i++);
        if (c.drownedFirst) {
            b.Doc().DeathReason = FollowerBot::DeathReason::FallOnWater;
            b.ChangeState(State::DEAD);
        }
        Enter(b, barrier);
        Enter(b, barrier);
        heavy += c.heavy;
        EXPECT_EQ(b.CurrentState, State::DEAD) << c.name;
        EXPECT_EQ(b.Doc().DeathReason, c.reason) << c.name;
        EXPECT_EQ(Count(eng::HapticTypes::HeavyImpact), heavy) << c.name;
    }
    EXPECT_EQ(crowd().PendingDeaths(), 2u) << "each bot reported once";
}

// Inside a jumper zone the document says so; leaving it drops the zone and
// both jump requests. Every controller hit restates whether it was a platform.
TEST_F(BotRulesTest, ZoneAndPlatformFlagsFollowTheirContacts) {
    StartRun();
    FollowerBot& b = Follower();
    auto& self = static_cast<eng::Behaviour&>(b);
    eng::Collider& jumper = Volume("Jumper");
    eng::Collider& untagged = Volume("Untagged");
    self.OnTriggerStay(untagged);
    EXPECT_FALSE(b.Doc().IsInJumpingZone);
    self.OnTriggerStay(jumper);
    EXPECT_TRUE(b.Doc().IsInJumpingZone);
    b.SetShouldJump(true);
    b.SetShouldPush(true);
    self.OnTriggerExit(jumper);
    EXPECT_FALSE(b.Doc().IsInJumpingZone);
    EXPECT_FALSE(b.ShouldJump());
    EXPECT_FALSE(b.ShouldPush());

    eng::Collider& platform = Volume("Platform");
    for (eng::Collider* c : {&platform, &untagged, &platform}) {
        eng::ControllerColliderHit hit;
        hit.controllerRef = b.CharacterController();
        hit.colliderRef = c;
        self.OnControllerColliderHit(hit);
        EXPECT_EQ(b.Doc().IsHittingPlatform, c == &platform) << c->gameObject().tag();
    }
}

// The bot that takes over from a dead leader takes its speed and runs, from
// whatever state it was in.
TEST_F(BotRulesTest, NewLeaderTakesTheDeadLeadersSpeedAndRuns) {
    StartRun();
    FollowerBot& old = Leader();
    FollowerBot& b = Follower();
    for (const int32_t state : {State::RANDOM_MOVE, State::STACK_UP, State::STACK_DOWN}) {
        b.ChangeState(State::RANDOM_MOVE);
        b.ChangeState(state);
        old.SetCurrentSpeed(77.0f + float(state));
        b.HandleLeaderChangeFrom(&old);
        EXPECT_EQ(b.CurrentState, State::RANDOM_MOVE) << state;
        EXPECT_FLOAT_EQ(b.CurrentSpeed(), 77.0f + float(state)) << state;
    }
}

// Particle and sound managers that play something for each effect a bot's
// states use, made before the splash loads and kept across it as the shipped
// ones are, so every moment's effects can be counted and placed.
class BotEffectsTest : public BotRulesTest {
protected:
    static constexpr Particles kParticles[] = {Particles::BotLandedOnStack, Particles::BotLandedOnGround,
                                               Particles::BotHitBarrier, Particles::BotHitWater};
    static constexpr Sounds kSounds[] = {Sounds::BotPlacedInStack, Sounds::BotLandedFromStack, Sounds::BotBlast};

    BotEffectsTest() : mixer(*eng::Audio::Install(engine).recorder()) {
        // Only what the effect templates are made of: the presentation's own
        // registration would also forward every bus event to call lists for
        // the rest of the process.
        eng::content::RegisterType<eng::ParticleSystem>();
        eng::Object* p = engine.CreateObject("Particles");
        p->SetActive(false);  // the manager reads its configuration when created
        auto* pm = p->AddComponent<ParticleManager>();
        for (Particles id : kParticles) {
            const std::string name(ParticlesName(id));
            pm->particlesConfiguration.push_back(
                {id, crowd_scene::MakeTemplate(name, {{"name", name}, {"components", {{{"type", "ParticleSystem"}}}}}),
                 {0, 0, 0}, false});
        }
        p->SetActive(true);
        eng::Object* s = engine.CreateObject("Sounds");
        s->SetActive(false);
        s->AddComponent<eng::AudioSource>()->SetPlayOnAwake(false);
        auto* sm = s->AddComponent<SoundManager>();
        for (Sounds id : kSounds)
            sm->audioConfiguration.push_back({id, eng::AudioClip::Tone(std::string(SoundsName(id)), 440, 0.2f)});
        s->SetActive(true);
    }
    struct Taken {
        std::map<std::string, size_t> counts;  // effect copies and sounds, by name
        std::vector<Vector3> at;               // where the effect copies stand
    };
    // The effect copies made and the sounds played since the last call; the
    // copies are removed, so the next moment starts from none.
    Taken TakeEffects() {
        Taken out;
        std::vector<eng::Object*> copies;
        for (eng::Object* o : engine.activeScene().roots())
            for (Particles id : kParticles)
                if (o->name() == ParticlesName(id)) copies.push_back(o);
        for (eng::Object* o : copies) {
            ++out.counts[o->name()];
            out.at.push_back(o->transform().position());
            engine.DestroyImmediate(o);
        }
        const std::vector<eng::PlayRecord>& records = mixer.Records();
        for (size_t i = m_SoundsSeen; i < records.size(); ++i) ++out.counts[records[i].clipName];
        m_SoundsSeen = records.size();
        return out;
    }
    eng::RecordingMixer& mixer;

private:
    size_t m_SoundsSeen = 0;
};

// Each moment of a bot's states plays its own particle, at the bot, and its
// own sound, once, and nothing of the other moments.
TEST_F(BotEffectsTest, EachMomentPlaysItsOwnEffectAtTheBot) {
    StartRun();
    TakeEffects();
    using Effects = std::map<std::string, size_t>;
    auto expect = [&](const char* moment, const Vector3& at, const Effects& expected) {
        const Taken got = TakeEffects();
        EXPECT_EQ(got.counts, expected) << moment;
        for (const Vector3& p : got.at) EXPECT_LT(glm::distance(p, at), 1e-3f) << moment << ": at the bot";
    };

    // Into the tower: claim a slot, then ride the climb to its end.
    FollowerBot& climber = Follower(0);
    Press();
    climber.ChangeState(State::STACK_UP);
    PutLeaderSoThat(climber, {0, 0, -10});
    Tick(climber);
    auto* up = dynamic_cast<FollowerBotStackUp*>(climber.currentHandler());
    ASSERT_TRUE(up && up->StackUpInitiated());
    ASSERT_TRUE(RunUntil([&] { return !up->StackUpTween().IsActive(); }, 60));
    expect("arrival in the tower", climber.transform().position(),
           {{"BotLandedOnStack", 1}, {"BotPlacedInStack", 1}});
    Release();
    // The press stacked the others too: all of them down and running again.
    ASSERT_TRUE(RunUntil(
        [&] {
            for (FollowerBot* b : LiveBots())
                if (b->CurrentState != State::RANDOM_MOVE || !b->CharacterController()->isGrounded()) return false;
            return true;
        },
        600));
    TakeEffects();

    // Down on a platform.
    FollowerBot& lander = Follower(1);
    lander.ChangeState(State::STACK_UP);
    lander.ChangeState(State::STACK_DOWN);
    lander.Doc().IsHittingPlatform = true;
    Tick(lander);
    expect("landing on a platform", lander.transform().position(),
           {{"BotLandedOnGround", 1}, {"BotLandedFromStack", 1}});

    // Deaths, by their reasons.
    struct Case {
        const char* moment;
        FollowerBot::DeathReason reason;
        Effects expected;
    };
    int i = 0;
    for (const Case& c : {Case{"death at a barrier", FollowerBot::DeathReason::HitWithBarrier,
                               {{"BotHitBarrier", 1}, {"BotBlast", 1}}},
                          Case{"death in the water", FollowerBot::DeathReason::FallOnWater, {{"BotHitWater", 1}}}}) {
        FollowerBot& b = Follower(i++);
        b.Doc().DeathReason = c.reason;
        b.ChangeState(State::DEAD);
        expect(c.moment, b.transform().position(), c.expected);
    }
}

}  // namespace
}  // namespace crowd_test
