// One headless frame of the crowd mode in the middle of a level: N bots, a
// tower of 30 standing on the leader, 10 more bots climbing into it, the rest
// running in formation behind the marker, which paces the leader (two
// projections onto its spline per frame). Reports the frame time, the cost per
// bot (compare N = 50 and N = 500) and the allocations of a steady frame. The
// runs without a tower (every bot running, the finger still held) show how
// the cost of a running bot alone grows with the crowd. The crowd's shape at
// the end (neighbours within a move's reach and touching, per running bot, and
// the depth of the running crowd) says how packed it ran.
//
// BM_CrowdTowerMix is the 50-bot frame with a tower in proportion to the
// 500-bot frame's (3 standing and 1 climbing, as 30 and 10 of 500), so that
// the cost per bot can also be compared between crowds of the same make-up:
// a carried bot costs less than a running one, and the fixed tower of 30 is
// most of a 50-bot crowd. The climb into slot 4 is short (about half a
// second), so that bot stands for most of the measured frames.
//
// Built only by the play preset; run pinned to one core:
//   taskset -c 1 build/<dir>/bench/crowd/bench_crowd --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include "bench/common/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <vector>
#include <string>
#include <cstdlib>
#include <new>

#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/input/Touch.h"
#include "platform/store/PlayerPrefs.h"
#include "framework/game/Constants.h"
#include "tests/crowd/CrowdScene.h"


namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kTower = 30;
constexpr int kClimbers = 10;
// Frames measured per run: the climbers claimed their slots (31 to 40, climbs
// of 3.2 s to 4.1 s) just before, so they are still climbing at the end.
constexpr int kFrames = 120;

// The measured frame, apart from the set-up frames, so that a profiler can
// count it alone: valgrind --tool=callgrind --toggle-collect='*MeasuredFrame*'.
[[gnu::noinline]] void MeasuredFrame(eng::Engine& engine) { engine.Step(kDt); }

template <class F>
bool RunUntil(eng::Engine& engine, F done, int maxFrames) {
    for (int i = 0; i < maxFrames && !done(); ++i) engine.Step(kDt);
    return done();
}

// Lets the `count` running followers nearest the leader stack (all others are
// held back) and waits until the tower books hold `books` entries.
bool Stack(eng::Engine& engine, CrowdController& crowd, int count, int books) {
    const eng::Vector3 lp = crowd.LeaderBot()->transform().position();
    std::vector<FollowerBot*> running;
    for (const auto& ref : crowd.Bots()) {
        FollowerBot* b = ref.Get();
        if (b && !b->IsLeader() && b->CurrentState == FollowerBot::State::RANDOM_MOVE) running.push_back(b);
    }
    std::sort(running.begin(), running.end(), [&](FollowerBot* a, FollowerBot* b) {
        return glm::distance(a->transform().position(), lp) < glm::distance(b->transform().position(), lp);
    });
    for (size_t i = 0; i < running.size() && i < static_cast<size_t>(count); ++i) running[i]->Doc().CanStackUp = true;
    return RunUntil(engine, [&] { return crowd.BotCountInStack() >= books; }, 1200);
}

