// The crowd on the road: stacking up and down, deaths at barriers and in the
// water, leader succession, the end of the level and the reload that follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "modes/crowd/FollowerBotStackUp.h"
#include "platform/physics/BoxCollider.h"
#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

// Records the crowd's OnBotDead deliveries by bot name.
class DeathListener final : public eng::Behaviour {
    SR_COMPONENT(DeathListener, eng::Behaviour)
public:
    std::vector<std::string> names;
    void OnBotDead(FollowerBot* bot) { names.push_back(bot ? bot->name() : "?"); }
};

class CrowdRunTest : public CrowdTest {
protected:
    // A barrier trigger centred at `at`, small enough to catch one bot.
    eng::Object* BarrierAt(const Vector3& at, const Vector3& size = {3, 3, 3}) {
        eng::Object* o = engine.CreateObject("TestBarrier");
        o->SetTag("Barrier");
        o->transform().SetPosition(at);
        auto* box = o->AddComponent<eng::BoxCollider>();
        box->SetSize(size);
        box->SetIsTrigger(true);
        return o;
    }
    std::vector<FollowerBot*> Followers() {
        std::vector<FollowerBot*> out;
        for (FollowerBot* b : LiveBots())
            if (!b->IsLeader()) out.push_back(b);
        return out;
    }
    // Starts the run, lets the crowd settle, holds the finger until every
    // follower has climbed into the tower, and waits for the climbs to end.
    void BuildTower(int followers) {
        h.flow->HandleGameStart();
        Run(20);
        Press();
        ASSERT_TRUE(RunUntil([&] { return crowd().BotCountInStack() == followers + 1; }, 600))
            << "tower books hold " << crowd().BotCountInStack();
        Run(60);
    }
    // A crowd of the leader and `followers` others, all of them in the tower.
    void LoadWithTower(int followers) {
        Options o;
        o.botsToSpawn = followers;
        Load(o);
        BuildTower(followers);
    }
    FollowerBot* AtSlot(int slot) {
        for (FollowerBot* b : Followers())
            if (b->StackIndex() == slot) return b;
        return nullptr;
    }
};

