#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bam/index/ZviFilter.h"
#include "bam/index/ZviRawData.h"

namespace Zelvor::Test {

// One row of a synthetic read index; unset fields describe an unmapped,
// barcode-less subread.
struct TestRow
{
    int32_t rgId = 0;
    int32_t hole = 0;
    int32_t qStart = 0;
    int32_t qEnd = 100;
    float rq = 0.9f;
    uint8_t cx = 0;
    int32_t tId = -1;
    uint32_t tStart = 0xFFFFFFFF;
    uint32_t tEnd = 0xFFFFFFFF;
    uint32_t aStart = 0xFFFFFFFF;
    uint32_t aEnd = 0xFFFFFFFF;
    uint32_t nM = 0;
    uint32_t nMM = 0;
    int16_t bcForward = -1;
    int16_t bcReverse = -1;
    int8_t bcQual = -1;
};

// An index with all sections, one row per given row, as a loaded file has them.
inline BAM::ZviRawData IndexOf(const std::vector<TestRow>& rows)
{
    BAM::ZviRawData index;
    index.numReads_ = static_cast<uint32_t>(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        index.basicData_.AddRow(
            {r.rgId, r.qStart, r.qEnd, r.hole, r.rq, r.cx, static_cast<int64_t>(i) << 16});
        index.mappedData_.AddRow({r.tId, r.tStart, r.tEnd, r.aStart, r.aEnd, 0, r.nM, r.nMM, 60});
        index.barcodeData_.AddRow({r.bcForward, r.bcReverse, r.bcQual});
    }
    index.basicData_.fileNumber_.clear();
    return index;
}

// A read-group number from its hex id text (worked out independently of the
// code under test: ids are the first eight hex digits of md5("movie//READTYPE")).
inline int32_t Rg(const char* hexId)
{
    return static_cast<int32_t>(static_cast<uint32_t>(std::stoul(hexId, nullptr, 16)));
}

inline std::vector<size_t> AcceptedRows(const BAM::ZviFilter& filter, const BAM::ZviRawData& index)
{
    std::vector<size_t> rows;
    for (size_t row = 0; row < index.numReads_; ++row) {
        if (filter.Accepts(index, row)) rows.push_back(row);
    }
    return rows;
}

}  // namespace Zelvor::Test
