/*
 * Checks the index files that ZviBuilder writes, and the reference grouping done by
 * ZviReferenceDataBuilder. Rows go in through AddRow, wait in column buffers and a spill file
 * named after the index plus ".build", and are put together into the index by Close. The results
 * are compared byte for byte with an expected image or loaded back through ZviIndexIO. Later tests
 * cover what is left on disk after a second Close, an exception, an occupied name or a failed
 * write. Those that limit the file size do so in child processes, because the limit applies to the
 * whole process.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bam/index/ZviBuilder.h"
#include "bam/index/ZviIndexIO.h"
#include "bam/index/ZviRawData.h"
#include "bam/index/ZviReferenceDataBuilder.h"
#include "tests/bam/index/ZviTestFiles.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Zelvor::Test::ByteImage;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::ReadGzipFile;
using Zelvor::Test::TempDir;

namespace {

constexpr uint32_t Unset = ZviReferenceEntry::UNSET_ROW;
constexpr uint32_t Unmapped = ZviReferenceEntry::UNMAPPED_ID;

// The fixed values agree with each other: 95 matches and 5 mismatches make up the 100 aligned
// bases. Only the reference and the start matter to the callers.
ZviMappedRow MappedAt(int32_t tId, uint32_t tStart)
{
    ZviMappedRow row;
    row.tId = tId;
    row.tStart = tStart;
    row.tEnd = tStart + 100;
    row.aStart = 0;
    row.aEnd = 100;
    row.nM = 95;
    row.nMM = 5;
    row.mapQV = 60;
    return row;
}

// Rows with every column distinct, so that a column written in the wrong
// place, order or width changes the bytes.
struct Row
{
    ZviBasicRow basic;
    ZviMappedRow mapped;
    ZviBarcodeRow barcode;
};

std::vector<Row> RandomRows(uint32_t numRows, uint32_t seed, int32_t numReferences)
{
    // A fixed seed lets a failing comparison be repeated with the same rows.
    std::mt19937 rng{seed};
    auto any = [&rng]() -> uint32_t { return static_cast<uint32_t>(rng()); };
    std::vector<Row> rows;
    for (uint32_t i = 0; i < numRows; ++i) {
        Row r;
        // The fourth value is the row number, so rows in the wrong order show up at once in
        // holeNumber_. The last one joins 32 and 16 random bits into a 48-bit number, which is
        // never negative and needs more than four bytes.
        r.basic = {static_cast<int32_t>(any()),
                   static_cast<int32_t>(any()),
                   static_cast<int32_t>(any()),
                   static_cast<int32_t>(i),
                   static_cast<float>(any() % 1000) / 1000.0f,
                   static_cast<uint8_t>(any()),
                   static_cast<int64_t>((uint64_t{any()} << 16) | (any() & 0xFFFF))};
        // Coordinate order: references in turn, positions rising, unmapped last.
        const int32_t tId = static_cast<int32_t>(uint64_t{i} * (numReferences + 1) / numRows);
        if (tId < numReferences) {
            r.mapped = {tId,   i,     i + any() % 500,
                        any(), any(), static_cast<uint8_t>(any() & 1),
                        any(), any(), static_cast<uint8_t>(any())};
        }
        // Values from 0 to 99 are never negative, so no row is turned into the no-barcode row and
        // the expected data can hold them unchanged.
        r.barcode = {static_cast<int16_t>(any() % 100), static_cast<int16_t>(any() % 100),
                     static_cast<int8_t>(any() % 100)};
        rows.push_back(r);
    }
    return rows;
}

// Makes the expected index without going through the builder. Nothing is derived here: the caller
// must pass the sections and reference entries that match the rows.
ZviRawData InMemory(const std::vector<Row>& rows, std::vector<ZviReferenceEntry> entries, uint16_t sections)
{
    ZviRawData index;
    index.sections_ = sections;
    index.numReads_ = static_cast<uint32_t>(rows.size());
    for (const auto& r : rows) {
        index.basicData_.AddRow(r.basic);
        index.mappedData_.AddRow(r.mapped);
        index.barcodeData_.AddRow(r.barcode);
    }
    index.referenceData_.entries_ = std::move(entries);
    return index;
}

void Build(const std::string& file, const std::vector<Row>& rows, size_t numReferences, size_t numThreads = 1)
{
    ZviBuilder builder{file, numReferences, ZviBuilder::DefaultCompression, numThreads};
    for (const auto& r : rows) builder.AddRow(r.basic, r.mapped, r.barcode);
    // Closing here rather than leaving it to the destructor lets an error from Close reach the
    // test as an exception.
    builder.Close();
}

}  // namespace

// 70000 rows fill every column's buffer at least once (16384 four-byte,
// 8192 eight-byte, 32768 two-byte and 65536 one-byte values), so each column
// is stitched from several pieces of the spill file.
TEST(ZviBuilder, ColumnsSpilledInPiecesComeBackInRowOrder)
{
    TempDir dir;
    // One and four threads must give the same content. The comparison is made on the unpacked
    // bytes, so it doesn't depend on how the compressed blocks were cut.
    for (size_t numThreads : {1, 4}) {
        SCOPED_TRACE(numThreads);
        const auto rows = RandomRows(70000, 3, 2);
        const auto file = dir.File("big.bam.zvi");
        Build(file, rows, 2, numThreads);

        std::vector<ZviReferenceEntry> entries;
        // Finds the ranges by a plain scan, independently of the builder. Ranges are half-open:
        // the three entries come out as 0 to 23334, 23334 to 46667 and 46667 to 70000. Unmapped
        // rows are found because their default tId, cast to unsigned, equals Unmapped.
        for (uint32_t tId : {0u, 1u, Unmapped}) {
            ZviReferenceEntry entry{tId};
            for (uint32_t i = 0; i < rows.size(); ++i) {
                if (static_cast<uint32_t>(rows[i].mapped.tId) != tId) continue;
                if (entry.beginRow_ == Unset) entry.beginRow_ = i;
                entry.endRow_ = i + 1;
            }
            entries.push_back(entry);
        }
        const auto expected = InMemory(rows, entries, MAPPED | REFERENCE | BARCODE);
        const auto reference = dir.File("expected.zvi");
        ZviIndexIO::Save(expected, reference);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both images, which are over
        // 4 MB each.
        EXPECT_TRUE(ReadGzipFile(file) == ReadGzipFile(reference));
        EXPECT_EQ(ZviIndexIO::Load(file).basicData_.holeNumber_, expected.basicData_.holeNumber_);
    }
}

TEST(ZviBuilder, SectionsFollowTheRecords)
{
    struct Case
    {
        const char* name;
        size_t numReferences;
        std::vector<Row> rows;
        uint16_t sections;
    };
    // A default row is unmapped and has no barcode; the other rows change just the part under
    // test.
    const Row unmappedNoBarcode{};
    Row mapped;
    mapped.mapped = MappedAt(0, 5);
    Row barcodeMinusOnesQualityZero;
    barcodeMinusOnesQualityZero.barcode = {-1, -1, 0};
    Row allNegativeBarcode;
    allNegativeBarcode.barcode = {-1, -1, -56};  // quality 200 read as int8

    // The reference section depends on the number of references given to the builder, even if no
    // row is mapped, while the mapped and barcode sections depend on the rows. A single value that
    // isn't negative, here quality 0, is enough to keep the barcode section.
    const Case cases[] = {
        {"unmapped, no references", 0, {unmappedNoBarcode}, 0},
        {"unmapped, two references", 2, {unmappedNoBarcode}, REFERENCE},
        {"mapped, no references", 0, {mapped}, MAPPED},
        {"barcodes -1,-1 with quality 0", 0, {barcodeMinusOnesQualityZero}, BARCODE},
        {"all-negative barcodes", 0, {allNegativeBarcode}, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one name, so each build also has to replace the index of the case
        // before.
        const auto file = dir.File("case.zvi");
        Build(file, c.rows, c.numReferences);
        const auto loaded = ZviIndexIO::Load(file);
        EXPECT_EQ(loaded.sections_, c.sections);
        if (c.sections & BARCODE) {
            EXPECT_EQ(loaded.barcodeData_.bc_qual_, std::vector<int8_t>{0});
        }
    }

    // Stored rows of a barcode section: all-negative ones become the no-barcode row.
    const auto file = dir.File("mixed.zvi");
    // The first row keeps the section alive through its quality 0. The second would have none of
    // its own, and its quality -56 is stored as -1.
    Build(file, {barcodeMinusOnesQualityZero, allNegativeBarcode}, 0);
    const auto loaded = ZviIndexIO::Load(file);
    EXPECT_EQ(loaded.barcodeData_.bc_forward_, (std::vector<int16_t>{-1, -1}));
    EXPECT_EQ(loaded.barcodeData_.bc_qual_, (std::vector<int8_t>{0, -1}));
}

TEST(ZviBuilder, IndexWithoutRecords)
{
    TempDir dir;
    const auto plain = dir.File("plain.zvi");
    Build(plain, {}, 0);
    EXPECT_EQ(ReadGzipFile(plain), ByteImage{}.Header(0x00030002, 0, 0).Bytes());

    // With references the (unset) reference section follows the header; readers skip it.
    const auto withReferences = dir.File("refs.zvi");
    Build(withReferences, {}, 2);
    // After the header come the entry count and three entries, one for each reference and one for
    // unmapped rows. An entry is an id, a begin and an end of four bytes each, so the section
    // takes 4 + 3 * 12 = 40 bytes.
    ByteImage image;
    image.Header(0x00030002, REFERENCE, 0).Put<uint32_t>(3);
    for (uint32_t tId : {0u, 1u, Unmapped}) image.Put(tId).Put(Unset).Put(Unset);
    EXPECT_EQ(ReadGzipFile(withReferences), image.Bytes());
    const auto loaded = ZviIndexIO::Load(withReferences);
    EXPECT_EQ(loaded.numReads_, 0u);
    // The file does contain three entries, but with zero reads the loader leaves the list empty.
    EXPECT_TRUE(loaded.referenceData_.entries_.empty());
}

TEST(ZviReferenceDataBuilder, AcceptsOnlyRecordsGroupedByReference)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> records;  // reference id, start
        bool accepted;
    };
    // References may come in any order and starts may repeat, but a reference can't be returned to
    // once left, unmapped records must come last, and starts may not fall within a reference.
    const Case cases[] = {
        {"reference 1, then 0, then unmapped", {{1, 5}, {1, 5}, {0, 0}, {-1, -1}, {-1, -1}}, true},
        {"unmapped only", {{-1, -1}, {-1, -1}}, true},
        {"reference 0, 1, 0", {{0, 1}, {1, 1}, {0, 2}}, false},
        {"mapped after unmapped", {{-1, -1}, {0, 1}}, false},
        {"start decreases within a reference", {{0, 10}, {0, 9}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZviReferenceDataBuilder builder{2};
        bool accepted = true;
        // Stops at the first refusal, so that a later accepted record can't hide it.
        for (uint32_t row = 0; row < c.records.size() && accepted; ++row) {
            accepted = builder.AddRecord(c.records[row].first, c.records[row].second, row);
        }
        EXPECT_EQ(accepted, c.accepted);
    }

    // Rows 0 and 1 belong to reference 1, row 2 to reference 0, and rows 3 and 4 are unmapped. The
    // result is sorted by id, not by first appearance, which is why the entry starting at row 2
    // comes before the one starting at row 0.
    ZviReferenceDataBuilder builder{2};
    for (uint32_t row = 0; row < 5; ++row) {
        const int32_t tId = row < 2 ? 1 : (row < 3 ? 0 : -1);
        ASSERT_TRUE(builder.AddRecord(tId, tId < 0 ? -1 : 7, row));
    }
    EXPECT_EQ(builder.Result(), (std::vector<ZviReferenceEntry>{{0, 2, 3}, {1, 0, 2}, {Unmapped, 3, 5}}));
}

TEST(ZviBuilder, DisorderedRecordsDropOnlyTheReferenceSection)
{
    TempDir dir;
    const auto file = dir.File("unsorted.zvi");
    Row a, b, c;
    a.mapped = MappedAt(0, 10);
    b.mapped = MappedAt(1, 10);
    c.mapped = MappedAt(0, 20);
    // The third row goes back to reference 0, which has no single row range any more. The build
    // still succeeds and keeps all three rows in the order they were added.
    Build(file, {a, b, c}, 2);
    const auto loaded = ZviIndexIO::Load(file);
    EXPECT_EQ(loaded.sections_, MAPPED);
    EXPECT_EQ(loaded.mappedData_.tId_, (std::vector<int32_t>{0, 1, 0}));
}

TEST(ZviBuilder, UnknownReferenceIdAddsNothing)
{
    TempDir dir;
    const auto file = dir.File("bad.zvi");
    Row good, bad;
    good.mapped = MappedAt(0, 1);
    // The builder is told of 2 references, so id 5 is out of range.
    bad.mapped = MappedAt(5, 2);
    ZviBuilder builder{file, 2, ZviBuilder::DefaultCompression, 1};
    builder.AddRow(good.basic, good.mapped, good.barcode);
    EXPECT_THROW(builder.AddRow(bad.basic, bad.mapped, bad.barcode), std::out_of_range);
    // The builder must stay usable after the refusal. Had the bad row been counted, the range
    // checked below would end at 3 instead of 2.
    builder.AddRow(good.basic, MappedAt(0, 3), good.barcode);
    builder.Close();

    const auto loaded = ZviIndexIO::Load(file);
    EXPECT_EQ(loaded.numReads_, 2u);
    EXPECT_EQ(loaded.referenceData_.entries_.front(), (ZviReferenceEntry{0, 0, 2}));
}

TEST(ZviBuilder, ClosingAndDestruction)
{
    TempDir dir;
    const Row row{};

    // A second Close writes nothing: the index removed in between stays away.
    const auto twice = dir.File("twice.zvi");
    {
        ZviBuilder builder{twice, ZviBuilder::DefaultCompression, 1};
        builder.AddRow(row.basic, row.mapped, row.barcode);
        builder.Close();
        std::filesystem::remove(twice);
        builder.Close();
        // Adding a row after Close is an error, unlike closing again, which is silently accepted.
        EXPECT_THAT(ErrorOf([&] { builder.AddRow(row.basic, row.mapped, row.barcode); }),
                    HasSubstr("closed"));
    }
    // Checked after the scope has ended, so it covers the destructor as well as the second Close.
    EXPECT_FALSE(std::filesystem::exists(twice));

    // The destructor finishes an index that was not closed...
    const auto implicit = dir.File("implicit.zvi");
    {
        ZviBuilder builder{implicit, ZviBuilder::DefaultCompression, 1};
        builder.AddRow(row.basic, row.mapped, row.barcode);
    }
    // The builder has to be out of scope by now, since its destructor is what writes the index.
    EXPECT_EQ(ZviIndexIO::Load(implicit).numReads_, 1u);
    EXPECT_FALSE(std::filesystem::exists(implicit + ".build"));

    // ...but not while an exception unwinds through it: the rows seen so far
    // would not describe the whole BAM file.
    const auto unwound = dir.File("unwound.zvi");
    // The exception leaves the scope while the builder is still open, so its destructor runs
    // during unwinding. ErrorOf then returns the text of the original error.
    const auto failedRead = [&] {
        ZviBuilder builder{unwound, ZviBuilder::DefaultCompression, 1};
        builder.AddRow(row.basic, row.mapped, row.barcode);
        throw std::runtime_error{"reading the BAM file failed"};
    };
    EXPECT_EQ(ErrorOf(failedRead), "reading the BAM file failed");
    EXPECT_FALSE(std::filesystem::exists(unwound));
    EXPECT_FALSE(std::filesystem::exists(unwound + ".build"));
}

TEST(ZviBuilder, SpillFileIsCreatedExclusively)
{
    TempDir dir;
    const auto file = dir.File("taken.zvi");
    const auto victim = dir.File("victim");
    Zelvor::Test::WriteFile(victim, "keep me");
    // Puts a link where the spill file belongs. Opening it in the ordinary way would follow the
    // link and overwrite the victim.
    std::filesystem::create_symlink(victim, file + ".build");

    EXPECT_THAT(ErrorOf([&] { ZviBuilder builder(file, ZviBuilder::DefaultCompression, 1); }),
                StartsWith("index builder could not open temp file: " + file + ".build"));
    EXPECT_EQ(Zelvor::Test::ReadFile(victim), "keep me");
    // A failed constructor must not remove the file it found at the spill name, as that file isn't
    // its own.
    EXPECT_TRUE(std::filesystem::is_symlink(file + ".build"));

    // A missing directory is reported by the constructor too, before any rows have been collected.
    EXPECT_THAT(
        ErrorOf([&] { ZviBuilder builder(dir.File("no/such/dir.zvi"), ZviBuilder::DefaultCompression, 1); }),
        StartsWith("index builder could not open temp file: " + dir.File("no/such/dir.zvi.build")));
}

TEST(ZviBuilder, CloseFailuresAreReportedAndLeaveNoFiles)
{
    TempDir dir;
    const Row row{};

    // The index name is a directory: it cannot be opened.
    const auto directory = dir.File("dir.zvi");
    std::filesystem::create_directory(directory);
    // Construction succeeds because the spill file lies beside the directory, not in it. The index
    // name itself is opened only by Close.
    ZviBuilder cannotOpen{directory, ZviBuilder::DefaultCompression, 1};
    cannotOpen.AddRow(row.basic, row.mapped, row.barcode);
    EXPECT_EQ(ErrorOf([&] { cannotOpen.Close(); }), "could not open output file '" + directory + "': Is a directory");
    EXPECT_FALSE(std::filesystem::exists(directory + ".build"));
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    // A failed Close is remembered: the next call throws again instead of retrying or passing for
    // a success.
    EXPECT_THAT(ErrorOf([&] { cannotOpen.Close(); }), HasSubstr("failed earlier"));
}

// The index is a new file: a link at its name is replaced, and whatever it
// led to (a file, a device, nothing) stays as it was. A name held by a
// device, like one held by a directory, is not an index's to take.
TEST(ZviBuilder, IndexReplacesALinkAtItsNameAndNeverWritesThroughIt)
{
    TempDir dir;
    const Row row{};
    const auto victim = dir.File("victim");
    Zelvor::Test::WriteFile(victim, "keep me");
    struct Case
    {
        std::string what;
        std::string target;
        bool hard;
    };
    const std::vector<Case> cases = {
        {"a symbolic link to a file", victim, false},
        {"a hard link to a file", victim, true},
        {"a link that leads nowhere", dir.File("nowhere"), false},
        {"a symbolic link to a device", "/dev/null", false},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        // A name of its own for each case, so that no case meets the index left by the one before.
        const auto file = dir.File("linked" + std::to_string(k) + ".zvi");
        if (c.hard) {
            std::filesystem::create_hard_link(c.target, file);
        } else {
            std::filesystem::create_symlink(c.target, file);
        }
        ZviBuilder builder{file, ZviBuilder::DefaultCompression, 1};
        builder.AddRow(row.basic, row.mapped, row.barcode);
        builder.Close();
        // symlink_status looks at the name itself. With status, a link that survived and led to a
        // regular file would pass as well.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        EXPECT_EQ(ZviIndexIO::Load(file).numReads_, 1u);
    }
    EXPECT_EQ(Zelvor::Test::ReadFile(victim), "keep me");
    // The hard link case raised the count to 2. It is back to 1 only if the name was unlinked and
    // the index written to a new file, rather than into the shared one.
    EXPECT_EQ(std::filesystem::hard_link_count(victim), 1u);
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("nowhere"))));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    const auto pipe = dir.File("pipe.zvi");
    // An ordinary open for writing would wait here until someone reads from the pipe. The expected
    // error is the one an exclusive create gives for a name that is still taken.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ZviBuilder onPipe{pipe, ZviBuilder::DefaultCompression, 1};
    onPipe.AddRow(row.basic, row.mapped, row.barcode);
    EXPECT_EQ(ErrorOf([&] { onPipe.Close(); }), "could not open output file '" + pipe + "': File exists");
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// The failures below run in child processes that end with _exit: htslib does
// not free a BGZF stream whose final flush failed. Each names the file and
// the system's reason, whichever step and thread met the full disk.
namespace {

// Reports Close's error and ends the child: 0 when the index and the spill
// file are gone.
[[noreturn]] void CloseAndReport(ZviBuilder& builder, const std::string& file)
{
    try {
        builder.Close();
    } catch (const std::exception& e) {
        // EXPECT_EXIT matches its pattern against what the child prints on stderr.
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        // A symbolic link at the index name doesn't count as an index left behind.
        const bool indexLeft = std::filesystem::exists(file) && !std::filesystem::is_symlink(file);
        _exit(indexLeft || std::filesystem::exists(file + ".build") ? 1 : 0);
    }
    // Reached when Close reports no error. The separate code tells a missed failure (2) from files
    // left behind (1).
    _exit(2);
}

// Unlike Build, leaves the builder open, so that the limit can be set between the last row and
// Close.
void AddRows(ZviBuilder& builder, const std::vector<Row>& rows)
{
    for (const auto& r : rows) builder.AddRow(r.basic, r.mapped, r.barcode);
}

// A file size limit, set once the rows are in: "full" past that many bytes.
void LimitFileSize(rlim_t bytes)
{
    // By default SIGXFSZ ends the process. With the signal ignored, the write fails with EFBIG
    // instead, which is the "File too large" the patterns expect.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // Lowering the hard limit as well can't be undone without privileges, so this belongs in a
    // child process only.
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

// The DeathTest suffix makes googletest run this suite ahead of the others.
TEST(ZviBuilderDeathTest, WriteFailuresNameTheFileAndTheReason)
{
    TempDir dir;
    struct Case
    {
        std::string name;
        std::function<void(const std::string& file)> child;
        std::string message;  // a regular expression; {file} stands for the index file name
    };
    const std::vector<Case> cases = {
        // The limit lets the spill file (64 bytes per row) through but cuts
        // short the uncompressed index, which holds the same columns plus its
        // header and reference section.
        {"index cut short by a file size limit",
         [](const std::string& file) {
             ZviBuilder builder{file, 1, 0, 1};
             AddRows(builder, RandomRows(70000, 5, 1));
             // The spill file needs 4480000 bytes and the limit is 4480010. The index adds 28
             // bytes for its reference section alone (a count and two entries of 12), so it can't
             // fit.
             LimitFileSize(70000 * 64 + 10);
             CloseAndReport(builder, file);
         },
         "could not (write|close) index file '{file}': File too large"},
        // The column buffers go to the spill file only at close, and then
        // through a buffered stream: the write that fails must say so.
        {"spill file cut short at close",
         [](const std::string& file) {
             ZviBuilder builder{file, ZviBuilder::DefaultCompression, 1};
             AddRows(builder, RandomRows(10, 6, 0));
             // Ten rows come to 640 bytes, well over 100, but are too few to fill a buffer, so
             // nothing fails before Close.
             LimitFileSize(100);
             CloseAndReport(builder, file);
         },
         "index builder could not write temp file: {file}.build \\(File too large\\)"},
        {"spill file cut short while rows come in",
         [](const std::string& file) {
             // Held by pointer so that the handler can destroy it: _exit runs no destructors, and
             // the spill file has to be gone before the check.
             auto builder = std::make_unique<ZviBuilder>(file, ZviBuilder::DefaultCompression, 1);
             // The eight-byte column fills its buffer after 8192 rows and spills 65536 bytes,
             // which still fits. The four-byte columns fill at 16384 rows, and their first piece
             // crosses the limit before the 20000 rows are in.
             LimitFileSize(70000);
             try {
                 AddRows(*builder, RandomRows(20000, 7, 0));
             } catch (const std::exception& e) {
                 std::fprintf(stderr, "%s\n", e.what());
                 std::fflush(stderr);
                 builder.reset();
                 _exit(std::filesystem::exists(file + ".build") ? 1 : 0);
             }
             // Every row was taken without an error, so the failure under test did not happen.
             _exit(2);
         },
         "index builder could not write temp file: {file}.build \\(File too large\\)"},
    };
    // With compression threads the failing write happens on one of those:
    // its error must still reach Close, with the file and the reason.
    std::vector<Case> devices = {
        {"index cut short by a file size limit, 4 compression threads",
         [](const std::string& file) {
             ZviBuilder builder{file, 1, 0, 4};
             AddRows(builder, RandomRows(70000, 5, 1));
             LimitFileSize(70000 * 64 + 10);
             CloseAndReport(builder, file);
         },
         "could not (write|close) index file '{file}': File too large"},
    };
    for (size_t k = 0; k < cases.size() + devices.size(); ++k) {
        // Runs both lists as one: k from 0 to 2 picks from cases, and 3 is the first of devices.
        // The file number therefore stays unique across the two.
        const Case& c = k < cases.size() ? cases[k] : devices[k - cases.size()];
        SCOPED_TRACE(c.name);
        const auto file = dir.File("index" + std::to_string(k) + ".zvi");
        std::string message = c.message;
        // Replaces each {file}, six characters long, with the real path, which is known only at
        // run time.
        for (size_t at; (at = message.find("{file}")) != std::string::npos;) message.replace(at, 6, file);
        // The child runs in a process of its own, so its size limit, ignored signal and _exit
        // don't affect the remaining cases. Exit code 0 means that the error was reported and the
        // files were cleaned up.
        EXPECT_EXIT(c.child(file), ::testing::ExitedWithCode(0), message);
    }
}
