#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
#include "bam/index/ZviColumnFilters.h"
#include "bam/index/ZviIndexIO.h"
#include "bam/index/ZviIndexedBamReader.h"
#include "bam/record/BamRecord.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::PiecesOf;
using Zelvor::Test::SubreadHeader;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteBam;

namespace {

// Hole numbers 0 to 11, one record each: row r holds hole r.
std::string TwelveHoles(const TempDir& dir)
{
    const auto path = dir.File("twelve.subreads.bam");
    WriteBam(path, SubreadHeader(), PiecesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false));
    return path;
}

ZviFilter Holes(std::vector<int32_t> holes)
{
    return ZviFilter{ZviZmwFilter{std::move(holes), Compare::EQUAL}};
}

std::vector<int32_t> ReadHoles(ZviIndexedBamReader& reader)
{
    std::vector<int32_t> holes;
    BamRecord record;
    while (reader.GetNext(record)) holes.push_back(record.HoleNumber());
    return holes;
}

// Rewrites the file's read index after changing it.
template <typename Change>
void EditIndex(const std::string& bam, Change change)
{
    const std::string zvi = bam + ".zvi";
    ZviRawData index = ZviIndexIO::Load(zvi);
    change(index);
    ZviIndexIO::Save(index, zvi);
}

const std::string Remedy =
    " (the BAM file may be sound: run without the white list or dataset filter, which reads no index, and "
    "take the ZMWs wanted from that run's outputs, which carry an index of their own)";

// Where the record of a hole number of TwelveHoles starts, read from the file alone.
int64_t OffsetOf(const std::string& bam, const int32_t hole)
{
    BamReader reader{bam};
    BamRecord record;
    for (int64_t at = reader.VirtualTell(); reader.GetNext(record); at = reader.VirtualTell()) {
        if (record.HoleNumber() == hole) return at;
    }
    throw std::runtime_error{"no hole " + std::to_string(hole)};
}

// The disagreement of a row with the record read in its place.
std::string Listed(const std::string& bam, const int row, const int32_t listedHole, const std::string& query,
                   const int64_t listedOffset, const int32_t hole)
{
    return bam + ".zvi lists record " + std::to_string(row) + " as hole " + std::to_string(listedHole) +
           ", query " + query + ", at offset " + std::to_string(listedOffset) + "; the record of " + bam +
           " in its place is m1/" + std::to_string(hole) + "/0_10 (hole " + std::to_string(hole) +
           ", query 0-10) at offset " + std::to_string(OffsetOf(bam, hole));
}

void RemoveRow(ZviRawData& index, const size_t row)
{
    auto& b = index.basicData_;
    const auto erase = [row](auto& column) {
        column.erase(column.begin() + static_cast<std::ptrdiff_t>(row));
    };
    erase(b.rgId_), erase(b.qStart_), erase(b.qEnd_), erase(b.holeNumber_), erase(b.readQual_),
        erase(b.ctxt_flag_), erase(b.fileOffset_);
    --index.numReads_;
}

}  // namespace

TEST(ZviIndexedBamReader, ReadsNothingUntilAFilterIsApplied)
{
    TempDir dir;
    const auto bam = TwelveHoles(dir);
    ZviIndexedBamReader reader{bam};
    EXPECT_EQ(reader.NumReads(), 0U);
    EXPECT_TRUE(ReadHoles(reader).empty());

    reader.Filter(ZviFilter{});
    EXPECT_EQ(reader.NumReads(), 12U);
    EXPECT_EQ(ReadHoles(reader), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    BamRecord record;
    EXPECT_FALSE(reader.GetNext(record));
    EXPECT_FALSE(reader.GetNext(record));
}

TEST(ZviIndexedBamReader, ReadsEachRunOfAcceptedRowsFromItsFirstOffset)
{
    TempDir dir;
    const auto bam = TwelveHoles(dir);
    ZviIndexedBamReader reader{Holes({9, 5, 3, 4}), bam};
    EXPECT_EQ(reader.NumReads(), 4U);
    EXPECT_EQ(ReadHoles(reader), (std::vector<int32_t>{3, 4, 5, 9}));

    // The same rows given by a caller who found them without the filter.
    reader.Filter(Holes({9, 5, 3, 4}), {3, 4, 5, 9});
    EXPECT_EQ(reader.NumReads(), 4U);
    EXPECT_EQ(ReadHoles(reader), (std::vector<int32_t>{3, 4, 5, 9}));
    EXPECT_EQ(ErrorOf([&] {
                  reader.Filter(Holes({3, 5}), {5, 3});
              }),
              "accepted rows must be ascending and distinct");
    EXPECT_EQ(ErrorOf([&] { reader.Filter(Holes({12}), {12}); }),
              "row 12 is outside the read index of 12 rows");
    EXPECT_TRUE(ReadHoles(reader).empty());
}

TEST(ZviIndexedBamReader, NewFilterDropsTheRestOfTheOldOne)
{
    TempDir dir;
    ZviIndexedBamReader reader{Holes({5, 6, 7, 8}), TwelveHoles(dir)};
    BamRecord record;
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record.HoleNumber(), 5);

    reader.Filter(Holes({1, 2}));
    EXPECT_EQ(reader.NumReads(), 2U);
    EXPECT_EQ(ReadHoles(reader), (std::vector<int32_t>{1, 2}));

    reader.Filter(Holes({40}));
    EXPECT_EQ(reader.NumReads(), 0U);
    EXPECT_TRUE(ReadHoles(reader).empty());
}

