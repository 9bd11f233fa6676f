// The crowd's bookkeeping that needs no scene: the offset pool, the order in
// which deaths are processed, and the arithmetic of the platform chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>
#include <string>
#include <tuple>

#include "modes/crowd/DeathQueue.h"
#include "modes/crowd/LevelChain.h"
#include "modes/crowd/LevelObject.h"
#include "platform/content/FieldReader.h"
#include "modes/crowd/OffsetPool.h"
#include "modes/crowd/SGameController.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"

namespace {

using eng::Vector3;

// Any entity will do as a bot stand-in for ordering.
struct FakeBot : eng::Entity {
    int id;
    explicit FakeBot(int i) : id(i) {}
};

// The least distance between any two of the points.
float Closest(const std::vector<Vector3>& pts) {
    float best = 1e30f;
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = i + 1; j < pts.size(); ++j) best = std::min(best, glm::distance(pts[i], pts[j]));
    return best;
}

TEST(OffsetPool, DrawsEveryPointOnceThenRepeatsTheFormationBehindItself) {
    eng::Random::InitState(7);
    // Two rows of three, 12 apart, the front row 20 behind the target point.
    OffsetPool pool;
    std::vector<Vector3> formation;
    for (int row = 0; row < 2; ++row)
        for (int col = -1; col <= 1; ++col) formation.emplace_back(12.0f * col + 1, 0, -20.0f - 12.0f * row);
    for (const Vector3& p : formation) pool.Add(p);
    std::vector<Vector3> drawn;
    for (int i = 0; i < 6; ++i) drawn.push_back(pool.Draw("Bot-1"));
    EXPECT_TRUE(pool.Empty());
    EXPECT_EQ(pool.Extended(), 0);
    std::set<std::pair<float, float>> distinct;
    for (const Vector3& v : drawn) distinct.insert({v.x, v.z});
    EXPECT_EQ(distinct.size(), 6u);

    // A crowd three times the formation: every bot gets its own offset, no
    // two closer than the formation's own pitch, all behind the formation.
    eng::LogCapture log;
    for (int i = 0; i < 12; ++i) {
        const Vector3 v = pool.Draw(("Bot-" + std::to_string(7 + i)).c_str());
        EXPECT_NE(v, Vector3(0));
        EXPECT_LT(v.z, -32.0f) << i;
        drawn.push_back(v);
    }
    EXPECT_EQ(pool.Extended(), 12);
    EXPECT_GE(Closest(drawn), 12.0f - 1e-4f);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 1u) << "one line per formation, not one per bot";
    EXPECT_TRUE(log.Contains("Bot-7"));

    // Made offsets come back like the scene's own and are drawn again.
    for (size_t i = 6; i < drawn.size(); ++i) pool.Return(drawn[i]);
    EXPECT_EQ(pool.Size(), 12u);
    for (int i = 0; i < 12; ++i) pool.Draw("Bot-x");
    EXPECT_EQ(pool.Extended(), 12) << "a returned offset is drawn before a new one is made";
}

// Spacing of made offsets when the formation gives no pitch of its own, or
// packs tighter than bots stand: never under the minimum spacing.
TEST(OffsetPool, MadeOffsetsKeepTheMinimumSpacing) {
    struct Case {
        const char* name;
        std::vector<Vector3> formation;
        float minSpacing;
    };
    const std::vector<Case> cases = {
        {"no formation", {}, 12.0f},
        {"one point", {{0, 0, -20}}, 12.0f},
        {"points 6 apart, bots 12 wide", {{-3, 0, -20}, {3, 0, -20}, {0, 0, -26}}, 12.0f},
        {"a formation ahead of the target point", {{0, 0, 12}, {12, 0, 12}}, 12.0f},
    };
    for (const Case& c : cases) {
        eng::LogCapture log;
        OffsetPool pool;
        pool.SetMinSpacing(c.minSpacing);
        for (const Vector3& p : c.formation) pool.Add(p);
        std::vector<Vector3> made;
        for (size_t i = 0; i < c.formation.size(); ++i) pool.Draw("b");
        for (int i = 0; i < 40; ++i) made.push_back(pool.Draw("b"));
        for (const Vector3& v : made) EXPECT_NE(v, Vector3(0)) << c.name;
        EXPECT_GE(Closest(made), c.minSpacing - 1e-4f) << c.name;
        for (const Vector3& v : made)
            for (const Vector3& p : c.formation) EXPECT_GE(glm::distance(v, p), c.minSpacing - 1e-4f) << c.name;
    }
}

