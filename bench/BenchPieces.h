/*
 * Builds synthetic BAM records in memory, so that benchmarks need no input file. A caller makes a
 * header first, then passes it with the same read group id for each record it wants. The contents
 * depend only on the arguments, so repeated runs handle identical data.
 */
#pragma once

// ZMW pieces for the benchmarks: subreads and adapter scraps carrying every
// per-base and per-pulse tag, with 10% more pulses than bases.

#include <cstdint>
#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::Bench {

using namespace Zelvor::BAM;

inline BamHeader Header(const std::string& id, const std::string& readType)
{
    BamHeader header;
    header.AddReadGroup(ReadGroupInfo{}.Id(id).MovieName("m1").ReadType(readType));
    return header;
}

inline BamRecord Piece(const BamHeader& header, const std::string& id, int32_t hole, int32_t begin,
                       int32_t end, bool scrap)
{
    const auto bases = static_cast<size_t>(end - begin);
    // Integer division rounds the tenth down: 2000 bases give 2200 pulses, while 9 bases give 9.
    // An end below begin would already have wrapped to a huge size_t in the cast above.
    const size_t pulses = bases + bases / 10;
    BamRecord record{header};
    std::string sequence(bases, 'A');
    // Since 7 leaves 3 modulo 4, the letters step backwards through ACGT: hole 0 reads ATGCATGC,
    // and hole 1 reads CATGCATG.
    for (size_t i = 0; i < bases; ++i) sequence[i] = "ACGT"[(i * 7 + static_cast<size_t>(hole)) % 4];
    record.Impl().SetSequenceAndQualities(sequence, std::string(bases, '+'));
    record.HoleNumber(hole).ReadGroupId(id);
    record.QueryStart(begin).QueryEnd(end);
    if (scrap) {
        record.ScrapRegionType('A').ScrapZmwType('N');
    } else {
        record.LocalContextFlags(ADAPTER_BEFORE | ADAPTER_AFTER).ReadAccuracy(0.9F);
    }
    const QualityValues baseQvs(bases, 12);
    const QualityValues pulseQvs(pulses, 17);
    const Frames frames{std::vector<uint16_t>(bases, 40)};
    const Frames pulseFrames{std::vector<uint16_t>(pulses, 30)};
    const std::vector<float> photons(pulses, 123.4F);
    // The bases stay upper case and the surplus pulses follow as lower-case a, which brings the
    // string to exactly pulses characters, the length of the other per-pulse arrays here.
    const std::string pulseCalls = sequence + std::string(pulses - bases, 'a');
    record.DeletionQV(baseQvs).InsertionQV(baseQvs).MergeQV(baseQvs).SubstitutionQV(baseQvs);
    record.DeletionTag(sequence).SubstitutionTag(sequence);
    record.IPD(frames, FrameEncodingType::LOSSY).PulseWidth(frames, FrameEncodingType::LOSSY);
    record.PulseCall(pulseCalls).AltLabelTag(pulseCalls);
    record.LabelQV(pulseQvs).AltLabelQV(pulseQvs).PulseMergeQV(pulseQvs);
    record.PrePulseFrames(pulseFrames, FrameEncodingType::LOSSY);
    record.PulseCallWidth(pulseFrames, FrameEncodingType::LOSSY);
    record.Pkmean(photons).Pkmid(photons).Pkmean2(photons).Pkmid2(photons);
    record.PulseExclusionReason(std::vector<PulseExclusionReason>(pulses, PulseExclusionReason::BASE));
    record.StartFrame(std::vector<uint32_t>(pulses, 1000));
    return record;
}

}  // namespace Zelvor::Bench