TEST_F(CrowdRunTest, HoldStacksTheCrowdIntoSlotsAndReleaseBringsItDownToRunOn) {
    LoadWithTower(4);
    CrowdController& c = crowd();
    ASSERT_EQ(c.BotsInStack()[0].Get(), h.leader.Get()) << "slot 0 is the leader";
    std::set<int> slots;
    for (FollowerBot* b : Followers()) {
        slots.insert(b->StackIndex());
        EXPECT_EQ(b->CurrentState, FollowerBot::State::STACK_UP);
        EXPECT_EQ(b->transform().parent(), c.StackParent()) << b->name();
        EXPECT_NEAR(b->transform().localPosition().y, 10.0f * float(b->StackIndex()), 1e-3f) << b->name();
    }
    EXPECT_EQ(slots, (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(c.MaxTowerCount(), 5);
    EXPECT_TRUE(c.ShouldStackUp());
    EXPECT_EQ(Count(eng::HapticTypes::MediumImpact), 4u) << "one landing in the tower each";

    Release();
    Run(1);
    EXPECT_EQ(c.BotCountInStack(), 0);
    for (FollowerBot* b : Followers()) {
        EXPECT_EQ(b->CurrentState, FollowerBot::State::STACK_DOWN) << b->name();
        EXPECT_EQ(b->transform().parent(), &c.transform()) << "left the anchor where it stood";
    }
    // Each bot is seen in the frame it lands: running again, not yet allowed to stack.
    std::set<const FollowerBot*> landed;
    ASSERT_TRUE(RunUntil(
        [&] {
            for (FollowerBot* b : Followers()) {
                if (b->CurrentState != FollowerBot::State::RANDOM_MOVE || landed.count(b)) continue;
                landed.insert(b);
                EXPECT_FALSE(b->Doc().CanStackUp) << b->name() << " may not stack straight after landing";
            }
            return landed.size() == 4;
        },
        600));
    EXPECT_EQ(Count(eng::HapticTypes::MediumImpact), 8u) << "and one landing on the ground each";
    Run(30);
    for (FollowerBot* b : Followers()) EXPECT_TRUE(b->Doc().CanStackUp) << "0.3 s later it may stack again";
    EXPECT_EQ(c.MaxTowerCount(), 5) << "the highest tower is remembered";
    EXPECT_EQ(Errors(), 0u) << LogText();
}

// A bot lifted into the tower has left the ground, so when the finger comes
// up it drops off forward through the air with the velocity the tower gave
// it, only falling faster, instead of walking straight down from where it
// stood before it climbed.
TEST_F(CrowdRunTest, ABotLeavingTheTowerDropsForwardThroughTheAir) {
    LoadWithTower(4);
    FollowerBot* top = AtSlot(4);
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->CharacterController()->isGrounded()) << "standing 40 up in the tower";
    Release();
    Run(1);
    ASSERT_EQ(top->CurrentState, FollowerBot::State::STACK_DOWN);
    const Vector3 drop = top->CharacterMoveDirection();
    EXPECT_EQ(drop.x, 0.0f);
    EXPECT_GT(drop.z, 20.0f) << "forward, at half its speed";
    const float z = top->transform().position().z;
    Run(1);
    const Vector3 v = top->CharacterMoveDirection();
    EXPECT_EQ(v.z, drop.z) << "the first step down kept the drop's forward speed";
    EXPECT_NEAR(v.y, drop.y - FollowerBot::GRAVITY * eng::Time::deltaTime(), 1e-3f) << "and fell";
    EXPECT_NEAR(top->transform().position().z - z, drop.z * eng::Time::deltaTime(), 0.05f);
}

// Answers the interface ray cast with one element carrying the given tag,
// lying within 25 pixels of (100, 100).
class OneElementUi final : public eng::GuiRaycaster {
public:
    eng::Ref<eng::Object> element;
    void RaycastGui(eng::Vector2 at, std::vector<eng::RaycastResult>& out) override {
        if (element && glm::length(at - eng::Vector2(100, 100)) <= 25) out.push_back({element, 0, 0});
    }
};

// A press on an interface element tagged "GUI" (a button) does not stack; one
// on any other element, or on no element, does. Where the finger went down
// decides, even when it slid on within the frame of its press.
TEST_F(CrowdRunTest, PressOnAGuiTaggedElementDoesNotStack) {
    Load();
    OneElementUi ui;
    eng::Touch::Get().SetGuiRaycaster(&ui);
    struct Case {
        const char* name;
        const char* tag;  // null: no element
        eng::Vector2 press;
        std::optional<eng::Vector2> slide;  // where the finger moves within the frame of its press
        bool stacks;
    };
    const Case cases[] = {
        {"on a GUI element", "GUI", {100, 100}, std::nullopt, false},
        {"on another element", "Untagged", {100, 100}, std::nullopt, true},
        {"on no element", nullptr, {100, 100}, std::nullopt, true},
        {"on a GUI element, slid off at once", "GUI", {100, 100}, eng::Vector2{400, 400}, false},
        {"beside a GUI element, slid onto it at once", "GUI", {400, 400}, eng::Vector2{100, 100}, true},
    };
    for (const Case& c : cases) {
        eng::Object* element = nullptr;
        if (c.tag) {
            element = engine.CreateObject("Element");
            element->SetTag(c.tag);
        }
        ui.element = element;
        Press(c.press);
        if (c.slide) MoveFinger(*c.slide);
        Run(1);
        EXPECT_EQ(crowd().ShouldStackUp(), c.stacks) << c.name;
        EXPECT_EQ(crowd().BotCountInStack(), c.stacks ? 1 : 0) << c.name;
        Release();
        Run(1);
        EXPECT_FALSE(crowd().ShouldStackUp());
        if (element) eng::Destroy(element);
    }
    eng::Touch::Get().SetGuiRaycaster(nullptr);
}

TEST_F(CrowdRunTest, FingerLiftedMidClimbKillsTheTweenAndPlaysNoTowerEffect) {
    Options o;
    o.botsToSpawn = 1;
    Load(o);
    h.flow->HandleGameStart();
    Run(20);
    Press();
    ASSERT_TRUE(RunUntil([&] { return crowd().BotCountInStack() == 2; }, 600));
    FollowerBot* climber = Followers().at(0);
    auto* handler = dynamic_cast<FollowerBotStackUp*>(climber->currentHandler());
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->StackUpInitiated());
    Release();
    Run(1);
    EXPECT_EQ(climber->CurrentState, FollowerBot::State::STACK_DOWN);
    EXPECT_FALSE(handler->StackUpInitiated());
    EXPECT_EQ(climber->transform().parent(), &crowd().transform());
    ASSERT_TRUE(RunUntil([&] { return climber->CurrentState == FollowerBot::State::RANDOM_MOVE; }, 600));
    EXPECT_EQ(Count(eng::HapticTypes::MediumImpact), 1u) << "the ground landing only, no tower landing";
}

