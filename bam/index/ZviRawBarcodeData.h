#pragma once

#include <cstdint>
#include <vector>

namespace Zelvor::BAM {

class BamRecord;

// -1 in all three fields marks a record without barcode data.
struct ZviBarcodeRow
{
    int16_t bcForward = -1;
    int16_t bcReverse = -1;
    int8_t bcQual = -1;
};

struct ZviRawBarcodeData
{
    ZviRawBarcodeData() = default;
    explicit ZviRawBarcodeData(uint32_t numReads);

    void AddRow(const ZviBarcodeRow& row);
    void AddRecord(const BamRecord& record) { AddRow(MakeRow(record)); }

    // The row of a record's barcodes: none when the record lacks either tag or
    // a barcode is negative. A quality above 127 does not fit the column and
    // fails with boost::numeric::positive_overflow.
    static ZviBarcodeRow MakeRow(const BamRecord& record);
    static ZviBarcodeRow MakeRow(bool hasBarcodes, int16_t forward, int16_t reverse, bool hasQuality,
                                 uint8_t quality);

    bool operator==(const ZviRawBarcodeData&) const = default;

    // Calls f(qualified name, column of each set...) for the columns in file order.
    template <typename F, typename... Sets>
    static void ForEachStoredColumn(F&& f, Sets&... sets)
    {
        f("BarcodeData.bc_forward", sets.bc_forward_...);
        f("BarcodeData.bc_reverse", sets.bc_reverse_...);
        f("BarcodeData.bc_qual", sets.bc_qual_...);
    }

    std::vector<int16_t> bc_forward_;
    std::vector<int16_t> bc_reverse_;
    std::vector<int8_t> bc_qual_;
};

}  // namespace Zelvor::BAM
