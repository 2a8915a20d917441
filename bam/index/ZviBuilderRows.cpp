/*
 * Turns one BAM record into the three rows the read index stores for it: basic, mapped and
 * barcode. The three functions share no state and can be called in any order, since each takes its
 * values from the record alone, apart from the virtual offset, which the caller supplies and the
 * basic row carries unchanged. Values the record lacks become fixed defaults, so a row can be made
 * without optional tags.
 */
#include <cstdint>
#include <string>
#include <utility>

#include <htslib/sam.h>

#include "bam/header/ReadGroupId.h"
#include "bam/index/ZviBuilder.h"
#include "bam/record/BamRecord.h"
#include "bam/record/RecordType.h"

namespace Zelvor::BAM {
namespace {

// The summed lengths of the = and X operations of the record's CIGAR field.
std::pair<uint32_t, uint32_t> MatchesAndMismatches(const BamRecord& record)
{
    // The CIGAR pointer leads into the raw record's own memory, so raw has to stay in scope until
    // the loop is done.
    const auto raw = record.Impl().RawRecord();
    const uint32_t* cigar = bam_get_cigar(raw.get());
    uint32_t matches = 0;
    uint32_t mismatches = 0;
    for (uint32_t i = 0; i < raw->core.n_cigar; ++i) {
        // Other operations, a plain M included, add to neither sum: 10=1X5M gives 10 matches and 1
        // mismatch.
        if (bam_cigar_op(cigar[i]) == BAM_CEQUAL) matches += bam_cigar_oplen(cigar[i]);
        if (bam_cigar_op(cigar[i]) == BAM_CDIFF) mismatches += bam_cigar_oplen(cigar[i]);
    }
    return {matches, mismatches};
}

}  // namespace

ZviBasicRow ZviBuilder::BasicRowOf(const BamRecord& record, int64_t virtualOffset)
{
    std::string readGroupId = record.ReadGroupBaseId();
    // Without a read group id of its own, the record gets one computed from its movie name and
    // read type.
    if (readGroupId.empty()) readGroupId = MakeReadGroupId(record.MovieName(), ToString(record.Type()));

    ZviBasicRow row;
    // Ids are eight hex digits: the number's low 32 bits, so "ffffffff" is -1.
    row.rgId = static_cast<int32_t>(static_cast<uint32_t>(std::stoul(readGroupId, nullptr, 16)));

    // These reads span their whole sequence and carry no query range of their own.
    const RecordType type = record.Type();
    if (type == RecordType::CCS || type == RecordType::TRANSCRIPT) {
        row.qStart = 0;
        row.qEnd = record.Impl().SequenceLength();
    } else {
        row.qStart = record.QueryStart();
        row.qEnd = record.QueryEnd();
    }
    // A 0 stored here, or in the two fields below, can mean either a real zero or an absent value.
    row.holeNumber = record.HasHoleNumber() ? record.HoleNumber() : 0;
    row.readQual = record.HasReadAccuracy() ? static_cast<float>(record.ReadAccuracy()) : 0.0f;
    row.ctxtFlag = record.HasLocalContextFlags() ? static_cast<uint8_t>(record.LocalContextFlags()) : 0;
    row.fileOffset = virtualOffset;
    return row;
}

ZviMappedRow ZviBuilder::MappedRowOf(const BamRecord& record)
{
    ZviMappedRow row;
    row.tId = record.ReferenceId();
    // The position columns are unsigned, so a negative position wraps: -1 is stored as 4294967295.
    row.tStart = static_cast<uint32_t>(record.ReferenceStart());
    row.tEnd = static_cast<uint32_t>(record.ReferenceEnd());
    row.aStart = static_cast<uint32_t>(record.AlignedStart());
    row.aEnd = static_cast<uint32_t>(record.AlignedEnd());
    row.revStrand = record.AlignedStrand() == Strand::REVERSE ? 1 : 0;
    const auto [matches, mismatches] = MatchesAndMismatches(record);
    row.nM = matches;
    row.nMM = mismatches;
    row.mapQV = record.MapQuality();
    return row;
}

ZviBarcodeRow ZviBuilder::BarcodeRowOf(const BamRecord& record)
{
    if (!record.HasBarcodes() || !record.HasBarcodeQuality()) return ZviBarcodeRow{};
    const auto [forward, reverse] = record.Barcodes();
    return ZviBarcodeRow{forward, reverse, static_cast<int8_t>(record.BarcodeQuality())};
}

}  // namespace Zelvor::BAM