TEST_F(CrowdRunTest, BarrierKillsABotOutsideTheTowerOnce) {
    Options o;
    o.botsToSpawn = 3;
    Load(o);
    h.flow->HandleGameStart();
    Run(20);
    auto* listener = engine.CreateObject("Listener")->AddComponent<DeathListener>();
    crowd().OnBotDead.Add(eng::Bind<&DeathListener::OnBotDead>(listener));
    FollowerBot* victim = Followers().at(1);
    const std::string name = victim->name();
    eng::Ref<FollowerBot> ref(victim);
    BarrierAt(victim->transform().position() + Vector3(0, 5, 0), {4, 4, 4});
    ASSERT_TRUE(RunUntil([&] { return !ref; }, 10)) << "destroyed at the end of the frame it died in";
    EXPECT_EQ(listener->names, std::vector<std::string>{name});
    EXPECT_EQ(crowd().AliveBotCount(), 3);
    EXPECT_EQ(Count(eng::HapticTypes::HeavyImpact), 1u);
    EXPECT_EQ(crowd().LeaderBot(), h.leader.Get());
}

TEST_F(CrowdRunTest, BarrierUnderATowerMemberBringsDownOnlyTheBotsAboveIt) {
    LoadWithTower(4);
    FollowerBot* slot2 = AtSlot(2);
    ASSERT_NE(slot2, nullptr);
    eng::Ref<FollowerBot> dead(slot2);
    FollowerBot* s1 = AtSlot(1);
    FollowerBot* s3 = AtSlot(3);
    FollowerBot* s4 = AtSlot(4);
    BarrierAt(slot2->transform().position() + Vector3(0, 5, 0), {2, 2, 2});
    ASSERT_TRUE(RunUntil([&] { return !dead; }, 10));
    EXPECT_EQ(s1->CurrentState, FollowerBot::State::STACK_UP) << "below the dead bot: untouched";
    for (FollowerBot* b : {s3, s4}) {
        EXPECT_EQ(b->CurrentState, FollowerBot::State::STACK_DOWN) << b->name();
        EXPECT_TRUE(b->Doc().JumpOnDestack) << b->name();
    }
    EXPECT_EQ(crowd().BotCountInStack(), 2) << "leader and slot 1 remain in the books";
}

TEST_F(CrowdRunTest, WaterKillsAnyBotBelowEightyAndItLeavesTheCrowd) {
    Options o;
    o.botsToSpawn = 2;
    Load(o);
    h.flow->HandleGameStart();
    Run(10);
    FollowerBot* b = Followers().at(0);
    eng::Ref<FollowerBot> ref(b);
    b->transform().SetPosition(b->transform().position() + Vector3(0, -81.0f, 0));
    Run(1);
    EXPECT_FALSE(ref) << "dead and destroyed in the same frame";
    EXPECT_EQ(crowd().Bots().size(), 2u);
    EXPECT_TRUE(recorder->results.empty());
}

