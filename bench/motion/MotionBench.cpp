// Spline queries the crowd makes every frame (projection from a hint and from
// nowhere, arc length both ways) over tracks of growing sample counts, and the
// per-frame cost and allocations of many running tweens.
#include <benchmark/benchmark.h>

#include "bench/common/AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Object.h"
#include "platform/core/Random.h"
#include "platform/core/Transform.h"
#include "platform/spline/SplineComputer.h"
#include "platform/tween/Tween.h"


namespace {

using eng::Vector3;
namespace sp = eng::spline;
namespace tw = eng::tween;

// The extent along z only. The track winds, so its arc length is greater; code that needs the arc
// must ask CalculateLength().
constexpr float kTrackLength = 2000;
constexpr int kQueries = 4096;

// A winding track along +z with `points` control points and 10 samples per
// segment; the same shape whatever the point count.
sp::SplineComputer& MakeTrack(eng::Engine& engine, int points) {
    auto* s = engine.CreateObject("Track")->AddComponent<sp::SplineComputer>();
    std::vector<Vector3> p;
    for (int i = 0; i < points; ++i) {
        // Dividing by points - 1 puts the last point exactly at z = 2000; 26 points stand 80
        // apart. At least two points are needed, or this divides by zero.
        const float z = kTrackLength * static_cast<float>(i) / static_cast<float>(points - 1);
        p.push_back({40 * std::sin(z / 60), 3 * std::sin(z / 100), z});
    }
    s->SetPoints(p);
    // Neighbouring segments share an end sample, so the count is (points - 1) x 10 + 1: 25
    // segments give 251.
    s->SetSampleRate(10);
    // The spline benchmarks never step the engine, so the samples have to be built here, before
    // the first query and outside the timed loop.
    s->RebuildImmediate();
    return *s;
}

// A runner moving 0.5 units along the track per query, weaving sideways.
std::vector<Vector3> RunnerPath(const sp::SplineComputer& s) {
    std::vector<Vector3> q;
    for (int i = 0; i < kQueries; ++i) {
        // Going through distance keeps the steps even along the arc, whatever the spacing of the
        // control points. The last query lies at 0.5 x 4095 = 2047.5 units.
        const Vector3 on = s.EvaluatePosition(s.DistanceToPercent(0.5f * static_cast<float>(i)));
        // The offset is along world x and y, up to 6 sideways and 1 up, so the points lie off the
        // curve and the projection has a real search to do.
        q.push_back(on + Vector3(6 * std::sin(static_cast<float>(i) * 0.05f), 1, 0));
    }
    return q;
}

// Arg: control points (26, 200, 1601 give 251, 1991, 16001 samples).
void BM_ProjectCoherent(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine engine;
    sp::SplineComputer& s = MakeTrack(engine, static_cast<int>(state.range(0)));
    const std::vector<Vector3> q = RunnerPath(s);
    // Lives outside the loop so that each query starts from what the one before left in it; a
    // fresh hint per query would measure something else.
    sp::ProjectHint hint;
    sp::SplineSample out;
    size_t i = 0;
    for (auto _ : state) {
        s.Project(q[i], out, hint);
        benchmark::DoNotOptimize(out);
        // Wrapping sends the runner from the far end back to the start, so one query in 4096 comes
        // with a hint that is far off.
        if (++i == q.size()) i = 0;
    }
    state.counters["samples"] = s.sampleCount();
}
// Five repetitions are reported only as their aggregates, such as mean and deviation, so noise
// shows without listing each run.
BENCHMARK(BM_ProjectCoherent)->Arg(26)->Arg(200)->Arg(1601)->Repetitions(5)->ReportAggregatesOnly(true);

// The same queries asking only for the percent (what the crowd's marker needs).
void BM_ProjectPercentCoherent(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine engine;
    sp::SplineComputer& s = MakeTrack(engine, static_cast<int>(state.range(0)));
    const std::vector<Vector3> q = RunnerPath(s);
    sp::ProjectHint hint;
    size_t i = 0;
    for (auto _ : state) {
        // Track, path and hint match BM_ProjectCoherent, so the gap between the two results is
        // what the full sample costs.
        benchmark::DoNotOptimize(s.ProjectPercent(q[i], &hint));
        if (++i == q.size()) i = 0;
    }
    state.counters["samples"] = s.sampleCount();
}
BENCHMARK(BM_ProjectPercentCoherent)->Arg(26)->Arg(200)->Arg(1601)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ProjectRandom(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine engine;
    sp::SplineComputer& s = MakeTrack(engine, static_cast<int>(state.range(0)));
    // The fixed seed gives every repetition and every track size the same points, and drawing them
    // before the loop keeps the generator out of the timing.
    eng::Random::InitState(1);
    std::vector<Vector3> q;
    for (int i = 0; i < kQueries; ++i)
        q.push_back({eng::Random::Range(-60.0f, 60.0f), eng::Random::Range(-10.0f, 10.0f),
                     eng::Random::Range(-20.0f, kTrackLength + 20)});
    sp::SplineSample out;
    size_t i = 0;
    for (auto _ : state) {
        // No hint is passed, so nothing carries over from one query to the next.
        s.Project(q[i], out);
        benchmark::DoNotOptimize(out.percent);
        if (++i == q.size()) i = 0;
    }
    state.counters["samples"] = s.sampleCount();
}
BENCHMARK(BM_ProjectRandom)->Arg(26)->Arg(200)->Arg(1601)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PercentToDistance(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine engine;
    sp::SplineComputer& s = MakeTrack(engine, static_cast<int>(state.range(0)));
    eng::Random::InitState(2);
    std::vector<double> p;
    for (int i = 0; i < kQueries; ++i) p.push_back(eng::Random::Value());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.PercentToDistance(p[i]));
        if (++i == p.size()) i = 0;
    }
}
BENCHMARK(BM_PercentToDistance)->Arg(26)->Arg(200)->Arg(1601)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DistanceToPercent(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine engine;
    sp::SplineComputer& s = MakeTrack(engine, static_cast<int>(state.range(0)));
    eng::Random::InitState(3);
    std::vector<float> d;
    // Bounded by the real arc length rather than kTrackLength, so the draws cover the whole curve.
    for (int i = 0; i < kQueries; ++i) d.push_back(eng::Random::Range(0.0f, s.CalculateLength()));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.DistanceToPercent(d[i]));
        if (++i == d.size()) i = 0;
    }
}
BENCHMARK(BM_DistanceToPercent)->Arg(26)->Arg(200)->Arg(1601)->Repetitions(5)->ReportAggregatesOnly(true);