TEST(OffsetPool, ReturnedOffsetsCanBeDrawnAgainButZeroIsNeverPooled) {
    OffsetPool pool;
    pool.Return(Vector3(0));
    EXPECT_TRUE(pool.Empty());
    pool.Return(Vector3(2, 0, 3));
    EXPECT_EQ(pool.Size(), 1u);
    EXPECT_EQ(pool.Draw("Bot-0"), Vector3(2, 0, 3));

    eng::LogCapture log;
    pool.Add(Vector3(0));
    EXPECT_TRUE(pool.Empty());
    EXPECT_EQ(log.Count(eng::LogLevel::Warning), 1u);
}

TEST(OffsetPool, SameSeedDrawsTheSameSequence) {
    auto run = [] {
        eng::Random::InitState(42);
        OffsetPool pool;
        for (int i = 1; i <= 8; ++i) pool.Add(Vector3(float(i), 0, 0));
        std::string s;
        while (!pool.Empty()) s += std::to_string(int(pool.Draw("b").x));
        return s;
    };
    EXPECT_EQ(run(), run());
}

TEST(DeathQueue, LeaderFirstThenTowerBottomUpThenOthersInOrderOfDeath) {
    FakeBot a(1), b(2), c(3), d(4), e(5);
    DeathQueue<FakeBot> q;
    q.Add(&a, DeathGroup::Other);
    q.Add(&b, DeathGroup::Tower, 3);
    q.Add(&c, DeathGroup::Other);
    q.Add(&d, DeathGroup::Leader);
    q.Add(&e, DeathGroup::Tower, 1);
    std::string order;
    for (const auto& entry : q.Sorted()) order += std::to_string(entry.bot->id);
    EXPECT_EQ(order, "45213");
}

// The cases in which plain integer keys (slot number, or 50 and up for bots
// outside the tower, restarting at 50 on every press) would have clashed.
TEST(DeathQueue, KeysThatWouldClashStillProcessEveryBotOnceInOrder) {
    struct Case {
        const char* name;
        std::vector<std::tuple<int, DeathGroup, int>> reports;  // bot id, group, slot
        std::string expected;
    };
    const Case cases[] = {
        {"slot 50 and the first outside death", {{1, DeathGroup::Other, 0}, {2, DeathGroup::Tower, 50}}, "21"},
        {"tower of 60 slots, top and bottom",
         {{1, DeathGroup::Tower, 59}, {2, DeathGroup::Tower, 1}, {3, DeathGroup::Other, 0}},
         "213"},
        {"press between two outside deaths",
         {{1, DeathGroup::Other, 0}, {2, DeathGroup::Other, 0}, {3, DeathGroup::Other, 0}},
         "123"},
        {"two bots carrying the same old slot", {{1, DeathGroup::Tower, 3}, {2, DeathGroup::Tower, 3}}, "12"},
        {"same bot reported twice", {{1, DeathGroup::Other, 0}, {1, DeathGroup::Tower, 2}}, "1"},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<FakeBot>> bots;
        for (int i = 1; i <= 3; ++i) bots.push_back(std::make_unique<FakeBot>(i));
        DeathQueue<FakeBot> q;
        for (auto [id, group, slot] : c.reports) q.Add(bots[size_t(id - 1)].get(), group, slot);
        std::string order;
        for (const auto& entry : q.Sorted()) order += std::to_string(entry.bot->id);
        EXPECT_EQ(order, c.expected) << c.name;
        q.Clear();
        EXPECT_TRUE(q.Empty()) << c.name;
    }
}

TEST(LevelChain, PlatformsFollowEachOtherInXAndZWithTheirOwnHeight) {
    struct Step {
        Vector3 offset, endPoint, endForward;
        Vector3 expectedPosition, expectedForward;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"two straight platforms of 50",
         {{{0, 0, 0}, {0, 0, 50}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},
          {{0, 0, 0}, {0, 0, 50}, {0, 0, 1}, {0, 0, 50}, {0, 0, 1}}}},
        {"a raised second platform, then a third back at its own height",
         {{{0, 0, 0}, {0, 0, 50}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},
          {{0, 2, 5}, {0, 0, 50}, {0, 0, 1}, {0, 2, 55}, {0, 0, 1}},
          {{0, 0, 0}, {0, 0, 50}, {0, 0, 1}, {0, 0, 105}, {0, 0, 1}}}},
        {"a curve hands its end direction and sideways end to the next",
         {{{0, 0, 0}, {30, 0, 40}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
          {{0, 0, 0}, {0, 0, 50}, {0, 0, 1}, {30, 0, 40}, {1, 0, 0}}}},
    };
    for (const Case& c : cases) {
        LevelChainCursor cursor;
        int i = 0;
        for (const Step& s : c.steps) {
            const PlatformPlacement p = PlaceNextPlatform(cursor, s.offset);
            EXPECT_EQ(p.worldPosition, s.expectedPosition) << c.name << ", platform " << i;
            EXPECT_EQ(p.forward, s.expectedForward) << c.name << ", platform " << i;
            AdvanceChain(cursor, s.offset, s.endPoint, s.endForward);
            ++i;
        }
    }
    // The chain keeps the height it was given, even though placement ignores it.
    LevelChainCursor cursor;
    AdvanceChain(cursor, {0, 0, 0}, {0, 0, 50}, {0, 0, 1});
    AdvanceChain(cursor, {0, 2, 5}, {0, 0, 50}, {0, 0, 1});
    EXPECT_EQ(cursor.chainOffset, Vector3(0, 2, 105));
}

