// The level builder's chain read closely (ends measured before a platform
// moves, turns handed on, platforms without a spline, the editor tools), the
// onboarding flag across loads, and the marker's rules at their edges: exactly
// its length ahead, a crowd left without a leader, a platform whose spline has
// no length, a finger over the interface before the first level's onboarding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/crowd/CrowdFixture.h"

namespace crowd_test {
namespace {

using crowd_scene::MakeTemplate;

void ExpectNear(const Vector3& got, const Vector3& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

// A platform whose spline runs 40 along +z and then turns to run 30 along +x.
std::shared_ptr<eng::Template> TurningPlatform() {
    return MakeTemplate("Turn", {{"name", "Turn"},
                                 {"components",
                                  {{{"type", "SplineComputer"},
                                    {"fields", {{"m_Type", "Linear"}, {"m_Points", {{0, 0, 0}, {0, 0, 40}, {30, 0, 40}}}}}}}}});
}

// Three chained platforms (straight 40, the turn raised by (0, 2, 5), straight
// 40) with a piece of scenery without a spline between the first two.
std::shared_ptr<LevelObject> ChainWithScenery() {
    auto straight = crowd_scene::Platform(40, 100);
    auto level = std::make_shared<LevelObject>();
    level->SetName("Chain");
    LevelObject::PlatformConfig a, scenery, turn, last;
    a.platformObj = straight;
    scenery.platformObj = MakeTemplate("Scenery", {{"name", "Scenery"}, {"transform", {{"position", {3, 0, 3}}}}});
    scenery.positionOffset = {500, 0, 500};
    scenery.propConfigs.push_back({MakeTemplate("Sign", {{"name", "Sign"}}), 0.5, {}});
    turn.platformObj = TurningPlatform();
    turn.positionOffset = {0, 2, 5};
    last.platformObj = straight;
    last.propConfigs.push_back({MakeTemplate("Post", {{"name", "Post"}}), 0.5, {1, 0, 0}});
    level->platformConfigs = {a, scenery, turn, last};
    return level;
}

// Each platform is placed from the previous spline's end as it lay at its
// template placement, before that platform was moved, and faces the way that
// spline ended; scenery without a spline stays where its template puts it and
// is left out of the chain.
TEST_F(CrowdTest, BuiltChainReadsEachEndBeforeItsPlatformMovesAndSkipsPlatformsWithoutASpline) {
    Load();
    log.Clear();
    const LevelObject::SplineList splines = LevelObject::BuildLevel(*ChainWithScenery());
    ASSERT_EQ(splines.size(), 3u) << "the scenery adds no spline";
    eng::Transform* root = splines[0]->transform().parent();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->gameObject().name(), "TestLevel");
    EXPECT_EQ(root->position(), Vector3(0, 0, 0));
    ASSERT_EQ(root->childCount(), 4u) << "every platform is instantiated, the scenery too";

    eng::Transform* scenery = root->GetChild(1);
    EXPECT_EQ(scenery->gameObject().name(), "Scenery");
    EXPECT_EQ(scenery->localPosition(), Vector3(3, 0, 3)) << "its offset is not applied";
    EXPECT_EQ(scenery->childCount(), 0u) << "no props";
    EXPECT_EQ(engine.Find("Sign"), nullptr);

    struct Expected {
        const char* name;
        Vector3 position, forward;
    };
    const Expected expected[] = {
        {"first straight, unrotated", {0, 0, 0}, {0, 0, 1}},
        // The chain after the first: its end (0, 0, 40).
        {"the turn, raised by its own offset", {0, 2, 45}, {0, 0, 1}},
        // (0, 0, 40) + the turn's end at its template placement (30, 0, 40) +
        // its offset (0, 2, 5): (30, 2, 85), of which the height is dropped.
        // An end read after the turn was moved would give z = 130.
        {"last straight, after the turn", {30, 0, 85}, {1, 0, 0}},
    };
    for (size_t i = 0; i < 3; ++i) {
        const eng::Transform& platform = splines[i]->transform();
        EXPECT_EQ(platform.parent(), root) << expected[i].name;
        ExpectNear(platform.position(), expected[i].position, expected[i].name);
        ExpectNear(platform.forward(), expected[i].forward, expected[i].name);
    }

    // A prop is placed in its platform's frame and turns with the platform.
    eng::Object* post = engine.Find("Post");
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->transform().parent(), &splines[2]->transform());
    ExpectNear(post->transform().localPosition(), {1, 0, 20}, "the post in its platform's frame");
    ExpectNear(post->transform().position(), {50, 0, 84}, "the post in the world");
    ExpectNear(post->transform().forward(), {1, 0, 0}, "the post faces along the turned track");
    EXPECT_EQ(Errors(), 0u) << LogText();
}

// The editor tools destroy the generated level at once and build a fresh one.
TEST_F(CrowdTest, TestBuildLevelReplacesTheGeneratedLevelAtOnce) {
    Load();
    const auto level = ChainWithScenery();
    eng::Ref<eng::Object> previous(engine.Find("TestLevel"));
    ASSERT_TRUE(previous);
    for (int round = 0; round < 2; ++round) {
        level->TestBuildLevel();
        EXPECT_FALSE(previous) << "round " << round << ": the old level is gone without a frame passing";
        eng::Object* built = engine.Find("TestLevel");
        ASSERT_NE(built, nullptr) << "round " << round;
        EXPECT_EQ(built->transform().childCount(), 4u) << "round " << round;
        previous = built;
    }
    LevelObject::ClearGeneratedLevel();
    EXPECT_FALSE(previous);
    EXPECT_EQ(engine.Find("TestLevel"), nullptr);
    LevelObject::ClearGeneratedLevel();  // nothing left to clear
    EXPECT_EQ(Errors(), 0u) << LogText();
}

// The onboarding counts as done on every level but the first, and on the first
// once marked; the mark lives as long as the manager, across scene loads, and
// each load keeps only the splines of the level it built.
TEST_F(CrowdTest, OnboardingMarkSurvivesAReloadThatRebuildsTheSplines) {
    Load({}, 1);
    SGameController& gm = *h.gm.Get();
    struct Case {
        int32_t level;
        bool mark, done;
    };
    for (const Case& c : {Case{2, false, true}, Case{1, false, false}, Case{1, true, true}, Case{2, false, true}}) {
        gm.SetCurrentLevelNumber(c.level);
        if (c.mark) gm.MarkOnboardingDone();
        EXPECT_EQ(gm.IsOnboardingDone(), c.done) << "level " << c.level << (c.mark ? ", marked" : "");
    }
    gm.SetCurrentLevelNumber(1);
    engine.LoadSceneNow(1);
    engine.Step(kDt);
    EXPECT_EQ(SGameController::Existing(), &gm);
    EXPECT_EQ(gm.CurrentLevelNumber(), 1);
    EXPECT_TRUE(gm.IsOnboardingDone()) << "kept in memory across the load";
    ASSERT_EQ(gm.Splines().size(), 2u) << "a fresh list for each load";
    eng::Object* root = engine.Find("TestLevel");
    ASSERT_NE(root, nullptr);
    for (const auto& s : gm.Splines()) {
        ASSERT_TRUE(s);
        EXPECT_EQ(s->transform().parent(), &root->transform());
    }
}

// Slowing down needs the marker strictly more than m_LengthToMaintain ahead:
// exactly that far it still speeds up.
TEST_F(CrowdTest, MarkerExactlyItsLengthAheadSpeedsUpAndAHairFurtherSlowsDown) {
    Load();
    Run(30);  // the leader, not started, settles on the floor
    TestMarker& m = *h.marker.Get();
    eng::spline::SplineFollower& f = *m.Follower();
    f.SetFollow(false);  // the marker stays put; the pacing still runs
    f.SetPercent(0.5);
    const eng::spline::SplineComputer& s = *m.CurrentSpline();
    const Vector3 leaderAt = h.leader->transform().position();
    const float L = s.CalculateLength(s.ProjectPercent(m.transform().position()), s.ProjectPercent(leaderAt));
    ASSERT_GT(L, 100.0f);
    struct Case {
        const char* name;
        float lengthToMaintain, speedAfter;
    };
    const Case cases[] = {
        {"exactly its length ahead", L, 100.0f + 100.0f * 50.0f / 60.0f},
        {"a hair more than its length ahead", std::nextafter(L, 0.0f), 100.0f - 100.0f * 50.0f / 60.0f},
        {"closer than its length", L + 1, 100.0f + 100.0f * 50.0f / 60.0f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(crowd_scene::Set(m, "m_LengthToMaintain", c.lengthToMaintain));
        f.SetFollowSpeed(100);
        Run(1);
        ASSERT_EQ(h.leader->transform().position(), leaderAt) << c.name << ": the leader moved";
        EXPECT_NEAR(f.followSpeed(), c.speedAfter, 1e-3f) << c.name;
    }
}

// With no leader the marker goes on following at the speed it had, but neither
// paces, nor swerves, nor changes spline; the change flagged meanwhile is
// made in the first frame that has a leader again.
TEST_F(CrowdTest, MarkerWithoutALeaderKeepsItsSpeedOffsetAndSplineUntilOneReturns) {
    Load();
    h.flow->HandleGameStart();
    Run(10);
    TestMarker& m = *h.marker.Get();
    eng::spline::SplineFollower& f = *m.Follower();
    const SGameController& gm = *h.gm.Get();
    f.SetFollowSpeed(37);
    ASSERT_TRUE(crowd_scene::Set(crowd(), "m_LeaderBot", eng::Handle{}));
    ASSERT_EQ(crowd().LeaderBot(), nullptr);
    const double percent = f.GetPercent();
    Press({100, 100});
    Run(1);
    MoveFinger({400, 100});
    Run(1);
    m.OnPlatformEndReached(1.0);
    EXPECT_EQ(m.PlatformIndex(), 1);
    Run(3);
    EXPECT_FLOAT_EQ(f.followSpeed(), 37.0f) << "no pacing";
    EXPECT_FLOAT_EQ(f.motionOffset().x, 0.0f) << "no swerve";
    EXPECT_EQ(m.CurrentSpline(), gm.Splines()[0].Get()) << "no change of spline";
    EXPECT_GT(f.GetPercent(), percent) << "the follower keeps following";

    ASSERT_TRUE(crowd_scene::Set(crowd(), "m_LeaderBot", crowd_scene::H(h.leader.Get())));
    Run(1);
    EXPECT_EQ(m.CurrentSpline(), gm.Splines()[1].Get());
    Release();
}

// A platform whose spline has no length is passed over at once: its end is
// reached as soon as the marker moves on it, the marker takes up the next
// platform's spline, and the crowd runs on to the finish.
TEST_F(CrowdTest, MarkerPassesOverAPlatformWhoseSplineHasNoLengthAndTheLevelEnds) {
    Options o;
    o.platforms = 3;
    o.platformLength = 100;
    o.platformsWithoutLength = {1};
    o.botsToSpawn = 3;
    Load(o);
    const SGameController& gm = *h.gm.Get();
    TestMarker& m = *h.marker.Get();
    ASSERT_EQ(gm.Splines().size(), 3u);
    ASSERT_EQ(gm.Splines()[1]->CalculateLength(), 0.0f);
    h.flow->HandleGameStart();
    ASSERT_TRUE(RunUntil([&] { return m.CurrentSpline() == gm.Splines()[1].Get(); }, 600));
    ASSERT_TRUE(RunUntil([&] { return m.CurrentSpline() == gm.Splines()[2].Get(); }, 10))
        << "the marker stays on the platform of no length";
    EXPECT_EQ(m.PlatformIndex(), 2);
    ASSERT_TRUE(RunUntil([&] { return !recorder->results.empty(); }, 1200)) << "nobody reached the finish";
    EXPECT_EQ(recorder->results.front(), true);
    // The piece is a fault of its content, told once with the template's first copy.
    EXPECT_EQ(Errors(), 1u) << LogText();
    EXPECT_NE(LogText().find("m_Points: the spline has no length"), std::string::npos) << LogText();
}

class OneElementUi final : public eng::GuiRaycaster {
public:
    eng::Ref<eng::Object> element;
    void RaycastGui(eng::Vector2, std::vector<eng::RaycastResult>& out) override {
        if (element) out.push_back({element, 0, 0});
    }
};

// The marker's finger handlers take every finger: one over a "GUI" element on
// the first level before its onboarding, which the crowd ignores, still
// swerves the marker.
TEST_F(CrowdTest, MarkerSwervesWithAFingerTheCrowdIgnores) {
    Load({}, 1);
    OneElementUi ui;
    ui.element = engine.CreateObject("Button");
    ui.element->SetTag("GUI");
    eng::Touch::Get().SetGuiRaycaster(&ui);
    eng::spline::SplineFollower& f = *h.marker->Follower();
    Press({100, 100});
    Run(1);
    MoveFinger({400, 100});
    Run(1);
    EXPECT_FALSE(crowd().ShouldStackUp()) << "the crowd ignores this finger";
    EXPECT_NEAR(f.motionOffset().x, 200.0f / 60.0f, 1e-3f);
    Release();
    Run(1);
    eng::Touch::Get().SetGuiRaycaster(nullptr);
}

}  // namespace
}  // namespace crowd_test