// `standing` bots stand in the tower on the leader and `climbing` more climb
// into it when the measured frames start; with neither, every bot runs.
void RunCrowdFrame(benchmark::State& state, int n, int standing, int climbing) {
    eng::Log::SetEcho(false);
    const bool tower = standing + climbing > 0;
    eng::PlayerPrefs::SetStore(eng::PrefsStore::InMemory());
    eng::PlayerPrefs::SetInt(Velta::Settings::Constants::KEY_CURRENT_LEVEL_NULBER, 2);
    eng::Random::InitState(1);

    eng::Engine engine;
    crowd_scene::Options o;
    o.platforms = 2;
    o.platformLength = 6000;
    o.platformWidth = 1200;
    o.botsToSpawn = n - 1;
    o.offsetPoints = n;
    o.across = 25;
    o.leaderPosition = {0, 0.5f, 400};
    o.markerStartZ = 450;
    o.withFinishLine = false;
    crowd_scene::Handles h;
    crowd_scene::Install(engine, o, h);
    engine.LoadSceneNow(0);
    engine.Step(kDt);
    engine.LoadSceneNow(1);
    engine.Step(kDt);
    CrowdController& crowd = *h.crowd.Get();
    h.flow->HandleGameStart();
    for (int i = 0; i < 30; ++i) engine.Step(kDt);

    // Hold the finger with every follower held back, then let `standing` climb
    // and stand, then `climbing` more start climbing.
    for (const auto& ref : crowd.Bots())
        if (FollowerBot* b = ref.Get(); b && !b->IsLeader()) b->Doc().CanStackUp = false;
    eng::Touch::Get().Press(0, {100, 100});
    engine.Step(kDt);
    bool ok = true;
    if (tower) {
        ok = Stack(engine, crowd, standing, standing + 1);
        for (int i = 0; ok && i < 90; ++i) engine.Step(kDt);  // the last climb ends
        ok = ok && Stack(engine, crowd, climbing, standing + climbing + 1);
    } else {
        for (int i = 0; i < 240; ++i) engine.Step(kDt);  // the same time on the road
    }
    if (!ok) {
        const std::string why = "the tower did not form: books " + std::to_string(crowd.BotCountInStack()) +
                                ", alive " + std::to_string(crowd.AliveBotCount());
        state.SkipWithError(why.c_str());
        return;
    }
    for (int i = 0; i < 3; ++i) engine.Step(kDt);

    long allocs = 0;
    for (auto _ : state) {
        const long before = bench::Allocations();
        MeasuredFrame(engine);
        allocs += bench::Allocations() - before;
    }
    {
        // How the crowd stands at the end: for each bot that moves itself (not
        // in the tower), the other bots whose capsules lie within a move's
        // reach (what a move's query meets) and those touching it.
        std::vector<eng::Vector3> ps;
        std::vector<bool> moving;
        for (const auto& ref : crowd.Bots())
            if (FollowerBot* b = ref.Get()) {
                ps.push_back(b->transform().position());
                moving.push_back(b->StackIndex() < 0 && b->CurrentState == FollowerBot::State::RANDOM_MOVE);
            }
        double near = 0, touch = 0, movers = 0, spanZ = 0;
        float zmin = 1e9f, zmax = -1e9f;
        for (size_t i = 0; i < ps.size(); ++i) {
            if (!moving[i]) continue;
            movers += 1;
            zmin = std::min(zmin, ps[i].z);
            zmax = std::max(zmax, ps[i].z);
            for (size_t j = 0; j < ps.size(); ++j) {
                if (i == j) continue;
                const float dx = ps[i].x - ps[j].x, dz = ps[i].z - ps[j].z, dy = ps[i].y - ps[j].y;
                if (std::abs(dy) > 12) continue;
                const float d = std::sqrt(dx * dx + dz * dz);
                if (d < 10.2f + 2.0f) near += 1;
                if (d < 10.2f + 0.01f) touch += 1;
            }
        }
        spanZ = zmax - zmin;
        state.counters["near"] = movers > 0 ? near / movers : 0;
        state.counters["touching"] = movers > 0 ? touch / movers : 0;
        state.counters["depth"] = spanZ;
    }
    state.counters["bots"] = static_cast<double>(crowd.AliveBotCount());
    state.counters["tower"] = static_cast<double>(crowd.BotCountInStack());
    state.counters["ns_per_bot"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    eng::PlayerPrefs::SetStore(nullptr);
}

void BM_CrowdFrame(benchmark::State& state) {
    const bool tower = state.range(1) != 0;
    RunCrowdFrame(state, static_cast<int>(state.range(0)), tower ? kTower : 0, tower ? kClimbers : 0);
}

void BM_CrowdTowerMix(benchmark::State& state) {
    RunCrowdFrame(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                  static_cast<int>(state.range(2)));
}

// Arguments: bots, and whether the tower stands (1) or every bot runs (0).
BENCHMARK(BM_CrowdFrame)
    ->ArgNames({"bots", "tower"})
    ->Args({50, 1})
    ->Args({200, 1})
    ->Args({500, 1})
    ->Args({50, 0})
    ->Args({500, 0})
    ->Iterations(kFrames)
    ->Unit(benchmark::kMicrosecond);
// Arguments: bots, bots standing in the tower, bots climbing into it.
BENCHMARK(BM_CrowdTowerMix)
    ->ArgNames({"bots", "standing", "climbing"})
    ->Args({50, 3, 1})
    ->Iterations(kFrames)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