TEST_F(CrowdRunTest, DeadLeaderWithoutATowerHandsOverToALiveBot) {
    Options o;
    o.botsToSpawn = 3;
    Load(o);
    h.flow->HandleGameStart();
    Run(20);
    eng::Ref<FollowerBot> old(h.leader.Get());
    Drown(*h.leader.Get());
    Run(1);
    EXPECT_FALSE(old);
    FollowerBot* s = crowd().LeaderBot();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsLeader());
    EXPECT_EQ(s->LastRandomOffset(), Vector3(0));
    EXPECT_EQ(s->transform().parent(), &crowd().transform());
    EXPECT_EQ(crowd().StackParent()->parent(), &s->transform()) << "the anchor moves onto the new leader";
    EXPECT_EQ(crowd().StackParent()->localPosition(), Vector3(0));
    EXPECT_EQ(s->CurrentState, FollowerBot::State::RANDOM_MOVE);
    EXPECT_EQ(crowd().AliveBotCount(), 3);
    EXPECT_EQ(crowd().BotCountInStack(), 1) << "the new leader is put in the books";
    EXPECT_EQ(crowd().MaxTowerCount(), 1) << "and the highest count knows it";
    // The marker paces the new leader: it stays ahead of it.
    Run(60);
    EXPECT_GT(h.marker->transform().position().z, s->transform().position().z);
}

// The marker waits for a leader that falls behind, and the followers then
// stand at their formation points around it. Points on the leader's line just
// ahead of its place would hold it there for ever, and the crowd with it; it
// goes through them instead, and they step aside.
TEST_F(CrowdRunTest, FollowersStandingInTheLeadersWayDoNotHoldTheCrowdUp) {
    Options o;
    o.botsToSpawn = 3;
    Load(o);
    h.flow->HandleGameStart();
    Run(20);
    std::vector<FollowerBot*> followers = Followers();
    ASSERT_EQ(followers.size(), 3u);
    // The leader keeps 50 behind the marker, on the marker's line (x 0). Two
    // followers stand at their points just ahead of it.
    const float startZ = h.marker->transform().position().z;
    const Vector3 points[] = {{0, 0, -44}, {3, 0, -36}};
    for (int i = 0; i < 2; ++i) {
        followers[size_t(i)]->SetRandomOffset(points[i]);
        followers[size_t(i)]->transform().SetPosition(Vector3(0, 0.5f, startZ) + points[i]);
    }
    h.leader->transform().SetPosition({0, 0.5f, startZ - 53});
    Run(600);
    const float markerZ = h.marker->transform().position().z;
    EXPECT_GT(markerZ - startZ, 300.0f) << "the crowd stood still";
    EXPECT_LT(markerZ - h.leader->transform().position().z, 60.0f) << "the leader was left behind";
    EXPECT_EQ(crowd().AliveBotCount(), 4);
}

