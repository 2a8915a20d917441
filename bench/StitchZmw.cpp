// Stitching one ZMW of typical size: 20 subreads of 2000 bases between
// adapters, every per-base and per-pulse tag present, pulses 10% more than bases.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/BamRecord.h"
#include "bam/stitch/VirtualZmwBamRecord.h"

using namespace Zelvor::BAM;

namespace {

constexpr int32_t subreadLength = 2000;
constexpr int32_t adapterLength = 45;
constexpr int numSubreads = 20;

BamHeader Header(const std::string& id, const std::string& readType)
{
    BamHeader header;
    header.AddReadGroup(ReadGroupInfo{}.Id(id).MovieName("m1").ReadType(readType));
    return header;
}

BamRecord Piece(const BamHeader& header, const std::string& id, int32_t begin, int32_t end, bool scrap)
{
    const auto bases = static_cast<size_t>(end - begin);
    const size_t pulses = bases + bases / 10;
    BamRecord record{header};
    std::string sequence(bases, 'A');
    for (size_t i = 0; i < bases; ++i) sequence[i] = "ACGT"[(i * 7) % 4];
    record.Impl().SetSequenceAndQualities(sequence, std::string(bases, '+'));
    record.HoleNumber(42).ReadGroupId(id);
    record.QueryStart(begin).QueryEnd(end);
    if (scrap) {
        record.ScrapRegionType('A').ScrapZmwType('N');
    } else {
        record.LocalContextFlags(ADAPTER_BEFORE | ADAPTER_AFTER).ReadAccuracy(0.9F);
    }
    const QualityValues baseQvs(bases, 12);
    const QualityValues pulseQvs(pulses, 17);
    std::vector<uint16_t> frames(bases);
    for (size_t i = 0; i < bases; ++i) frames[i] = static_cast<uint16_t>(i % 500);
    std::vector<uint16_t> pulseFrames(pulses, 30);
    std::vector<float> photons(pulses, 123.4F);
    std::string pulseCalls = sequence + std::string(pulses - bases, 'a');
    record.DeletionQV(baseQvs).InsertionQV(baseQvs).MergeQV(baseQvs).SubstitutionQV(baseQvs);
    record.DeletionTag(sequence).SubstitutionTag(sequence);
    record.IPD(Frames{frames}, FrameEncodingType::LOSSY).PulseWidth(Frames{frames}, FrameEncodingType::LOSSY);
    record.PulseCall(pulseCalls).AltLabelTag(pulseCalls);
    record.LabelQV(pulseQvs).AltLabelQV(pulseQvs).PulseMergeQV(pulseQvs);
    record.PrePulseFrames(Frames{pulseFrames}, FrameEncodingType::LOSSY);
    record.PulseCallWidth(Frames{pulseFrames}, FrameEncodingType::LOSSY);
    record.Pkmean(photons).Pkmid(photons).Pkmean2(photons).Pkmid2(photons);
    record.PulseExclusionReason(std::vector<PulseExclusionReason>(pulses, PulseExclusionReason::BASE));
    record.StartFrame(std::vector<uint32_t>(pulses, 1000));
    return record;
}

std::vector<BamRecord> TypicalZmw()
{
    const BamHeader subreads = Header("1f", "SUBREAD");
    const BamHeader scraps = Header("2e", "SCRAP");
    std::vector<BamRecord> pieces;
    int32_t position = 0;
    // Primary records first, then scraps, as the readers hand them out.
    for (int i = 0; i < numSubreads; ++i) {
        pieces.push_back(Piece(subreads, "1f", position, position + subreadLength, false));
        position += subreadLength + adapterLength;
    }
    position = subreadLength;
    for (int i = 0; i + 1 < numSubreads; ++i) {
        pieces.push_back(Piece(scraps, "2e", position, position + adapterLength, true));
        position += subreadLength + adapterLength;
    }
    return pieces;
}

void StitchTypicalZmw(benchmark::State& state)
{
    const std::vector<BamRecord> pieces = TypicalZmw();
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
BENCHMARK(StitchTypicalZmw)->Unit(benchmark::kMicrosecond);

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