// The faults of reading `fields` from `file` into what `visit` walks.
std::vector<eng::content::Fault> ReadFields(const nlohmann::json& fields, const char* file, const std::string& pointer,
                                            const std::function<void(eng::FieldVisitor&)>& visit) {
    std::vector<eng::content::Fault> faults;
    eng::content::FaultSink sink(&faults);
    eng::content::FieldContext ctx;
    ctx.faults = &sink;
    ctx.file = file;
    eng::content::ApplyFields(ctx, fields, pointer, visit);
    return faults;
}

// A level file's number outside what a level can mean (a prop at 50 typed for
// 0.5, an offset far past any track) is refused with one fault naming the
// field; that field keeps its default and the rest of the level loads.
TEST(LevelObjectFields, OutOfRangePlacementsAreRefusedWithTheirPointer) {
    using nlohmann::json;
    struct Case {
        const char* name;
        json platformOffset, propLocation, propOffset;
        const char* pointer;
        // What the platform and the second prop hold after: a refused field
        // its default, a sound one its value.
        Vector3 platformKept;
        double locationKept;
        Vector3 propKept;
    };
    const Case cases[] = {
        {"a prop past its spline's end", {0, 2, 5}, 50, {1, 0, 0}, "/platformConfigs/0/propConfigs/1/locationInSpline",
         {0, 2, 5}, 0, {1, 0, 0}},
        {"a platform offset beyond float reach", {0, 1e38, 0}, 0.25, {1, 0, 0},
         "/platformConfigs/0/positionOffset/1", {0, 0, 0}, 0.25, {1, 0, 0}},
        {"a prop offset of kilometres", {0, 2, 5}, 0.25, {0, 0, -5000},
         "/platformConfigs/0/propConfigs/1/positionOffset/2", {0, 2, 5}, 0.25, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelObject level;
        const json fields = {
            {"canSpawnMultipleBots", true},
            {"platformConfigs",
             {{{"positionOffset", c.platformOffset},
               {"propConfigs",
                {{{"locationInSpline", 0.5}},
                 {{"locationInSpline", c.propLocation}, {"positionOffset", c.propOffset}}}}}}}};
        const auto faults =
            ReadFields(fields, "levels/Level3.json", "", [&](eng::FieldVisitor& v) { level.VisitFields(v); });
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].file, "levels/Level3.json");
        EXPECT_EQ(faults[0].pointer, c.pointer);
        EXPECT_NE(faults[0].message.find("out of range"), std::string::npos) << faults[0].message;

        ASSERT_EQ(level.platformConfigs.size(), 1u);
        const LevelObject::PlatformConfig& platform = level.platformConfigs[0];
        ASSERT_EQ(platform.propConfigs.size(), 2u);
        EXPECT_TRUE(level.canSpawnMultipleBots);
        EXPECT_DOUBLE_EQ(platform.propConfigs[0].locationInSpline, 0.5);
        EXPECT_EQ(platform.positionOffset, c.platformKept);
        EXPECT_DOUBLE_EQ(platform.propConfigs[1].locationInSpline, c.locationKept);
        EXPECT_EQ(platform.propConfigs[1].positionOffset, c.propKept);
    }
}

// The level the play loops back to is a level number: 0 or below in content
// is a fault naming the file and field, and the loop keeps starting at 1.
TEST(LevelLoopContent, ALoopFromBelowLevelOneIsAFaultAndTheDefaultStays) {
    for (const int32_t bad : {0, -1}) {
        SCOPED_TRACE(bad);
        SGameController gm;
        const auto faults = ReadFields({{"m_LevelsToLoopFrom", bad}}, "scenes/Crowd.json", "/fields",
                                       [&](eng::FieldVisitor& v) { gm.VisitFields(v); });
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].file, "scenes/Crowd.json");
        EXPECT_EQ(faults[0].pointer, "/fields/m_LevelsToLoopFrom");
        EXPECT_NE(faults[0].message.find("out of range (1 or more)"), std::string::npos) << faults[0].message;
        EXPECT_EQ(gm.LevelsToLoopFrom(), 1);
    }
}

}  // namespace