TEST(ZviIndexedBamReader, FileWithoutRecordsReadsNothing)
{
    TempDir dir;
    const auto bam = dir.File("empty.bam");
    WriteBam(bam, SubreadHeader(), {});
    ZviIndexedBamReader reader{ZviFilter{}, bam};
    EXPECT_EQ(reader.NumReads(), 0U);
    EXPECT_TRUE(ReadHoles(reader).empty());
}

TEST(ZviIndexedBamReader, FailsWithoutAnIndex)
{
    TempDir dir;
    const auto bam = dir.File("plain.bam");
    WriteBam(bam, SubreadHeader(), PiecesOf({1}, false), false);
    EXPECT_EQ(ErrorOf([&] { ZviIndexedBamReader{bam}; }),
              "could not open ZVI file: " + bam + ".zvifor reading");
}

TEST(ZviIndexedBamReader, FailsWhereIndexAndFileDisagree)
{
    struct Case
    {
        std::string name;
        std::function<void(const std::string& bam)> spoil;
        std::vector<int32_t> holes;
        std::function<std::string(const std::string& bam)> error;
    };
    // The index is checked against the end of the file when the reader is
    // opened, and row by row as records are read: a case fails at either.
    const std::vector<Case> cases = {
        {"the file ends before the last row",
         [](const std::string& bam) {
             WriteBam(bam, SubreadHeader(), PiecesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false), false);
         },
         {9, 10, 11},
         [](const std::string& bam) {
             const int64_t offset = ZviIndexIO::Load(bam + ".zvi").basicData_.fileOffset_[11];
             return bam + ".zvi places record 11 at offset " + std::to_string(offset) + ", where " + bam +
                    " holds no readable record";
         }},
        // Rows that describe the file's first records faithfully: only the
        // records after them are missing, whichever the filter asks for.
        {"records appended after the index was made",
         [](const std::string& bam) {
             WriteBam(bam, SubreadHeader(), PiecesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, false),
                      false);
         },
         {1, 2},
         [](const std::string& bam) { return bam + ".zvi lists 12 records, but " + bam + " holds more"; }},
        {"an index without rows for a file with records",
         [](const std::string& bam) {
             const auto emptyBam = bam + ".empty.bam";
             WriteBam(emptyBam, SubreadHeader(), {});
             std::filesystem::copy_file(emptyBam + ".zvi", bam + ".zvi",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         {1, 2},
         [](const std::string& bam) { return bam + ".zvi lists 0 records, but " + bam + " holds more"; }},
        {"the last row's hole number is not its record's",
         [](const std::string& bam) {
             EditIndex(bam, [](ZviRawData& index) { index.basicData_.holeNumber_[11] = 40; });
         },
         {1, 2},
         [](const std::string& bam) { return Listed(bam, 11, 40, "0-10", OffsetOf(bam, 11), 11); }},
        {"a record's hole number is not its row's",
         [](const std::string& bam) {
             EditIndex(bam, [](ZviRawData& index) { index.basicData_.holeNumber_[4] = 40; });
         },
         {40},
         [](const std::string& bam) { return Listed(bam, 4, 40, "0-10", OffsetOf(bam, 4), 4); }},
        {"a record's query is not its row's",
         [](const std::string& bam) {
             EditIndex(bam, [](ZviRawData& index) { index.basicData_.qStart_[4] = 3; });
         },
         {4},
         [](const std::string& bam) { return Listed(bam, 4, 4, "3-10", OffsetOf(bam, 4), 4); }},
        // Records read on from the first of a run must stand where their rows say.
        {"an offset inside a run that is not its record's",
         [](const std::string& bam) {
             EditIndex(bam, [](ZviRawData& index) { index.basicData_.fileOffset_[5] = 1; });
         },
         {4, 5},
         [](const std::string& bam) { return Listed(bam, 5, 5, "0-10", 1, 5); }},
        // The record after the last accepted one is read as well: a row
        // removed at the end of a ZMW must not leave its record out.
        {"a row removed after the accepted ones",
         [](const std::string& bam) { EditIndex(bam, [](ZviRawData& index) { RemoveRow(index, 5); }); },
         {4},
         [](const std::string& bam) { return Listed(bam, 5, 6, "0-10", OffsetOf(bam, 6), 5); }},
        // And the record before the first: a row removed in front of them.
        {"a row removed before the accepted ones",
         [](const std::string& bam) { EditIndex(bam, [](ZviRawData& index) { RemoveRow(index, 5); }); },
         {6, 7},
         [](const std::string& bam) { return Listed(bam, 5, 6, "0-10", OffsetOf(bam, 6), 5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto bam = TwelveHoles(dir);
        c.spoil(bam);
        EXPECT_EQ(ErrorOf([&] {
                      ZviIndexedBamReader reader{Holes(c.holes), bam};
                      ReadHoles(reader);
                  }),
                  "index and BAM file disagree: " + c.error(bam) + Remedy);
    }
}

// The check at opening moves the stream to the end of the file; reading
// starts from the first accepted row all the same, with or without
// decompression threads, and an index that reaches the file's end passes.
TEST(ZviIndexedBamReader, ReadsFromTheStartAfterCheckingTheEnd)
{
    TempDir dir;
    const auto bam = TwelveHoles(dir);
    for (const size_t threads : {0, 2}) {
        SCOPED_TRACE(threads);
        ZviIndexedBamReader reader{bam, threads};
        reader.Filter(ZviFilter{});
        EXPECT_EQ(ReadHoles(reader), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        reader.Filter(Holes({11, 0}));
        EXPECT_EQ(ReadHoles(reader), (std::vector<int32_t>{0, 11}));
    }
}

// An index left from another version of the file, or from another file, can
// place a record anywhere. Reading must blame the pair, not the BAM file, and
// must not leak the stream that a refused seek leaves in error. Reading holes
// 3 and 4 seeks to the record before them, to see what comes first.
TEST(ZviIndexedBamReader, IndexOffsetsThatAreNotRecordsOfTheFileAreADisagreement)
{
    struct Case
    {
        std::string name;
        std::function<int64_t(int64_t offset)> spoil;
    };
    const std::vector<Case> cases = {
        {"inside the record", [](int64_t offset) { return offset + 7; }},
        {"inside a compressed block", [](int64_t offset) { return ((offset >> 16) + 5) << 16; }},
        {"negative", [](int64_t) { return int64_t{-1} << 20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto bam = TwelveHoles(dir);
        int64_t spoiled = 0;
        EditIndex(bam, [&](ZviRawData& index) {
            spoiled = c.spoil(index.basicData_.fileOffset_[2]);
            index.basicData_.fileOffset_[2] = spoiled;
        });
        ZviIndexedBamReader reader{Holes({3, 4}), bam};
        const std::string expected = "index and BAM file disagree: " + bam +
                                     ".zvi places record 2 at offset " + std::to_string(spoiled) +
                                     ", where " + bam + " holds no readable record" + Remedy;
        EXPECT_EQ(ErrorOf([&] { ReadHoles(reader); }), expected);

        // The reader stays usable for rows the index places correctly.
        reader.Filter(Holes({5, 6}));
        EXPECT_EQ(ReadHoles(reader), (std::vector<int32_t>{5, 6}));
    }
}

TEST(ZviIndexedBamReader, FilterThatFailsLeavesNothingToRead)
{
    TempDir dir;
    ZviIndexedBamReader reader{ZviFilter{}, TwelveHoles(dir)};
    EXPECT_EQ(ErrorOf([&] {
                  reader.Filter(ZviFilter{ZviZmwFilter{{1, 2}, Compare::LESS_THAN}});
              }),
              "unsupported compare type on multivalue filter");
    EXPECT_EQ(reader.NumReads(), 0U);
    EXPECT_TRUE(ReadHoles(reader).empty());
}
