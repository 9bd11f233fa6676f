// Cost of a frame with many behaviours whose Update does nothing, and the
// allocations a steady-state frame makes (there should be none).
#include <benchmark/benchmark.h>

#include "bench/common/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/core/Engine.h"


namespace {

class Idle final : public eng::Behaviour {
    SR_COMPONENT(Idle, eng::Behaviour)
public:
    void Update() override { benchmark::ClobberMemory(); }
};

void BM_FrameWithIdleBehaviours(benchmark::State& state) {
    eng::Log::SetEcho(false);
    eng::Engine engine;
    const auto n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) engine.CreateObject("Idle")->AddComponent<Idle>();
    for (int i = 0; i < 5; ++i) engine.Step(1.0f / 60.0f);  // Start, list growth
    const long before = bench::Allocations();
    for (auto _ : state) engine.Step(1.0f / 60.0f);
    const long allocs = bench::Allocations() - before;
    state.counters["ns_per_behaviour"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameWithIdleBehaviours)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
