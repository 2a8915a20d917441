/*
 * Feeds plain numbers to the barcode and mapped columns of the raw index data, so their rules are
 * tested without a BAM record. Barcode rows are built by a static call and compared by field,
 * while mapped rows are appended and base counts are then derived from the stored columns by row
 * number.
 */
#include <cstdint>
#include <stdexcept>

#include <gtest/gtest.h>
#include <boost/numeric/conversion/cast.hpp>

#include "bam/index/ZviRawData.h"

using namespace Zelvor::BAM;

TEST(ZviRawData, BarcodeRowsHoldOnlyCompleteNonNegativeBarcodes)
{
    struct Case
    {
        bool hasBarcodes;
        int16_t forward;
        int16_t reverse;
        bool hasQuality;
        uint8_t quality;
        ZviBarcodeRow expected;
    };
    const Case cases[] = {
        {true, 3, 5, true, 20, {3, 5, 20}},     {true, 3, -1, true, 20, {-1, -1, -1}},
        {true, -2, 5, true, 127, {-1, -1, -1}}, {true, 3, 5, false, 0, {-1, -1, -1}},
        {false, 3, 5, true, 20, {-1, -1, -1}},  {true, 0, 0, true, 127, {0, 0, 127}},
    };
    for (const auto& c : cases) {
        const auto row =
            ZviRawBarcodeData::MakeRow(c.hasBarcodes, c.forward, c.reverse, c.hasQuality, c.quality);
        EXPECT_EQ(row.bcForward, c.expected.bcForward);
        EXPECT_EQ(row.bcReverse, c.expected.bcReverse);
        EXPECT_EQ(row.bcQual, c.expected.bcQual);
    }
    EXPECT_THROW(ZviRawBarcodeData::MakeRow(true, 3, 5, true, 200), boost::numeric::positive_overflow);
    // The quality is checked before negative barcodes are dropped.
    EXPECT_THROW(ZviRawBarcodeData::MakeRow(true, -1, 5, true, 128), boost::numeric::positive_overflow);
}

TEST(ZviRawData, DeletedAndInsertedBasesWrapInsteadOfFailing)
{
    // Row 0 spans 110 reference and 95 read bases with 90 aligned, which leaves 20 deleted and 5
    // inserted.
    ZviRawMappedData mapped;
    // tStart, tEnd, aStart, aEnd, nM, nMM
    mapped.AddRow({0, 100, 210, 5, 100, 0, 80, 10, 60});
    mapped.AddRow({0, 100, 150, 0, 100, 0, 40, 20, 60});
    EXPECT_EQ(mapped.NumDeletedAndInsertedBasesAt(0), std::make_pair(20u, 5u));
    // A reference span of 50 with 60 aligned bases gives -10, which wraps to 4294967286 in
    // unsigned arithmetic.
    EXPECT_EQ(mapped.NumDeletedBasesAt(1), uint32_t(50 - 60));  // near 2^32
    EXPECT_EQ(mapped.NumInsertedBasesAt(1), 40u);
    EXPECT_THROW(mapped.NumDeletedAndInsertedBasesAt(2), std::out_of_range);

    // A row missing from one column is out of range too.
    mapped.nMM_.pop_back();
    EXPECT_THROW(mapped.NumInsertedBasesAt(1), std::out_of_range);
}