TEST_F(CrowdRunTest, DeadLeaderUnderATowerHandsOverToSlotOneAndTheTowerKeepsItsSlots) {
    Options o;
    o.botsToSpawn = 5;
    Load(o);
    BuildTower(5);
    FollowerBot* s1 = AtSlot(1);
    FollowerBot* s5 = AtSlot(5);
    ASSERT_NE(s1, nullptr);
    const Vector3 anchorBefore = crowd().StackParent()->position();
    const Vector3 topBefore = s5->transform().position();
    eng::Object* barrier = BarrierAt(h.leader->transform().position() + Vector3(0, 2, 0), {2, 2, 2});
    ASSERT_TRUE(RunUntil([&] { return crowd().LeaderBot() == s1; }, 10));
    engine.DestroyImmediate(barrier);
    EXPECT_EQ(crowd().OriginalLeaderIndexInStack(), 1);
    EXPECT_EQ(crowd().StackParent()->parent(), &s1->transform());
    EXPECT_NEAR(glm::distance(crowd().StackParent()->position(), anchorBefore), 0.0f, 1.0f);
    EXPECT_NEAR(glm::distance(s5->transform().position(), topBefore), 0.0f, 1.0f) << "the top bot keeps its place";
    EXPECT_EQ(s5->CurrentState, FollowerBot::State::STACK_UP);

    // A bot that climbs now lands right above the top bot, and its slot
    // number says so: 6, one above the top bot's 5, though the books hold
    // five bots. Numbered 5 like the top bot, it stayed up when that one died
    // under it, over an empty slot, and the next climber was sent to its spot.
    const eng::Ref<FollowerBot> late(crowd().SwawnBot());
    ASSERT_TRUE(late);
    late->StartMoving(late->DefaultRadomMoveSpeed());
    ASSERT_TRUE(RunUntil([&] { return !late || late->StackIndex() != -1; }, 600)) << "never claimed a slot";
    ASSERT_TRUE(late);
    EXPECT_EQ(late->StackIndex(), 6);
    ASSERT_TRUE(RunUntil([&] { return crowd().BotCountInStack() == 6; }, 10));
    Run(60);
    EXPECT_NEAR(late->transform().localPosition().y, 60.0f, 1e-3f);
    s5->Doc().DeathReason = FollowerBot::DeathReason::HitWithBarrier;
    s5->ChangeState(FollowerBot::State::DEAD);
    Run(1);
    EXPECT_EQ(late->CurrentState, FollowerBot::State::STACK_DOWN) << "the bot above the dead one comes down";
    const CrowdController::StackDetails next = crowd().GetMovePositionForBot(late.Get());
    EXPECT_EQ(next.index, 5) << "the dead bot's slot is the top one free";
    EXPECT_FLOAT_EQ(next.pos.y, 50.0f);
}

TEST_F(CrowdRunTest, LeaderAndTheBotOnItDyingTogetherHandOverTwoSlotsUp) {
    LoadWithTower(4);
    FollowerBot* s1 = AtSlot(1);
    FollowerBot* s2 = AtSlot(2);
    h.leader->Doc().DeathReason = FollowerBot::DeathReason::HitWithBarrier;
    h.leader->ChangeState(FollowerBot::State::DEAD);
    s1->Doc().DeathReason = FollowerBot::DeathReason::HitWithBarrier;
    s1->ChangeState(FollowerBot::State::DEAD);
    Run(1);
    EXPECT_EQ(crowd().LeaderBot(), s2);
    EXPECT_EQ(crowd().OriginalLeaderIndexInStack(), 2);
    EXPECT_EQ(crowd().BotCountInStack(), 3);
    EXPECT_EQ(crowd().AliveBotCount(), 3);
}

TEST_F(CrowdRunTest, LastBotsDyingTogetherEndTheLevelInFailureOnce) {
    Options o;
    o.botsToSpawn = 3;
    Load(o);
    h.flow->HandleGameStart();
    Run(20);
    for (FollowerBot* b : LiveBots()) Drown(*b);
    Run(1);
    EXPECT_EQ(recorder->results, std::vector<bool>{false});
    EXPECT_EQ(crowd().AliveBotCount(), 0);
    EXPECT_EQ(crowd().LeaderBot(), nullptr);
    EXPECT_FALSE(crowd().LeaderPosition().has_value());
    EXPECT_TRUE(h.failure->activeSelf());
    EXPECT_FALSE(h.success->activeSelf());
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, 0), 2);
    const Vector3 marker = h.marker->transform().position();
    Run(30);
    EXPECT_EQ(recorder->results.size(), 1u);
    EXPECT_GE(h.marker->transform().position().z, marker.z) << "the marker runs on without pacing";
    EXPECT_EQ(Errors(), 0u) << LogText();
}

