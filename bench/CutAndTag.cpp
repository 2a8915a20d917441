// Cutting one ZMW's read into its result packets and tagging them, as every
// worker does once per ZMW (the ZMW of BenchZmw.h).

#include <benchmark/benchmark.h>

#include "bench/BenchZmw.h"

namespace {

using namespace Zelvor::Bench;

void ReadToResultPacket(benchmark::State& state)
{
    const Labelling labelling;
    for (auto _ : state) benchmark::DoNotOptimize(labelling.Cut());
    state.SetItemsProcessed(state.iterations());
    state.counters["bases/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * numBases,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(ReadToResultPacket)->Unit(benchmark::kMicrosecond);

}  // namespace
