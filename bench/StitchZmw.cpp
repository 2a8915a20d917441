// Stitching one ZMW: subreads of 2000 bases between adapters (20 for a
// typical ZMW; the argument, where given), every per-base and per-pulse tag
// present, pulses 10% more than bases.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/BamRecord.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "bench/BenchPieces.h"

using namespace Zelvor::BAM;
using Zelvor::Bench::Header;
using Zelvor::Bench::Piece;

namespace {

constexpr int32_t subreadLength = 2000;
constexpr int32_t adapterLength = 45;
constexpr int typicalSubreads = 20;

std::vector<BamRecord> TypicalZmw(const int numSubreads = typicalSubreads)
{
    const BamHeader subreads = Header("1f", "SUBREAD");
    const BamHeader scraps = Header("2e", "SCRAP");
    std::vector<BamRecord> pieces;
    int32_t position = 0;
    // Primary records first, then scraps, as the readers hand them out.
    for (int i = 0; i < numSubreads; ++i) {
        pieces.push_back(Piece(subreads, "1f", 42, position, position + subreadLength, false));
        position += subreadLength + adapterLength;
    }
    position = subreadLength;
    for (int i = 0; i + 1 < numSubreads; ++i) {
        pieces.push_back(Piece(scraps, "2e", 42, position, position + adapterLength, true));
        position += subreadLength + adapterLength;
    }
    return pieces;
}

void StitchTypicalZmw(benchmark::State& state)
{
    const std::vector<BamRecord> pieces = TypicalZmw(static_cast<int>(state.range(0)));
    const BamHeader polymerase = Header("3d", "POLYMERASE");
    int64_t bases = 0;
    for (auto _ : state) {
        // The copy stands for the records a reader hands over; it is timed too,
        // as a reader pays it once per ZMW.
        VirtualZmwBamRecord stitched{pieces, polymerase};
        bases += stitched.Impl().SequenceLength();
        benchmark::DoNotOptimize(stitched);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bases/s"] = benchmark::Counter(static_cast<double>(bases), benchmark::Counter::kIsRate);
}
// 10, 40 and 100 kb polymerase reads.
BENCHMARK(StitchTypicalZmw)->Arg(5)->Arg(typicalSubreads)->Arg(50)->Unit(benchmark::kMicrosecond);

void CopyPiecesOnly(benchmark::State& state)
{
    const std::vector<BamRecord> pieces = TypicalZmw();
    for (auto _ : state) {
        std::vector<BamRecord> copy = pieces;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyPiecesOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
