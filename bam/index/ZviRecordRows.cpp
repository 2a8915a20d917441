/*
 * Computes the index row of a single BAM record: its basic, alignment and barcode fields. Basic
 * rows can be made in two ways that share RowOf: ZviRawBasicData works out the read-group number
 * and record type afresh, while ZviBasicRowMaker keeps both per read-group id and falls back on
 * the former for an id it has not met. Optional values a record lacks are replaced by fixed
 * defaults, so every row is fully set.
 */
#include <string>

#include "bam/header/ReadGroupId.h"
#include "bam/index/ZviBasicRowMaker.h"
#include "bam/index/ZviRawBarcodeData.h"
#include "bam/index/ZviRawBasicData.h"
#include "bam/index/ZviRawMappedData.h"
#include "bam/record/BamRecord.h"
#include "bam/record/RecordType.h"

namespace Zelvor::BAM {
namespace {

int32_t ReadGroupNumber(const BamRecord& record)
{
    std::string id = record.ReadGroupBaseId();
    if (id.empty()) id = MakeReadGroupId(record.MovieName(), ToString(record.Type()));
    // Parsed as unsigned because ids may use all 32 bits: "0000000a" gives 10, and "ffffffff"
    // gives 4294967295, which is stored as -1. Text that does not start with a hexadecimal number
    // makes stoul throw.
    return static_cast<int32_t>(static_cast<uint32_t>(std::stoul(id, nullptr, 16)));
}

ZviBasicRow RowOf(const BamRecord& record, const int64_t virtualOffset, const int32_t rgId,
                  const RecordType type)
{
    ZviBasicRow row;
    row.rgId = rgId;
    // CCS and transcript records cover their whole read; their names carry no range.
    if (type == RecordType::CCS || type == RecordType::TRANSCRIPT) {
        row.qStart = 0;
        row.qEnd = record.Impl().SequenceLength();
    } else {
        row.qStart = record.QueryStart();
        row.qEnd = record.QueryEnd();
    }
    // A missing hole number, accuracy or flag set is stored as 0, so the row alone cannot tell it
    // from a real 0.
    row.holeNumber = record.HasHoleNumber() ? record.HoleNumber() : 0;
    row.readQual = record.HasReadAccuracy() ? static_cast<float>(record.ReadAccuracy()) : 0.0f;
    row.ctxtFlag = record.HasLocalContextFlags() ? static_cast<uint8_t>(record.LocalContextFlags()) : 0;
    row.fileOffset = virtualOffset;
    return row;
}

}  // namespace

ZviBasicRow ZviRawBasicData::MakeRow(const BamRecord& record, int64_t virtualOffset)
{
    const int32_t rgId = ReadGroupNumber(record);
    return RowOf(record, virtualOffset, rgId, record.Type());
}

ZviBasicRow ZviBasicRowMaker::MakeRow(const BamRecord& record, const int64_t virtualOffset)
{
    const std::string id = record.ReadGroupId();
    for (const auto& [knownId, facts] : known_) {
        if (knownId == id) return RowOf(record, virtualOffset, facts.rgId, facts.type);
    }
    // If this throws, nothing has been added to known_, and the next record of the group takes the
    // same path again.
    const ZviBasicRow row = ZviRawBasicData::MakeRow(record, virtualOffset);
    // A read group found in the header gives both facts. Without an id the
    // number comes from the movie in the record's own name, so it is not kept.
    if (!id.empty()) known_.emplace_back(id, ReadGroupFacts{row.rgId, record.Type()});
    return row;
}

ZviMappedRow ZviRawMappedData::MakeRow(const BamRecord& record)
{
    ZviMappedRow row;
    row.tId = record.ReferenceId();
    row.tStart = static_cast<uint32_t>(record.ReferenceStart());
    row.tEnd = static_cast<uint32_t>(record.ReferenceEnd());
    row.aStart = static_cast<uint32_t>(record.AlignedStart());
    row.aEnd = static_cast<uint32_t>(record.AlignedEnd());
    row.revStrand = record.AlignedStrand() == Strand::REVERSE ? 1 : 0;
    row.mapQV = record.MapQuality();
    row.nM = 0;
    row.nMM = 0;
    // Only the explicit match and mismatch operations count. For 10=1X5I3= the result is nM 13 and
    // nMM 1; the insertion adds to neither, nor would a plain M operation.
    for (const auto& op : record.Impl().CigarData()) {
        if (op.Type() == CigarOperationType::SEQUENCE_MATCH) row.nM += op.Length();
        if (op.Type() == CigarOperationType::SEQUENCE_MISMATCH) row.nMM += op.Length();
    }
    return row;
}

ZviBarcodeRow ZviRawBarcodeData::MakeRow(const BamRecord& record)
{
    const bool hasBarcodes = record.HasBarcodes();
    const bool hasQuality = record.HasBarcodeQuality();
    // Both parts are required: a record with barcodes but no barcode quality gets the same default
    // row as one with neither.
    if (!hasBarcodes || !hasQuality) return ZviBarcodeRow{};
    const auto [forward, reverse] = record.Barcodes();
    return MakeRow(true, forward, reverse, true, record.BarcodeQuality());
}

}  // namespace Zelvor::BAM
