#pragma once

#include <cstdint>
#include <vector>

namespace Zelvor::BAM {

class BamRecord;

// The values of one record for the columns present for every record, computed
// by whoever indexes the record (the builders) before any column changes.
struct ZviBasicRow
{
    int32_t rgId = 0;
    int32_t qStart = 0;
    int32_t qEnd = 0;
    int32_t holeNumber = 0;
    float readQual = 0.0f;
    uint8_t ctxtFlag = 0;
    int64_t fileOffset = 0;
};

// Columns present for every record; element r of each column describes the
// r-th record of the BAM file.
struct ZviRawBasicData
{
    ZviRawBasicData() = default;
    // Reserves room for the given number of rows in every column without adding any.
    explicit ZviRawBasicData(uint32_t numReads);

    // The row of a record: rgId from its read group's base id (or, for a read
    // group with an empty id, from its movie name and record type), read as
    // hex with the low 32 bits kept; query range 0 to the sequence length for
    // CCS and transcript records; hole number, accuracy and flags 0 when absent.
    // Fails with "read group ID not found" or the hex conversion's error.
    static ZviBasicRow MakeRow(const BamRecord& record, int64_t virtualOffset);

    // Appends one row; fileNumber gets 0 (only the dataset loader numbers files).
    void AddRow(const ZviBasicRow& row);
    void AddRecord(const BamRecord& record, int64_t virtualOffset) { AddRow(MakeRow(record, virtualOffset)); }

    bool operator==(const ZviRawBasicData&) const = default;

    // Calls f(qualified name, column of each set...) for the stored columns in
    // file order; several sets of this kind are walked in step.
    template <typename F, typename... Sets>
    static void ForEachStoredColumn(F&& f, Sets&... sets)
    {
        f("BasicData.rgId", sets.rgId_...);
        f("BasicData.qStart", sets.qStart_...);
        f("BasicData.qEnd", sets.qEnd_...);
        f("BasicData.holeNumber", sets.holeNumber_...);
        f("BasicData.readQual", sets.readQual_...);
        f("BasicData.ctxt_flag", sets.ctxt_flag_...);
        f("BasicData.fileOffset", sets.fileOffset_...);
    }

    std::vector<int32_t> rgId_;
    std::vector<int32_t> qStart_;
    std::vector<int32_t> qEnd_;
    std::vector<int32_t> holeNumber_;
    std::vector<float> readQual_;
    std::vector<uint8_t> ctxt_flag_;
    // BGZF virtual offset of the record: compressed block offset << 16 | offset within the block.
    std::vector<int64_t> fileOffset_;
    // In memory only: position of the row's BAM file among the files of a dataset.
    std::vector<uint16_t> fileNumber_;
};

}  // namespace Zelvor::BAM
