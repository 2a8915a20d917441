// The control test of one ZMW read with the run's settings (split workflow,
// 10000-base pieces, 15000-base reference): most reads are not controls, so
// the cost of rejecting a foreign read matters as much as finding a control.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "postprimary/labelling/ControlFilter.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

namespace {

// The seed fixes the sequence, and a longer request with the same seed only extends the shorter
// one.
std::string RandomBases(std::size_t length, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::string bases(length, 'A');
    for (auto& base : bases) base = "ACGT"[engine() & 3];
    return bases;
}

// About 10% of positions carry a substitution, an insertion or a deletion.
std::string WithErrors(const std::string& bases, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::string out;
    for (char base : bases) {
        if (engine() % 10 != 0) {
            out.push_back(base);
            continue;
        }
        switch (engine() % 3) {
            // The replacement always differs from the base: A becomes C, anything else becomes A.
            case 0: out.push_back(base == 'A' ? 'C' : 'A'); break;
            case 1: out.push_back(base); out.push_back('G'); break;
            // The remaining case appends nothing, which deletes the base.
            default: break;
        }
    }
    return out;
}

std::shared_ptr<std::vector<FastaEntry>> List(const std::string& sequence)
{
    return std::make_shared<std::vector<FastaEntry>>(std::vector<FastaEntry>{{"seq", sequence, 0}});
}

struct Setup
{
    std::string adapter = RandomBases(45, 1);
    std::string control = RandomBases(2000, 2);
    // Initialised from adapter and control, so it must stay declared after them: members are
    // initialised in declaration order.
    ControlFilter filter{List(control), Platform::OSTREL, List(adapter), true, 10000, 15000, 200, 10.0f, 250, 69.0f,
                         64.0f};

    std::string ControlRead(std::size_t length) const
    {
        // One circle is 4090 bases. A request for 20000 appends five, 20450 bases, and cuts them
        // to length; one for 2000 gets the adapter and the first 1955 bases of the control. Errors
        // go in after the cut, so the final length can differ slightly from the request.
        std::string circle = adapter + control + adapter + control;
        std::string read;
        while (read.size() < length) read += circle;
        return WithErrors(read.substr(0, length), 3);
    }
};

Setup& Shared()
{
    // Built on the first call and kept for both benchmarks and all lengths, so that constructing
    // the filter stays outside the timed loops.
    static Setup setup;
    return setup;
}

void BM_ControlRead(benchmark::State& state)
{
    auto& setup = Shared();
    const std::string read = setup.ControlRead(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(setup.filter.SplitHit(read));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ForeignRead(benchmark::State& state)
{
    auto& setup = Shared();
    // Seed 4 is used by neither adapter nor control; with seed 2 this read would begin with the
    // control itself.
    const std::string read = RandomBases(static_cast<std::size_t>(state.range(0)), 4);
    for (auto _ : state) benchmark::DoNotOptimize(setup.filter.SplitHit(read));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// The lengths lie on either side of the 10000-base piece size: 2000 fits in one piece, 20000 does
// not.
BENCHMARK(BM_ControlRead)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForeignRead)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
