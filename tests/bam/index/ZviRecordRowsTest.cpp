#include <cstdint>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/numeric/conversion/cast.hpp>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/index/ZviBasicRowMaker.h"
#include "bam/index/ZviRawData.h"
#include "bam/record/BamRecord.h"

using namespace Zelvor::BAM;

namespace {

// A record of movie1, hole 7, range 100_104 by its name, in a read group of
// the given type and id; no zm, qs, qe, rq or cx tags.
BamRecord Record(const std::string& readType, const std::string& id = "2a")
{
    BamHeader header;
    header.AddReadGroup(ReadGroupInfo{}.Id(id).MovieName("movie1").ReadType(readType));
    header.AddSequence(SequenceInfo{"chr1", "10000"});
    BamRecord record{header};
    record.Impl().Name("movie1/7/100_104");
    record.Impl().SetSequenceAndQualities("ACGT");
    record.Impl().AddTag("RG", Tag{id});
    return record;
}

std::string ErrorOf(const BamRecord& record)
{
    try {
        ZviRawBasicData::MakeRow(record, 0);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(ZviRecordRows, BasicRowTakesTagsWithDefaults)
{
    auto bare = Record("SUBREAD");
    const auto row = ZviRawBasicData::MakeRow(bare, (int64_t{5} << 16) | 9);
    EXPECT_EQ(row.rgId, 42);
    EXPECT_EQ(row.qStart, 100);
    EXPECT_EQ(row.qEnd, 104);
    EXPECT_EQ(row.holeNumber, 0) << "no zm tag";
    EXPECT_EQ(row.readQual, 0.0f);
    EXPECT_EQ(row.ctxtFlag, 0);
    EXPECT_EQ(row.fileOffset, (int64_t{5} << 16) | 9);

    auto tagged = Record("SUBREAD", "ffffffff");
    tagged.HoleNumber(7)
        .QueryStart(10)
        .QueryEnd(20)
        .ReadAccuracy(Accuracy{0.95f})
        .LocalContextFlags(ADAPTER_BEFORE | ADAPTER_AFTER);
    const auto full = ZviRawBasicData::MakeRow(tagged, 0);
    EXPECT_EQ(full.rgId, -1);
    EXPECT_EQ(full.holeNumber, 7);
    EXPECT_EQ(full.qStart, 10);
    EXPECT_EQ(full.qEnd, 20);
    EXPECT_FLOAT_EQ(full.readQual, 0.95f);
    EXPECT_EQ(full.ctxtFlag, 3);

    // CCS and transcript records span their sequence whatever qs and qe say.
    for (const char* type : {"CCS", "TRANSCRIPT"}) {
        auto whole = Record(type);
        whole.QueryStart(10).QueryEnd(20);
        const auto ccs = ZviRawBasicData::MakeRow(whole, 0);
        EXPECT_EQ(ccs.qStart, 0) << type;
        EXPECT_EQ(ccs.qEnd, 4) << type;
    }
}

TEST(ZviRecordRows, ReadGroupNumberComesFromTheHeader)
{
    // A read group with an empty id is numbered from its movie and type: md5("movie1//SUBREAD").
    EXPECT_EQ(ZviRawBasicData::MakeRow(Record("SUBREAD", ""), 0).rgId, static_cast<int32_t>(0x3f58e5b8u));

    auto noTag = Record("SUBREAD");
    noTag.Impl().RemoveTag("RG");
    EXPECT_EQ(ErrorOf(noTag), "read group ID not found");
    EXPECT_THROW(ZviRawBasicData::MakeRow(Record("SUBREAD", "zz"), 0), std::invalid_argument);

    ZviRawBasicData columns;
    EXPECT_THROW(columns.AddRecord(noTag, 0), std::runtime_error);
    EXPECT_TRUE(columns.rgId_.empty()) << "a failed record changes no column";
    columns.AddRecord(Record("SUBREAD"), 77);
    EXPECT_EQ(columns.fileOffset_, std::vector<int64_t>{77});
}

TEST(ZviRecordRows, MappedRowSummarisesTheAlignment)
{
    const auto unmapped = ZviRawMappedData::MakeRow(Record("SUBREAD"));
    EXPECT_EQ(unmapped.tId, -1);
    EXPECT_EQ(unmapped.tStart, 0xFFFFFFFFu);
    EXPECT_EQ(unmapped.tEnd, 0xFFFFFFFFu);
    EXPECT_EQ(unmapped.aStart, 0xFFFFFFFFu);
    EXPECT_EQ(unmapped.aEnd, 0xFFFFFFFFu);
    EXPECT_EQ(unmapped.nM, 0u);
    EXPECT_EQ(unmapped.nMM, 0u);

    auto record = Record("SUBREAD");
    record.Impl().SetSequenceAndQualities("ACGTACGT");
    record.Impl().CigarData("2S3=1X2D2=");
    auto& core = record.Impl().RawRecord()->core;
    core.tid = 0;
    core.pos = 10;
    core.flag = 0x10;
    core.qual = 60;
    record.ResetCachedPositions();
    const auto mapped = ZviRawMappedData::MakeRow(record);
    EXPECT_EQ(mapped.tId, 0);
    EXPECT_EQ(mapped.tStart, 10u);
    EXPECT_EQ(mapped.tEnd, 18u);
    EXPECT_EQ(mapped.revStrand, 1);
    EXPECT_EQ(mapped.nM, 5u);
    EXPECT_EQ(mapped.nMM, 1u);
    EXPECT_EQ(mapped.mapQV, 60);
    EXPECT_EQ(mapped.aStart, static_cast<uint32_t>(record.AlignedStart()));
    EXPECT_EQ(mapped.aEnd, static_cast<uint32_t>(record.AlignedEnd()));
}

// Negative barcodes cannot come from a record (the bc getter refuses them);
// the rule for them is covered with plain values.
TEST(ZviRecordRows, BarcodeRowNeedsBothTags)
{
    auto both = Record("SUBREAD");
    both.Barcodes({3, 5}).BarcodeQuality(20);
    const auto row = ZviRawBarcodeData::MakeRow(both);
    EXPECT_EQ(row.bcForward, 3);
    EXPECT_EQ(row.bcReverse, 5);
    EXPECT_EQ(row.bcQual, 20);

    auto noQuality = Record("SUBREAD");
    noQuality.Barcodes({3, 5});
    EXPECT_EQ(ZviRawBarcodeData::MakeRow(noQuality).bcQual, -1);

    auto highQuality = Record("SUBREAD");
    highQuality.Barcodes({3, 5}).BarcodeQuality(200);
    ZviRawBarcodeData columns;
    EXPECT_THROW(columns.AddRecord(highQuality), boost::numeric::positive_overflow);
    EXPECT_TRUE(columns.bc_qual_.empty());
}

// The row maker looks a read group up once; every row must still be the one
// MakeRow gives: for records of several read groups in turn, where the number
// comes from the record's own name (a read group with an empty id), and after
// a record whose row fails.
TEST(ZviRecordRows, RowMakerGivesTheRowsOfMakeRow)
{
    BamHeader header;
    header.AddReadGroup(ReadGroupInfo{}.Id("2a").MovieName("movie1").ReadType("SUBREAD"));
    header.AddReadGroup(ReadGroupInfo{}.Id("3b").MovieName("movie1").ReadType("CCS"));
    header.AddReadGroup(ReadGroupInfo{}.Id("").MovieName("movie1").ReadType("SUBREAD"));
    const struct
    {
        const char* readGroup;  // nullptr: no RG tag
        const char* name;
    } cases[] = {
        {"2a", "movie1/7/100_104"}, {"3b", "movie1/8/ccs"}, {nullptr, "movie1/5/0_4"},  {"", "movie1/6/0_4"},
        {"", "movie2/6/0_4"},       {"zz", "movie1/6/0_4"}, {"2a", "movie1/7/200_204"},
    };
    const auto rowText = [](const auto& makeRow) {
        try {
            const ZviBasicRow row = makeRow();
            return std::to_string(row.rgId) + " " + std::to_string(row.qStart) + "-" +
                   std::to_string(row.qEnd) + " @" + std::to_string(row.fileOffset);
        } catch (const std::exception& e) {
            return std::string{"error: "} + e.what();
        }
    };

    ZviBasicRowMaker maker;
    int64_t offset = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            BamRecord record{header};
            record.Impl().Name(c.name);
            record.Impl().SetSequenceAndQualities("ACGT");
            if (c.readGroup != nullptr) record.Impl().AddTag("RG", Tag{std::string{c.readGroup}});
            ++offset;
            EXPECT_EQ(rowText([&] { return maker.MakeRow(record, offset); }),
                      rowText([&] { return ZviRawBasicData::MakeRow(record, offset); }))
                << c.name << " in read group " << (c.readGroup != nullptr ? c.readGroup : "(none)");
        }
    }
}
