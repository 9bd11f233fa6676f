// Per-frame costs of the interface layer and how they grow: the touch frame
// with UI hit tests per finger, the UI ray cast, and particle simulation. Each
// also reports heap allocations per iteration in steady state (expected 0).
#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "bench/common/AllocationCounter.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/Touch.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"


namespace {

// A canvas with n small images in a grid of rows of 10, nested two deep.
void BuildUi(eng::Engine& e, int n) {
    eng::Object* canvas = e.CreateObject("Canvas");
    canvas->AddComponent<eng::Canvas>();
    eng::Object* row = nullptr;
    for (int i = 0; i < n; ++i) {
        // True at i = 0 as well, so row is set before the first cell is parented to it.
        if (i % 10 == 0) {
            row = e.CreateObject("Row", &canvas->transform());
            auto* rt = row->AddComponent<eng::RectTransform>();
            rt->anchorMin = {0, 0};
            rt->anchorMax = {1, 0};
            rt->pivot = {0, 0};
            rt->sizeDelta = {0, 20};
            // The integer division is intended: cells 20 to 29 all give 2, so their row sits at y
            // = 50. Rows are 20 high and 25 apart, which leaves a gap of 5.
            rt->SetAnchoredPosition({0, static_cast<float>(i / 10) * 25});
        }
        eng::Object* o = e.CreateObject("Cell", &row->transform());
        auto* rt = o->AddComponent<eng::RectTransform>();
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->sizeDelta = {60, 20};
        rt->SetAnchoredPosition({static_cast<float>(i % 10) * 70 + 30, 10});
        o->AddComponent<eng::Image>();
    }
}

// Does as little as a handler can, so the timed frame is mostly the touch layer's own work.
struct Receiver {
    float sum = 0;
    void OnUpdate(const eng::Finger& f) { sum += f.ScreenDelta.x; }
};

void BM_TouchFrameFiveFingers(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine e;
    eng::EventSystem::Install(e);
    BuildUi(e, static_cast<int>(state.range(0)));
    eng::Touch& t = eng::Touch::Install(e);
    Receiver r[3];
    for (Receiver& x : r) t.OnFingerUpdate += eng::Bind<&Receiver::OnUpdate>(&x);
    for (int f = 0; f < 5; ++f) t.Press(f, {100.0f + f * 100, 300});
    // Takes in the five queued presses. The ten further frames let lists reach their working size
    // before the allocation count is read, so growth at the start is not charged to the loop.
    t.Process();
    float x = 0;
    for (int warm = 0; warm < 10; ++warm) t.Process();
    const size_t before = bench::Allocations();
    for (auto _ : state) {
        x += 1;
        // x grows by one each iteration, so each finger gets a new position every time: finger 2
        // goes to 301, 302 and so on. A repeated position could make the frame cheaper than a real
        // drag.
        for (int f = 0; f < 5; ++f) t.Move(f, {100.0f + f * 100 + x, 300});
        t.Process();
    }
    state.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(bench::Allocations() - before), benchmark::Counter::kAvgIterations);
    // Reading a sum the handlers wrote keeps the compiler from treating their work as dead.
    benchmark::DoNotOptimize(r[0].sum);
}
BENCHMARK(BM_TouchFrameFiveFingers)->Arg(50)->Arg(200)->Arg(800);

void BM_UiRaycast(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine e;
    eng::EventSystem& es = eng::EventSystem::Install(e);
    BuildUi(e, static_cast<int>(state.range(0)));
    std::vector<eng::RaycastResult> hits;
    // clear() keeps the capacity, so the vector itself allocates nothing in the loop as long as a
    // ray cast returns at most 16 hits.
    hits.reserve(16);
    for (int warm = 0; warm < 10; ++warm) {
        hits.clear();
        es.RaycastAll({35, 10}, hits);
    }
    const size_t before = bench::Allocations();
    for (auto _ : state) {
        hits.clear();
        es.RaycastAll({35, 10}, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(bench::Allocations() - before), benchmark::Counter::kAvgIterations);
    // The flags turn the element count into time divided by (elements x iterations): 800 elements
    // at 8 us per ray cast would show as 10 ns. A figure that stays level from 50 to 800 means the
    // cost is linear.
    state.counters["ns/element"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_UiRaycast)->Arg(50)->Arg(200)->Arg(800);

void BM_ParticleStep(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine e;
    eng::Object* o = e.CreateObject("Effect");
    // Inactive while the fields below are set, so the system is first enabled with its final
    // settings.
    o->SetActive(false);
    auto* ps = o->AddComponent<eng::ParticleSystem>();
    const int n = static_cast<int>(state.range(0));
    ps->m_MaxParticles = n;
    ps->startLifetime = 1;
    // With a lifetime of 1 second, n births a second balance at about n live particles, which is
    // also the cap set above.
    ps->rateOverTime = static_cast<float>(n);  // steady state: as many born as die
    ps->gravityModifier = 1;
    ps->m_FadeColor = true;
    o->SetActive(true);
    eng::ParticleWorld& w = eng::ParticleWorld::Install(e);
    // 120 steps are 2 seconds, twice the lifetime, so deaths have caught up with births before
    // anything is measured.
    for (int warm = 0; warm < 120; ++warm) w.Step(1.0f / 60);
    const size_t before = bench::Allocations();
    for (auto _ : state) w.Step(1.0f / 60);
    state.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(bench::Allocations() - before), benchmark::Counter::kAvgIterations);
    // Taken from the live count after the loop, not from n, so the cost per particle below is
    // divided by what is really there.
    state.counters["live"] = static_cast<double>(ps->particleCount());
    state.counters["ns/particle"] = benchmark::Counter(static_cast<double>(ps->particleCount()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleStep)->Arg(250)->Arg(1000)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