// Distance to percent and back, as a follower moving along the arc does.
void BM_ArcLengthRoundTrip(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine engine;
    sp::SplineComputer& s = MakeTrack(engine, static_cast<int>(state.range(0)));
    eng::Random::InitState(4);
    std::vector<float> d;
    for (int i = 0; i < kQueries; ++i) d.push_back(eng::Random::Range(0.0f, s.CalculateLength()));
    size_t i = 0;
    for (auto _ : state) {
        // The outer call needs the inner result, so the two conversions run one after the other
        // and their costs add up.
        benchmark::DoNotOptimize(s.PercentToDistance(s.DistanceToPercent(d[i])));
        if (++i == d.size()) i = 0;
    }
}
BENCHMARK(BM_ArcLengthRoundTrip)->Arg(26)->Arg(200)->Arg(1601)->Repetitions(5)->ReportAggregatesOnly(true);

// One frame with n tweens running (moves that go back and forth forever, or
// two-step bouncing sequences, one per object).
void TweenFrame(benchmark::State& state, bool sequences) {
    eng::Log::SetEcho(false);
    eng::Engine engine;
    const auto n = static_cast<int>(state.range(0));
    // Room for three per object: a sequence and the two moves appended to it.
    tw::Install(engine, static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        eng::Transform& t = engine.CreateObject("Bot")->transform();
        if (sequences) {
            // One loop lasts 0.2 seconds, or 12 frames, so the measured frames include step
            // changes and restarts as well as plain interpolation.
            tw::NewSequence()
                .Append(tw::DOLocalMoveY(t, 0.2f, 0.1f))
                .Append(tw::DOLocalMoveY(t, -0.2f, 0.1f))
                .SetLoops(-1);
        } else {
            // Each duration is a millisecond longer than the last, 0.5 s for the first and about
            // 1.5 s for the 1000th, so the tweens do not all turn round on the same frame. Endless
            // loops keep the number running constant.
            tw::DOLocalMove(t, {1, 2, 3}, 0.5f + 0.001f * static_cast<float>(i)).SetLoops(-1, tw::LoopType::Yoyo);
        }
    }
    // Ten frames are about 0.17 seconds, enough for a sequence to finish its first 0.1 second move
    // and enter the second, so both have started before the allocation baseline.
    for (int i = 0; i < 10; ++i) engine.Step(1.0f / 60.0f);  // first steps, list growth
    const long before = bench::Allocations();
    for (auto _ : state) engine.Step(1.0f / 60.0f);
    const long allocs = bench::Allocations() - before;
    state.counters["ns_per_tween"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
    // Shows how many tweens were really running, to check the per-tween figure against n.
    state.counters["active"] = tw::ActiveCount();
}
void BM_TweenFrame(benchmark::State& state) { TweenFrame(state, false); }
void BM_TweenSequenceFrame(benchmark::State& state) { TweenFrame(state, true); }
BENCHMARK(BM_TweenFrame)->Arg(250)->Arg(1000)->Arg(4000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TweenSequenceFrame)->Arg(1000)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace


BENCHMARK_MAIN();
