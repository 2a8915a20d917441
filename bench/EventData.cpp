// The event-data work done for every ZMW: rebuilding pulse-level event data
// of a typical ZMW (20 subreads of 2000 bases, pulses 10% more than bases,
// every per-base and per-pulse field present) and exporting the qualities
// and tags of each subread.
//
// BuildEventData allocates about 1 MB of fresh arrays per build. glibc hands
// the heap back to the system between iterations, so on a machine where page
// faults are dear the figure is mostly the kernel mapping pages again;
// MALLOC_TOP_PAD_=67108864 in the environment keeps the heap and shows the
// cost of the build itself.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "postprimary/bam/EventData.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

namespace {

constexpr size_t numBases = 40000;
constexpr size_t numPulses = numBases + numBases / 10;
constexpr size_t numSubreads = 20;

std::vector<std::vector<uint32_t>> PacketArrays()
{
    std::vector<std::vector<uint32_t>> packets(PacketFieldName::count);
    for (size_t p = 0; p < numPulses; ++p) {
        const bool isBase = p % 11 != 10;
        packets[PacketFieldName::READOUT].push_back(isBase ? "ACGT"[p % 4] : 'a');
        packets[PacketFieldName::IS_BASE].push_back(isBase ? 1 : 0);
    }
    for (const auto field : {PacketFieldName::OVERALL_QV, PacketFieldName::DEL_QV, PacketFieldName::INS_QV,
                             PacketFieldName::MRG_QV, PacketFieldName::SUB_QV, PacketFieldName::LAB_QV,
                             PacketFieldName::ALT_QV, PacketFieldName::PULSE_MRG_QV}) {
        packets[field].assign(numPulses, '+');
    }
    for (const auto field : {PacketFieldName::DEL_TAG, PacketFieldName::SUB_TAG, PacketFieldName::ALT_LABEL})
        packets[field].assign(numPulses, 'N');
    for (const auto field :
         {PacketFieldName::IPD_LL, PacketFieldName::PW_LL, PacketFieldName::PX_LL, PacketFieldName::PD_LL,
          PacketFieldName::PKMEAN_LL, PacketFieldName::PKMID_LL, PacketFieldName::START_FRAME,
          PacketFieldName::PKMEAN2_LL, PacketFieldName::PKMID2_LL}) {
        auto& values = packets[field];
        values.reserve(numPulses);
        for (size_t p = 0; p < numPulses; ++p) values.push_back(static_cast<uint32_t>(p % 700));
    }
    return packets;
}

EventData Build(std::vector<std::vector<uint32_t>>&& packets)
{
    EventDataParent parent{RawEventData{std::move(packets)}};
    std::vector<InsertState> states(numPulses, InsertState::BASE);
    return EventData{0, 42, false, std::move(parent), std::move(states)};
}

void BuildEventData(benchmark::State& state)
{
    const auto packets = PacketArrays();
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = packets;
        state.ResumeTiming();
        benchmark::DoNotOptimize(Build(std::move(copy)));
    }
}
BENCHMARK(BuildEventData)->Unit(benchmark::kMicrosecond);

void ExportSubreads(benchmark::State& state)
{
    const EventData events = Build(PacketArrays());
    const auto& leftmost = events.BaseToLeftmostPulseIndex();
    const size_t length = events.NumBases() / numSubreads;
    for (auto _ : state) {
        for (size_t s = 0; s < numSubreads; ++s) {
            const size_t begin = leftmost[s * length];
            const size_t end = leftmost[(s + 1) * length];
            benchmark::DoNotOptimize(events.BaseQualityValues(begin, end));
            benchmark::DoNotOptimize(events.AvailableTagData(begin, end));
        }
    }
}
BENCHMARK(ExportSubreads)->Unit(benchmark::kMicrosecond);

}  // namespace