// Deaths whose plain slot-or-counter keys would have clashed: a tower of more
// than 50 slots, and a press between deaths outside the tower in one frame.
TEST_F(CrowdRunTest, EveryDeadBotIsProcessedOnceInOrderWithATallTowerAndALatePress) {
    Options o;
    o.canSpawnMultipleBots = false;
    Load(o);
    CrowdController& c = crowd();
    Press();
    Run(1);
    std::vector<FollowerBot*> tower;
    for (int i = 0; i < 60; ++i) {
        FollowerBot* b = c.SwawnBot();
        b->gameObject().SetName("T" + std::to_string(i + 1));
        b->Doc().StackedIndex = c.GetMovePositionForBot(b).index;
        tower.push_back(b);
    }
    std::vector<FollowerBot*> outside;
    for (const char* n : {"A", "B", "C"}) {
        FollowerBot* b = c.SwawnBot();
        b->gameObject().SetName(n);
        outside.push_back(b);
    }
    Run(1);  // everyone has started and joined OnBotDead
    auto* listener = engine.CreateObject("Listener")->AddComponent<DeathListener>();
    c.OnBotDead.Add(eng::Bind<&DeathListener::OnBotDead>(listener));
    auto kill = [](FollowerBot* b, FollowerBot::DeathReason r) {
        b->Doc().DeathReason = r;
        b->ChangeState(FollowerBot::State::DEAD);
    };
    kill(tower[54], FollowerBot::DeathReason::HitWithBarrier);  // slot 55
    kill(outside[0], FollowerBot::DeathReason::FallOnWater);
    kill(outside[1], FollowerBot::DeathReason::FallOnWater);
    c.OnFingerDown(eng::Finger{});  // a press in the same frame
    kill(outside[2], FollowerBot::DeathReason::FallOnWater);
    kill(tower[51], FollowerBot::DeathReason::HitWithBarrier);  // slot 52
    kill(outside[2], FollowerBot::DeathReason::FallOnWater);    // reported twice
    std::vector<eng::Ref<FollowerBot>> dead{tower[54], tower[51], outside[0], outside[1], outside[2]};
    EXPECT_EQ(c.PendingDeaths(), 5u);
    Run(1);
    EXPECT_EQ(listener->names, (std::vector<std::string>{"T52", "T55", "A", "B", "C"}));
    for (const auto& d : dead) EXPECT_FALSE(d) << "destroyed";
    EXPECT_EQ(c.PendingDeaths(), 0u);
    EXPECT_EQ(c.AliveBotCount(), 1 + 58);
    EXPECT_EQ(c.BotCountInStack(), 1 + 58);
}

TEST_F(CrowdRunTest, FirstBotOverTheFinishWinsAndTheNextLevelIsBuiltOnceOnReload) {
    Options o;
    o.platformLength = 100;
    o.botsToSpawn = 3;
    o.managerCopyInCrowdScene = true;
    Load(o);
    SGameController& gm = *h.gm.Get();
    h.flow->HandleGameStart();
    ASSERT_TRUE(RunUntil([&] { return !recorder->results.empty(); }, 1200)) << "nobody reached the finish";
    EXPECT_EQ(recorder->results.front(), true);
    EXPECT_TRUE(crowd().IsGameOver());
    EXPECT_TRUE(h.success->activeSelf());
    EXPECT_FALSE(h.failure->activeSelf());
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, 0), 3);
    eng::Object* camTarget = engine.Find("VictoryCameraTarget");
    ASSERT_NE(camTarget, nullptr);
    const Vector3 euler = eng::math::EulerAngles(camTarget->transform().rotation());
    EXPECT_NEAR(euler.x, 20, 1e-2);
    EXPECT_NEAR(euler.y, 180, 1e-2);

    // Losing every bot afterwards raises failure, which the flow ignores: no
    // failure screen, no second result sent, the level stays advanced.
    for (FollowerBot* b : LiveBots()) Drown(*b);
    Run(2);
    EXPECT_EQ(recorder->results.back(), false);
    EXPECT_FALSE(h.failure->activeSelf());
    EXPECT_EQ(eng::PlayerPrefs::GetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, 0), 3);
    std::vector<int> results;
    for (const eng::OutboxEvent& e : eng::Outbox::SentThisRun())
        if (e.name == "fb_mobile_level_achieved") results.push_back(e.params.value("Success", -1));
    EXPECT_EQ(results, std::vector<int>{1}) << "one level result, a success";

    // The next button reloads the scene, which brings its own copy of the
    // manager: only the kept manager builds level 3, once, and publishes its
    // start once.
    h.flow->HandleNextButtonClick();
    Run(2);
    EXPECT_EQ(SGameController::Existing(), &gm);
    EXPECT_EQ(gm.BuildCount(), 2);
    std::string sent;
    size_t level3 = 0;
    for (const eng::OutboxEvent& e : eng::Outbox::SentThisRun()) {
        sent += e.service + ":" + e.name + " ";
        level3 += e.name.find("Level-3") != std::string::npos;
    }
    EXPECT_EQ(level3, 1u) << sent;
    EXPECT_EQ(gm.CurrentLevelNumber(), 3);
    std::vector<eng::Object*> levels;
    for (eng::Object* r : engine.activeScene().roots())
        if (r->name() == "TestLevel") levels.push_back(r);
    EXPECT_EQ(levels.size(), 1u);
    EXPECT_TRUE(h.tapToStart->activeSelf()) << "a fresh level flow";
}

