#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Zelvor::BAM {

class BamRecord;

// The alignment summary of one record. Negative values of an unmapped record
// are stored as their 32-bit two's complement.
struct ZviMappedRow
{
    int32_t tId = -1;
    uint32_t tStart = 0xFFFFFFFF;
    uint32_t tEnd = 0xFFFFFFFF;
    uint32_t aStart = 0xFFFFFFFF;
    uint32_t aEnd = 0xFFFFFFFF;
    uint8_t revStrand = 0;
    uint32_t nM = 0;
    uint32_t nMM = 0;
    uint8_t mapQV = 255;
};

struct ZviRawMappedData
{
    ZviRawMappedData() = default;
    explicit ZviRawMappedData(uint32_t numReads);

    // The alignment summary of a record; negative positions stored as their
    // 32-bit two's complement, matches and mismatches summed from its CIGAR.
    static ZviMappedRow MakeRow(const BamRecord& record);

    void AddRow(const ZviMappedRow& row);
    void AddRecord(const BamRecord& record) { AddRow(MakeRow(record)); }

    // (deleted, inserted) bases of a row in uint32 arithmetic: an alignment
    // summary that does not add up wraps instead of failing.
    std::pair<uint32_t, uint32_t> NumDeletedAndInsertedBasesAt(size_t row) const;
    uint32_t NumDeletedBasesAt(size_t row) const;
    uint32_t NumInsertedBasesAt(size_t row) const;

    bool operator==(const ZviRawMappedData&) const = default;

    // Calls f(qualified name, column of each set...) for the columns in file order.
    template <typename F, typename... Sets>
    static void ForEachStoredColumn(F&& f, Sets&... sets)
    {
        f("MappedData.tId", sets.tId_...);
        f("MappedData.tStart", sets.tStart_...);
        f("MappedData.tEnd", sets.tEnd_...);
        f("MappedData.aStart", sets.aStart_...);
        f("MappedData.aEnd", sets.aEnd_...);
        f("MappedData.revStrand", sets.revStrand_...);
        f("MappedData.nM", sets.nM_...);
        f("MappedData.nMM", sets.nMM_...);
        f("MappedData.mapQV", sets.mapQV_...);
    }

    std::vector<int32_t> tId_;
    std::vector<uint32_t> tStart_;
    std::vector<uint32_t> tEnd_;
    std::vector<uint32_t> aStart_;
    std::vector<uint32_t> aEnd_;
    std::vector<uint8_t> revStrand_;
    std::vector<uint32_t> nM_;
    std::vector<uint32_t> nMM_;
    std::vector<uint8_t> mapQV_;
};

}  // namespace Zelvor::BAM
