/*
 * These tests load scenes, templates and level assets from a data folder on disk and check the
 * object graph that results. The fixture registers the component types and sets the assets root
 * before each test, then empties the resource cache after it. The tests follow references inside a
 * scene, between template copies and between assets, then check who keeps a cached asset alive.
 * The last one runs the validator over the same folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestTypes.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace {
namespace fs = std::filesystem;
using testtypes::LevelAsset;
using testtypes::Mover;
using testtypes::Target;

// Install, SetAssetsRoot and Validate are all given this one path, so scenes, assets and
// validation read the same data.
fs::path DataDir() { return fs::path(STACKRUN_SOURCE_DIR) / "tests/content/data"; }

class Content : public ::testing::Test {
protected:
    // Runs before the test body, so the types are registered and the root is set by the time
    // anything is loaded.
    void SetUp() override {
        testtypes::RegisterAll();
        eng::Resources::SetAssetsRoot(DataDir());
    }
    // The cache is static state that outlives a test. An engine local to the test body is already
    // destroyed when this runs.
    void TearDown() override { eng::Resources::ClearCache(); }
};

TEST_F(Content, HandWrittenSceneLoadsWithTemplatesAssetsAndReferences) {
    eng::Engine engine;
    ASSERT_TRUE(eng::content::Install(engine, DataDir()));
    // An assertion that stops the test, because entries 0 and 1 are indexed right after it.
    ASSERT_EQ(engine.BuildList().size(), 2u);
    EXPECT_EQ(engine.BuildList()[0].name, "Demo");
    EXPECT_EQ(engine.BuildList()[1].name, "Empty");

    // Created before the load, so errors logged by loading and by the first step are both counted.
    eng::LogCapture log;
    ASSERT_TRUE(engine.LoadSceneNow(0));
    engine.Step(1.0f / 60);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0u);

    eng::Object* crowd = engine.Find("Crowd");
    eng::Object* finish = engine.Find("Finish");
    ASSERT_TRUE(crowd && finish);
    auto* mover = crowd->GetComponent<Mover>();
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(crowd->tag(), "CrowdController");
    EXPECT_FLOAT_EQ(mover->m_Speed, 4.5f);
    EXPECT_EQ(mover->m_Count, 3) << "an unset field keeps its default";
    EXPECT_EQ(mover->m_Target.Get(), finish->GetComponent<Target>()) << "a reference between two components";
    EXPECT_EQ(mover->m_Target->id, 9);
    EXPECT_FLOAT_EQ(finish->transform().position().z, 100);

    // The template, twice: each copy's references point into that copy.
    eng::Object* bots[2] = {engine.Find("Bot-0"), engine.Find("Bot-1")};
    // Comparing with the Model child of the same bot is what catches a reference left pointing at
    // the template or at the other copy.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("Bot-" + std::to_string(i));
        ASSERT_NE(bots[i], nullptr);
        eng::Transform* model = bots[i]->transform().Find("Model");
        ASSERT_NE(model, nullptr);
        auto* botMover = bots[i]->GetComponent<Mover>();
        ASSERT_NE(botMover, nullptr);
        EXPECT_EQ(botMover->m_Follow.Get(), model);
        EXPECT_EQ(botMover->m_Target.Get(), model->gameObject().GetComponent<Target>());
        EXPECT_EQ(botMover->m_Label, "bot");
        EXPECT_EQ(bots[i]->tag(), "Bot");
        EXPECT_TRUE(botMover->targetSetAtAwake) << "references are set before the first Awake";
        EXPECT_FLOAT_EQ(model->localPosition().y, 0.5f);
        EXPECT_FLOAT_EQ(model->localScale().x, 0.5f);
    }
    // Bot-1 has its own placement in the scene: x is 1 and the turn about y is 90 degrees,
    // compared with a tolerance because the angle is computed.
    EXPECT_FLOAT_EQ(bots[1]->transform().position().x, 1);
    EXPECT_NEAR(bots[1]->transform().eulerAngles().y, 90, 1e-3);
    EXPECT_TRUE(mover->targetSetAtAwake);

    // References from the scene into the copies, in list order.
    eng::Transform* model1 = bots[1]->transform().Find("Model");
    EXPECT_EQ(mover->m_Other.Get(), &model1->gameObject());
    ASSERT_EQ(mover->m_Targets.size(), 3u);
    EXPECT_EQ(mover->m_Targets[0].Get(), bots[0]->transform().Find("Model")->gameObject().GetComponent<Target>());
    EXPECT_EQ(mover->m_Targets[1].Get(), model1->gameObject().GetComponent<Target>());
    EXPECT_EQ(mover->m_Targets[2].Get(), finish->GetComponent<Target>());

    // Assets: loaded once, shared, and able to refer to each other.
    ASSERT_NE(mover->m_Level, nullptr);
    EXPECT_EQ(mover->m_Level->laps, 3);
    ASSERT_EQ(mover->m_Level->points.size(), 2u);
    EXPECT_FLOAT_EQ(mover->m_Level->points[0].wait, 0.5f);
    EXPECT_FLOAT_EQ(mover->m_Level->points[1].wait, 1) << "an unset record field keeps its default";
    // Compares pointers, not contents: the prefab reached through the level and the one set on the
    // component must be the same loaded object.
    EXPECT_EQ(mover->m_Level->prefab, mover->m_Spawn);
    ASSERT_NE(mover->m_Level->next, nullptr);
    EXPECT_TRUE(mover->m_Level->next->night);
    // Following next twice returns to the starting level, so the loader has to cope with a cycle.
    EXPECT_EQ(mover->m_Level->next->next, mover->m_Level);
    EXPECT_EQ(eng::Resources::Load<LevelAsset>("Levels/Level1"), mover->m_Level);

    // The second scene of the build list loads by name.
    ASSERT_TRUE(engine.LoadSceneNow(1));
    EXPECT_EQ(engine.Find("Crowd"), nullptr);
}

// The two test levels name each other as their next: a ring the cache must let
// go of when nothing else holds it, and keep whole while something does.
TEST_F(Content, ClearingTheCacheFreesRingsOfAssetsOnlyWhenNothingElseHoldsThem) {
    // Weak pointers watch the two levels without keeping them alive. In both halves first is
    // Level1 and second is Level2.
    std::weak_ptr<LevelAsset> first, second;
    {
        std::shared_ptr<LevelAsset> held = eng::Resources::Load<LevelAsset>("Levels/Level2");
        ASSERT_NE(held, nullptr);
        ASSERT_NE(held->next, nullptr);
        second = held;
        first = held->next;
        // held still owns Level2 here, and through next also Level1, so clearing must leave both
        // intact.
        eng::Resources::ClearCache();
        ASSERT_FALSE(first.expired());
        EXPECT_EQ(held->next->next, held) << "a ring someone holds keeps its fields";
        EXPECT_NE(held->next->prefab, nullptr) << "and so does what it leads to";
        // Loaded again into the fresh cache, the ring is its own again.
        EXPECT_NE(eng::Resources::Load<LevelAsset>("Levels/Level2"), held) << "a fresh cache reads the file anew";
        // Level2 owns Level1 and Level1 owns Level2. Cutting the link back leaves held as the last
        // owner of Level2, so leaving the scope frees Level2 and then Level1. Uncut, the pair
        // would keep each other alive and the checks below would fail.
        held->next->next.reset();  // this copy of the ring is ours to undo
    }
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());

    // A ring only the cache holds goes with it.
    std::shared_ptr<LevelAsset> level = eng::Resources::Load<LevelAsset>("Levels/Level1");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->next->next, level);
    first = level;
    second = level->next;
    // Dropped after both weak pointers are taken and before the clear, so that no owner outside
    // the ring and the cache remains.
    level.reset();
    eng::Resources::ClearCache();
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
}

TEST_F(Content, InstantiateMakesIndependentCopiesThatReferToThemselves) {
    eng::Engine engine;
    auto coin = eng::Resources::Load<eng::Template>("Props/Coin");
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(eng::Resources::Load<eng::Template>("Props/Coin"), coin) << "cached";
    eng::Object* parent = engine.CreateObject("Level");
    // Moving the parent off the origin separates local from world placement: a ends at x 10 by
    // inheriting it, while b is asked for world x 0 and must not end at 10.
    parent->transform().SetPosition({10, 0, 0});

    eng::Object* a = eng::Instantiate(coin, &parent->transform());
    eng::Object* b = eng::Instantiate(coin, &parent->transform(), eng::Vector3(0, 0, 5), eng::math::Euler(0, 180, 0));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->name(), "Coin");
    EXPECT_EQ(a->transform().parent(), &parent->transform());
    EXPECT_FLOAT_EQ(a->transform().position().x, 10) << "template placement, under the parent";
    EXPECT_FLOAT_EQ(a->transform().position().y, 1);
    EXPECT_FLOAT_EQ(b->transform().position().x, 0) << "a given position is in world space";
    EXPECT_FLOAT_EQ(b->transform().position().z, 5);
    EXPECT_NEAR(b->transform().eulerAngles().y, 180, 1e-3);
    for (eng::Object* copy : {a, b}) {
        auto* m = copy->GetComponent<Mover>();
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->IsAwake()) << "awake when Instantiate returns";
        EXPECT_TRUE(m->targetSetAtAwake);
        EXPECT_EQ(m->m_Follow.Get(), copy->transform().Find("Mesh"));
        EXPECT_EQ(m->m_Target.Get(), copy->transform().Find("Mesh/Glow")->gameObject().GetComponent<Target>());
    }
    // Changing one copy leaves the other and the template alone.
    a->GetComponent<Mover>()->m_Speed = 9;
    // Made after the speed of a was set to 9, so a speed of 1 here shows the template was not
    // written through, and the same value on b shows the copies share no state.
    eng::Object* c = eng::Instantiate(coin);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->transform().parent(), nullptr);
    EXPECT_FLOAT_EQ(c->GetComponent<Mover>()->m_Speed, 1);
    EXPECT_FLOAT_EQ(b->GetComponent<Mover>()->m_Speed, 1);
}

TEST_F(Content, ShippedTestContentValidatesClean) {
    eng::content::ValidationReport report = eng::content::Validate({}, DataDir());
    EXPECT_EQ(report.faults.size(), 0u) << eng::content::FormatReport(report);
    // The exact count keeps a validator that skipped files from passing with zero faults. It has
    // to change when the number of checked files in the data folder does.
    EXPECT_EQ(report.filesChecked, 8u);
    EXPECT_EQ(report.ExitCode(), 0);
}

}  // namespace