// The same seed and the same finger give the same run, to the last bot.
TEST(CrowdReplay, SameSeedAndInputGiveTheSameRun) {
    auto run = [] {
        eng::Log::SetEcho(false);
        eng::PlayerPrefs::SetStore(eng::PrefsStore::InMemory());
        eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, 2);
        eng::Random::InitState(5);
        std::string trace;
        {
            eng::Engine engine;
            crowd_scene::Handles h;
            Options o;
            o.botsToSpawn = 8;
            o.props.push_back({crowd_scene::Collectible("BotCollectible"), 0, 0.3, {20, 0, 0}});
            o.props.push_back({crowd_scene::Collectible("CoinCollectible"), 0, 0.45, {-20, 0, 0}});
            o.props.push_back({crowd_scene::Barrier(30), 0, 0.6, {30, 0, 0}});
            crowd_scene::Install(engine, o, h);
            engine.LoadSceneNow(0);
            engine.Step(kDt);
            engine.LoadSceneNow(1);
            engine.Step(kDt);
            h.flow->HandleGameStart();
            eng::Touch& touch = eng::Touch::Get();
            for (int f = 0; f < 420; ++f) {
                if (f == 60 || f == 240) touch.Press(0, {100, 100});
                if (f > 60 && f < 150) touch.Move(0, {100.0f + float(f - 60) * 0.5f, 100});
                if (f == 150 || f == 330) touch.Release(0, {100, 100});
                engine.Step(kDt);
            }
            CrowdController& c = *h.crowd.Get();
            trace = "alive " + std::to_string(c.AliveBotCount()) + " coins " + std::to_string(c.CoinsCollected()) +
                    " tower " + std::to_string(c.MaxTowerCount()) + "\n";
            for (const auto& ref : c.Bots())
                if (FollowerBot* b = ref.Get()) {
                    const Vector3 p = b->transform().position();
                    trace += b->name() + " " + std::to_string(b->CurrentState) + " " + std::to_string(p.x) + " " +
                             std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
                }
        }
        eng::PlayerPrefs::SetStore(nullptr);
        return trace;
    };
    const std::string first = run();
    EXPECT_EQ(first, run());
    // A run worth comparing: the crowd stacked and some bots are still alive.
    const size_t t = first.find("tower ");
    ASSERT_NE(t, std::string::npos);
    EXPECT_GT(std::atoi(first.c_str() + t + 6), 2) << first;
    EXPECT_EQ(first.find("alive 0 "), std::string::npos) << first;
}

}  // namespace
}  // namespace crowd_test
