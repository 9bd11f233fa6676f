// What the autopilot reads from a level's track: each shipped level is built
// and the plan it makes is compared with the level's description.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "AppTestSupport.h"
#include "app/GameSetup.h"
#include "app/autopilot/Autopilot.h"
#include "app/autopilot/FingerDriver.h"
#include "platform/core/Engine.h"
#include "platform/core/Random.h"
#include "platform/input/Touch.h"
#include "platform/store/PlayerPrefs.h"

namespace {

using apptest::ScratchDir;
using Kind = app::Autopilot::Span::Kind;

// What a level description holds that the autopilot must see on the track.
struct Expected {
    std::vector<double> openings;  // x offsets of the barriers with an opening
    bool overhead = false, narrow = false, water = false;
};

Expected Describe(const nlohmann::json& level) {
    Expected e;
    for (const nlohmann::json& platform : level["fields"]["platformConfigs"]) {
        const std::string piece = platform.value("platformObj", "");
        e.narrow = e.narrow || piece.ends_with("/Narrow");
        e.water = e.water || piece.ends_with("/Gap");
        for (const nlohmann::json& prop : platform.value("propConfigs", nlohmann::json::array())) {
            const std::string name = prop.value("propObj", "");
            if (name.ends_with("/GapBarrier")) e.openings.push_back(prop["positionOffset"][0].get<double>());
            e.overhead = e.overhead || name.ends_with("/OverheadBarrier");
        }
    }
    return e;
}

TEST(Autopilot, ReadsEveryLevelsBarriersOpeningsBridgesAndWater) {
    if (!apptest::HaveShippedContent()) GTEST_SKIP() << "no assets/build.json";
    eng::Log::SetEcho(false);
    for (int32_t number = 1; number <= 12; ++number) {
        char file[32];
        std::snprintf(file, sizeof file, "levels/Level%02d.json", number);
        std::ifstream in(apptest::ShippedAssets() / file);
        ASSERT_TRUE(in) << file;
        const Expected want = Describe(nlohmann::json::parse(in));

        ScratchDir data;
        app::RunOptions o = apptest::GameOptions(data);
        {
            std::shared_ptr<eng::PrefsStore> store = eng::PrefsStore::Open(o.dataDir);
            store->SetInt("KEY_CURRENT_LEVEL_NULBER", number);
            ASSERT_TRUE(store->Save());
        }
        eng::Random::InitState(1);
        eng::Engine engine;
        app::InstallGame(engine, o);
        app::FingerDriver finger(eng::Touch::Install(engine));
        app::Autopilot pilot(1);
        engine.LoadSceneNow(0);
        // The track is read when the start prompt is tapped, within a couple of seconds.
        const float dt = 1.0f / 60.0f;
        for (int i = 0; i < 240 && pilot.Plan().empty(); ++i) {
            finger.BeforeFrame(dt);
            pilot.BeforeFrame(engine, finger, dt);
            engine.Step(dt);
        }
        const auto& plan = pilot.Plan();
        ASSERT_FALSE(plan.empty()) << file;
        auto count = [&](Kind k) {
            int n = 0;
            for (const auto& s : plan) n += s.kind == k;
            return n;
        };
        for (size_t i = 1; i < plan.size(); ++i) EXPECT_LE(plan[i - 1].from, plan[i].from) << file << ": in track order";
        // Each opening (30 wide) is found as a way through within it: a bot's
        // width inside its edge at most.
        for (double opening : want.openings) {
            bool found = false;
            for (const auto& s : plan)
                found = found || (s.kind == Kind::Ground && std::abs(s.gapLateral - opening) <= 10.0);
            EXPECT_TRUE(found) << file << ": no way through the opening at x " << opening;
        }
        EXPECT_GE(count(Kind::Ground), want.openings.empty() ? 0 : 1) << file;
        EXPECT_EQ(count(Kind::Overhead) > 0, want.overhead) << file;
        EXPECT_EQ(count(Kind::NoGround) > 0, want.narrow) << file << ": missing ground is the bridge's sides";
        EXPECT_EQ(count(Kind::Jumper) > 0, want.water) << file;
    }
}

}  // namespace
