/*
 * Checks two ways to get a BAM file and its ZVI index from one pass over the records, mostly by
 * comparing that index with the one ZviFile::CreateFrom builds from the finished file.
 * IndexedBamWriter writes under temporary names while a second thread reads the growing file
 * behind it, and gives both files their final names at the end. ZviRowCollector takes rows beside
 * a plain BamWriter and reads the finished file's blocks when it is closed. The classes that list
 * BGZF blocks and turn stream positions into virtual offsets are also tested alone. Tests that
 * limit the file size run in child processes, because the limit holds for a whole process.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
#include "bam/header/BamHeader.h"
#include "bam/index/GzIndex.h"
#include "bam/index/IndexedBamWriter.h"
#include "bam/index/IndexedBamWriterConfig.h"
#include "bam/index/TrailingBlockReader.h"
#include "bam/index/ZviFile.h"
#include "bam/index/ZviIndexIO.h"
#include "bam/index/ZviRawData.h"
#include "bam/index/ZviRowCollector.h"
#include "bam/record/BamRecord.h"
#include "bam/record/BamRecordImpl.h"
#include "bam/record/Tag.h"
#include "tests/bam/index/ZviTestFiles.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/SamtoolsFixture.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::Test;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// No reference sequences are listed, so quickcheck needs -u for files with this header. Both
// groups belong to one movie and differ in read type.
const char* const UnalignedHeader =
    "@HD\tVN:1.6\tSO:unknown\tzv:3.0.7\n"
    "@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n"
    "@RG\tID:fedcba98\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=CCS\n";

// Records covering the index rules: plain subreads, barcodes stored (one with
// a quality that wraps to a negative int8), a CCS read whose query range is
// its whole sequence, and a record without zm, rq or cx.
std::string UnalignedRecords()
{
    // A bq of 200 kept as int8 becomes 200 - 256 = -56. The CCS read carries qs 7 and qe 9 but has
    // six bases, so its row must say 0 to 6 and ignore the tags.
    return "movie/1/0_10\t4\t*\t0\t255\t*\t*\t0\t0\tACGTACGTAC\t*\tRG:Z:0a1b2c3d\tzm:i:1\tqs:i:0\t"
           "qe:i:10\trq:f:0.75\tcx:i:3\n"
           "movie/2/5_12\t4\t*\t0\t255\t*\t*\t0\t0\tAAACGGG\t*\tRG:Z:0a1b2c3d\tzm:i:2\tqs:i:5\tqe:i:12\t"
           "bc:B:S,3,5\tbq:i:20\n"
           "movie/3/0_5\t4\t*\t0\t255\t*\t*\t0\t0\tTTTTT\t*\tRG:Z:0a1b2c3d\tzm:i:3\tqs:i:0\tqe:i:5\t"
           "bc:B:S,1,2\tbq:i:200\n"
           "movie/4/0_4\t4\t*\t0\t255\t*\t*\t0\t0\tACGT\t*\tRG:Z:0a1b2c3d\tzm:i:4\tqs:i:0\tqe:i:4\n"
           "movie/5/ccs\t4\t*\t0\t255\t*\t*\t0\t0\tACGTAC\t*\tRG:Z:fedcba98\tzm:i:5\tqs:i:7\tqe:i:9\n"
           "movie/6/0_3\t4\t*\t0\t255\t*\t*\t0\t0\tGGG\t*\tRG:Z:0a1b2c3d\tqs:i:0\tqe:i:3\n";
}

// Coordinate-sorted records on two references, with = and X operations.
std::string AlignedSam()
{
    // Each CIGAR uses up exactly its read: 8 + 1 + 1 = 10 bases, 3 + 1 + 3 = 7 and 5. The first
    // record is on the reverse strand, and the unmapped one comes last, as coordinate order
    // requires.
    return "@HD\tVN:1.6\tSO:coordinate\n"
           "@SQ\tSN:chr1\tLN:5000\n"
           "@SQ\tSN:chr2\tLN:5000\n"
           "@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n"
           "movie/1/0_10\t16\tchr1\t101\t60\t8=1X1=\t*\t0\t0\tACGTACGTAC\t*\tRG:Z:0a1b2c3d\tzm:i:1\t"
           "qs:i:0\tqe:i:10\n"
           "movie/2/5_12\t0\tchr1\t201\t30\t3=1I3=\t*\t0\t0\tAAACGGG\t*\tRG:Z:0a1b2c3d\tzm:i:2\t"
           "qs:i:5\tqe:i:12\n"
           "movie/3/0_5\t0\tchr2\t51\t20\t5=\t*\t0\t0\tTTTTT\t*\tRG:Z:0a1b2c3d\tzm:i:3\tqs:i:0\tqe:i:5\n"
           "movie/4/0_4\t4\t*\t0\t255\t*\t*\t0\t0\tACGT\t*\tRG:Z:0a1b2c3d\tzm:i:4\tqs:i:0\tqe:i:4\n";
}

// Many subreads of random bases with per-base tags, so that the BAM spans
// many BGZF blocks and the index columns spill more than once.
std::string ManyRecordsSam(int count, int length, unsigned seed)
{
    std::string sam = UnalignedHeader;
    // mt19937 gives the same numbers for a seed on any platform, and taking remainders keeps that
    // true, which library distributions would not.
    std::mt19937 rng{seed};
    for (int i = 0; i < count; ++i) {
        // A varying query start keeps the qs and qe columns from being constant, so a row mixed up
        // with another shows.
        const int begin = static_cast<int>(rng() % 1000);
        std::string bases;
        std::string ipd = "ip:B:C";
        // One ip value goes with each base, stored as an unsigned byte, hence the remainder by
        // 256.
        for (int j = 0; j < length; ++j) {
            bases += "ACGT"[rng() % 4];
            ipd += "," + std::to_string(rng() % 256);
        }
        const std::string range = std::to_string(begin) + "_" + std::to_string(begin + length);
        sam += "movie/" + std::to_string(i) + "/" + range + "\t4\t*\t0\t255\t*\t*\t0\t0\t" + bases +
               "\t*\tRG:Z:0a1b2c3d\tzm:i:" + std::to_string(i) + "\tqs:i:" + std::to_string(begin) +
               "\tqe:i:" + std::to_string(begin + length) + "\trq:f:0.8\t" + ipd + "\n";
    }
    return sam;
}

// About 200 kB of header text: the first record starts several blocks in.
std::string LongHeader()
{
    std::string header = UnalignedHeader;
    for (int i = 0; i < 3000; ++i) header += "@CO\tcomment line " + std::to_string(i) + " of a long header\n";
    return header;
}

// An unmapped subread of hole `hole` with the given bases, in read group 0a1b2c3d.
BamRecord Subread(const BamHeader& header, int32_t hole, const std::string& bases)
{
    const auto length = static_cast<int32_t>(bases.size());
    BamRecord record{header};
    record.Impl().Name("movie/" + std::to_string(hole) + "/0_" + std::to_string(length));
    record.Impl().SetSequenceAndQualities(bases, "");
    // 4 is the SAM flag for an unmapped read, set directly on the htslib record.
    record.Impl().RawRecord()->core.flag = 4;
    // The range spans all the bases and matches the name built above, so name, tags and sequence
    // agree.
    record.ReadGroupId("0a1b2c3d").HoleNumber(hole).QueryStart(0).QueryEnd(length);
    return record;
}

// Level 0 stores the BAM blocks uncompressed, and 0 threads means as many as the hardware offers.
struct Settings
{
    BamWriter::CompressionLevel bamLevel = 1;
    uint64_t bamThreads = 1;
    uint64_t zviThreads = 1;
    // Must be a multiple of 8, or construction of the writer fails.
    uint64_t bufferBytes = 65536;
};

// Returned by pointer, so that a test can choose when the writer is destroyed, for example with
// reset after a failure.
std::unique_ptr<IndexedBamWriter> MakeWriter(const std::string& path, const BamHeader& header,
                                             const Settings& s = {})
{
    return std::make_unique<IndexedBamWriter>(path, header, s.bamLevel, s.bamThreads,
                                              ZviBuilder::DefaultCompression, s.zviThreads, 1, s.bufferBytes);
}

// A file to copy through a writer: its records, and the writer's settings.
struct CopyCase
{
    const char* name;
    std::string sam;
    Settings settings;
};

// Copies every record of a BAM file through the writer and closes it.
void CopyThrough(const std::string& from, const std::string& to, const Settings& s = {})
{
    BamReader reader{from};
    // The writer gets the input's own header, so the read groups of the copied records are found
    // in it.
    auto writer = MakeWriter(to, reader.Header(), s);
    BamRecord record;
    while (reader.GetNext(record)) writer->Write(record);
    // Closed explicitly so that a failure is thrown into the test.
    writer->Close();
}

std::string SamtoolsView(const std::string& path)
{
    const auto result = RunCommand(SAMTOOLS_EXECUTABLE, {"view", "--no-PG", path});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
}

bool QuickCheckPasses(const std::string& path)
{
    return RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", "-u", path}).exitStatus == 0;
}

// The uncompressed index that ZviFile::CreateFrom builds for a copy of the file.
std::string IndexBuiltAfterwards(const std::string& bam)
{
    // A copy is indexed because the index is written beside the file it belongs to and would
    // replace the one under test. The copy has the same bytes, so the virtual offsets are the same
    // too.
    const std::string copy = bam + ".copy.bam";
    fs::copy_file(bam, copy, fs::copy_options::overwrite_existing);
    ZviFile::CreateFrom(BamFile{copy}, ZviBuilder::DefaultCompression, 1);
    // Read uncompressed, since equal indexes may still be compressed differently.
    const std::string content = ReadGzipFile(copy + ".zvi");
    fs::remove(copy);
    fs::remove(copy + ".zvi");
    return content;
}

// Every file the writer made or left behind, other than the BAM and its index.
std::vector<std::string> Leftovers(const std::string& bam)
{
    std::vector<std::string> found;
    // The suffixes are listed by hand: a new kind of working file goes unnoticed until it is
    // added. Their order is also the order of the result, which matters to tests that compare it
    // element by element.
    for (const char* suffix : {".tmp", ".gzi", ".zvi.tmp", ".zvi.tmp.build", ".zvi.build"}) {
        if (fs::exists(bam + suffix)) found.push_back(bam + suffix);
    }
    return found;
}

}  // namespace

TEST(IndexedBamWriter, WritesTheFileAndTheIndexThatWouldBeBuiltFromIt)
{
    TempDir dir;
    // The cases vary the things that move block boundaries or flush points: compression level,
    // thread counts, buffer size and header length. 8 bytes is the smallest buffer above zero that
    // the multiple-of-8 rule permits.
    const CopyCase cases[] = {
        {"few records, one thread", std::string{UnalignedHeader} + UnalignedRecords(), {}},
        {"many blocks, compression threads, tiny column buffers",
         ManyRecordsSam(3000, 300, 1),
         {BamWriter::DefaultCompression, 4, 4, 8}},
        {"many blocks, no compression, hardware threads", ManyRecordsSam(2000, 500, 2), {0, 0, 0, 4096}},
        {"header only", UnalignedHeader, {}},
        {"header over several blocks", LongHeader() + UnalignedRecords(), {1, 4, 1, 65536}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = dir.File("in.bam");
        const auto output = dir.File("out.bam");
        WriteWithSamtools(c.sam, input);
        CopyThrough(input, output, c.settings);

        EXPECT_TRUE(QuickCheckPasses(output));
        EXPECT_EQ(SamtoolsView(output), SamtoolsView(input));
        EXPECT_EQ(ReadGzipFile(output + ".zvi"), IndexBuiltAfterwards(output));
        EXPECT_THAT(Leftovers(output), ::testing::IsEmpty());
        // Both files go before the next case, which could otherwise pass on what this one left.
        fs::remove(output);
        fs::remove(output + ".zvi");
    }
}

TEST(IndexedBamWriter, AlignedFileGetsTheSameRowsWithoutAReferenceSection)
{
    TempDir dir;
    const auto input = dir.File("in.bam");
    const auto output = dir.File("out.bam");
    WriteWithSamtools(AlignedSam(), input);
    CopyThrough(input, output);
    // This header lists references, so quickcheck is run without -u.
    EXPECT_EQ(RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", output}).exitStatus, 0);
    EXPECT_EQ(SamtoolsView(output), SamtoolsView(input));

    // The whole files differ, because the index made while writing has no reference section. The
    // sections are therefore loaded and compared column by column.
    const ZviRawData inline_ = ZviIndexIO::Load(output + ".zvi");
    fs::copy_file(output, dir.File("copy.bam"));
    ZviFile::CreateFrom(BamFile{dir.File("copy.bam")}, ZviBuilder::DefaultCompression, 1);
    const ZviRawData afterwards = ZviIndexIO::Load(dir.File("copy.bam.zvi"));
    EXPECT_EQ(inline_.sections_, MAPPED);
    EXPECT_EQ(afterwards.sections_, MAPPED | REFERENCE);
    EXPECT_EQ(inline_.numReads_, 4u);
    EXPECT_EQ(inline_.basicData_, afterwards.basicData_);
    EXPECT_EQ(inline_.mappedData_, afterwards.mappedData_);
}

TEST(IndexedBamWriter, OffsetsStayExactAfterARecordWithAVeryLongCigar)
{
    TempDir dir;
    const auto output = dir.File("long.bam");
    const BamHeader header{
        "@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:1000000\n"
        "@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n"};
    const auto record = [&](int hole, const std::string& cigar, int length) {
        BamRecord r{header};
        r.Impl().Name("movie/" + std::to_string(hole) + "/0_" + std::to_string(length));
        r.Impl().SetSequenceAndQualities(std::string(static_cast<size_t>(length), 'A'), "");
        // Reference and position are set on the htslib record, where both count from 0, so this is
        // position 11 of chr1.
        r.Impl().RawRecord()->core.tid = 0;
        r.Impl().RawRecord()->core.pos = 10;
        r.Impl().CigarData(cigar);
        r.ReadGroupId("0a1b2c3d").HoleNumber(hole).QueryStart(0).QueryEnd(length);
        return r;
    };
    std::string longCigar;
    // BAM has 16 bits for the number of CIGAR operations, at most 65535. htslib writes a longer
    // CIGAR into a CG tag and puts a short placeholder in its place, so the record takes more
    // bytes on disk than in memory. An offset summed from the size in memory would be wrong for
    // each record after it.
    for (int i = 0; i < 35000; ++i) longCigar += "1=1X";  // 70000 operations
    {
        auto writer = MakeWriter(output, header, {1, 4, 1, 65536});
        writer->Write(record(1, "10=", 10));
        // Each of the 70000 operations covers one base, so the read needs 70000 bases.
        writer->Write(record(2, longCigar, 70000));
        // Holes 3 to 39 add 37 records after the long one, 39 in all.
        for (int hole = 3; hole < 40; ++hole) writer->Write(record(hole, "5=1X4=", 10));
        writer->Close();
    }
    const ZviRawData index = ZviIndexIO::Load(output + ".zvi");
    ASSERT_EQ(index.numReads_, 39u);
    // Half of the operations are 1=, so the row counts 35000 matches even though the CIGAR moved
    // to a tag on disk.
    EXPECT_EQ(index.mappedData_.nM_[1], 35000u);
    BamReader reader{output};
    BamRecord found;
    // Row 2 is the first record after the long one and row 38 the last; going back to row 1 shows
    // that each offset works alone, without reading what precedes it.
    for (const size_t row : {size_t{2}, size_t{20}, size_t{38}, size_t{1}}) {
        SCOPED_TRACE(row);
        reader.VirtualSeek(index.basicData_.fileOffset_[row]);
        ASSERT_TRUE(reader.GetNext(found));
        // Holes are numbered from 1 and rows from 0, so row 20 must hold hole 21.
        EXPECT_EQ(found.HoleNumber(), static_cast<int32_t>(row) + 1);
    }
    fs::copy_file(output, dir.File("copy.bam"));
    ZviFile::CreateFrom(BamFile{dir.File("copy.bam")}, ZviBuilder::DefaultCompression, 1);
    EXPECT_EQ(index.basicData_, ZviIndexIO::Load(dir.File("copy.bam.zvi")).basicData_);
}

TEST(IndexedBamWriter, ReaderTrailsALargeFileAndStaysBehindItsEnd)
{
    TempDir dir;
    const auto output = dir.File("large.bam");
    const BamHeader header{UnalignedHeader};
    std::mt19937 rng{3};
    std::string bases(4000, 'A');
    auto writer = MakeWriter(output, header, {0, 2, 1, 65536});
    const auto writeRecords = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            for (auto& b : bases) b = "ACGT"[rng() % 4];
            writer->Write(Subread(header, i, bases));
        }
    };
    // Uncompressed, 4000 records make about 10 MB: the reader has to trail.
    writeRecords(0, 4000);
    // The lag is measured on another thread, so the test polls for it. The deadline turns a reader
    // that makes no progress into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    while (writer->MaxReaderLag() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_GT(writer->MaxReaderLag(), 0u);
    writeRecords(4000, 5000);
    writer->Close();
    // 6553600 is 100 times 65536.
    EXPECT_LE(writer->MaxReaderLag(), 6553600u);
    // The file is well over the permitted lag, so a reader that stood still at the start could not
    // have met the bound above.
    EXPECT_GT(fs::file_size(output), 12000000u);
    EXPECT_EQ(ReadGzipFile(output + ".zvi"), IndexBuiltAfterwards(output));
    EXPECT_THAT(Leftovers(output), ::testing::IsEmpty());
}

TEST(IndexedBamWriter, RecordsAreIndexedAgainstTheirHeaders)
{
    TempDir dir;
    const auto output = dir.File("out.bam");
    const BamHeader header{UnalignedHeader};
    BamRecordImpl raw;
    raw.Name("movie/8/0_4");
    raw.SetSequenceAndQualities("ACGT", "");
    raw.RawRecord()->core.flag = 4;
    // A raw record has no header: its read group is found in the file's.
    raw.AddTag("RG", Tag{"fedcba98"});
    raw.AddTag("zm", Tag{int32_t{8}});
    BamRecord unknownGroup{header};
    // The assignment replaces the record's contents and leaves its own header in place; the group
    // set next is not in that header.
    unknownGroup.Impl() = raw;
    unknownGroup.Impl().EditTag("RG", Tag{"12345678"});

    auto writer = MakeWriter(output, header);
    writer->Write(raw);
    // Refused before anything is written: the writer goes on.
    EXPECT_EQ(ErrorOf([&] { writer->Write(unknownGroup); }), "read group ID not found");
    // Two good writes surround the refused one, so the count of 2 below shows that it left no row
    // behind.
    writer->Write(raw);
    writer->Close();
    EXPECT_THAT(ErrorOf([&] { writer->Write(raw); }), HasSubstr("closed"));
    writer->Close();  // a second close does nothing

    const ZviRawData index = ZviIndexIO::Load(output + ".zvi");
    ASSERT_EQ(index.numReads_, 2u);
    // The CCS read group gives the whole sequence as the query range.
    EXPECT_EQ(index.basicData_.rgId_[0], static_cast<int32_t>(0xfedcba98));
    // The record has no qe tag; 4 is the length of ACGT.
    EXPECT_EQ(index.basicData_.qEnd_[0], 4);
    EXPECT_EQ(ReadGzipFile(output + ".zvi"), IndexBuiltAfterwards(output));
}

TEST(IndexedBamWriter, FilesGetTheirNamesOnlyWhenBothAreComplete)
{
    TempDir dir;
    const auto output = dir.File("out.bam");
    const BamHeader header{UnalignedHeader};
    const BamRecord record = Subread(header, 1, "AC");

    // Destruction without Close completes both files.
    {
        auto writer = MakeWriter(output, header);
        writer->Write(record);
        // While the writer is open, the data, the block index and the unfinished ZVI index stand
        // under three working names, and the final name does not exist.
        EXPECT_TRUE(fs::exists(output + ".tmp"));
        EXPECT_TRUE(fs::exists(output + ".gzi"));
        EXPECT_TRUE(fs::exists(output + ".zvi.tmp.build"));
        EXPECT_FALSE(fs::exists(output));
    }
    EXPECT_TRUE(QuickCheckPasses(output));
    EXPECT_EQ(ReadGzipFile(output + ".zvi"), IndexBuiltAfterwards(output));
    EXPECT_THAT(Leftovers(output), ::testing::IsEmpty());
    fs::remove(output);
    fs::remove(output + ".zvi");

    // An exception unwinding through the writer: the data stays under the
    // temporary name, and nothing else is left.
    const auto interrupted = [&] {
        // The writer is destroyed during unwinding, not in a normal scope exit as above, and must
        // not present a partial file as finished.
        auto writer = MakeWriter(output, header);
        writer->Write(record);
        throw std::runtime_error{"labelling failed"};
    };
    EXPECT_EQ(ErrorOf(interrupted), "labelling failed");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(output + ".zvi"));
    EXPECT_THAT(Leftovers(output), ::testing::ElementsAre(output + ".tmp"));
    fs::remove(output + ".tmp");

    // An index that cannot be written fails Close; an old index of the same
    // name stays with the old file it describes.
    std::ofstream{output} << "old bam";
    std::ofstream{output + ".zvi"} << "old index";
    // A directory under the index's temporary name makes opening it for writing fail, while the
    // BAM data can still be written.
    fs::create_directory(output + ".zvi.tmp");
    {
        auto writer = MakeWriter(output, header);
        writer->Write(record);
        const std::string cannotOpen = "could not open output file '" + output + ".zvi.tmp': Is a directory";
        EXPECT_EQ(ErrorOf([&] { writer->Close(); }), cannotOpen);
        // Closing again repeats the first error; a caller that retries is not told that all went
        // well.
        EXPECT_EQ(ErrorOf([&] { writer->Close(); }), cannotOpen);
    }
    fs::remove(output + ".zvi.tmp");
    EXPECT_EQ(ReadFile(output), "old bam");
    EXPECT_EQ(ReadFile(output + ".zvi"), "old index");
    EXPECT_THAT(Leftovers(output), ::testing::ElementsAre(output + ".tmp"));
    // The new BAM data is whole although its index failed, so it remains usable under the
    // temporary name.
    EXPECT_TRUE(QuickCheckPasses(output + ".tmp"));
    fs::remove(output + ".tmp");

    // On success both are replaced.
    {
        auto writer = MakeWriter(output, header);
        writer->Write(record);
        writer->Close();
    }
    EXPECT_TRUE(QuickCheckPasses(output));
    EXPECT_EQ(ReadGzipFile(output + ".zvi"), IndexBuiltAfterwards(output));
}

TEST(IndexedBamWriter, ConstructionFailuresLeaveNothingBehind)
{
    TempDir dir;
    const auto output = dir.File("out.bam");
    const BamHeader header{UnalignedHeader};
    // The writer is destroyed as soon as it is built. When construction succeeds, this leaves a
    // finished BAM file with a header and no records.
    const auto make = [&](uint64_t bufferBytes) {
        IndexedBamWriter writer{output, header, 1, 1, 1, 1, 1, bufferBytes};
    };

    EXPECT_EQ(ErrorOf([&] { make(12); }), "Invalid buffer size for ZVI builder. Must be a multiple of 8.");
    // 12 is not a multiple of 8, and the failure must not leave a working file in the directory.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    EXPECT_EQ(ErrorOf([&] { make(8); }), "no error");
    EXPECT_TRUE(QuickCheckPasses(output));
    fs::remove(output);
    fs::remove(output + ".zvi");

    // Leftovers of an interrupted run are never reused or followed.
    for (const std::string suffix : {".gzi", ".zvi.tmp.build"}) {
        SCOPED_TRACE(suffix);
        std::ofstream{output + suffix} << "leftover";
        // The error has to name the file in the way, since the user must remove it. That file
        // keeps its contents.
        EXPECT_THAT(ErrorOf([&] { make(8); }), HasSubstr(output + suffix));
        EXPECT_EQ(ReadFile(output + suffix), "leftover");
        fs::remove(output + suffix);
        // Once the planted file is gone the directory is empty, so the failed constructor removed
        // the files it had made itself.
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }

    // The writer's reader has to open the output as a file, which standard output does not allow.
    EXPECT_EQ(ErrorOf([&] { IndexedBamWriter writer("-", header, 1, 1, 1, 1, 1, 8); }),
              "an indexed BAM file cannot be written to standard output");
    EXPECT_THAT(ErrorOf([&] { IndexedBamWriter writer(dir.File("no/dir.bam"), header, 1, 1, 1, 1, 1, 8); }),
                HasSubstr("could not open temp file"));
}

TEST(IndexedBamWriter, ReaderFailureIsReportedByEveryLaterWriteAndByClose)
{
    TempDir dir;
    const auto output = dir.File("out.bam");
    const BamHeader header{UnalignedHeader};
    const BamRecord record = Subread(header, 1, std::string(4000, 'A'));

    auto writer = MakeWriter(output, header, {0, 1, 1, 65536});
    // About 1 MB, so that the first blocks are on disk before they are spoilt.
    for (int i = 0; i < 250; ++i) writer->Write(record);
    {
        // A second descriptor overwrites the first two bytes of the file, which are the gzip
        // signature of the first block, behind the writer's back.
        const int fd = ::open((output + ".tmp").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "XX", 2, 0), 2);
        ::close(fd);
    }
    // The reader meets the spoilt block once the file has outgrown its distance.
    const std::string expected = "Error in gzi thread reading from BAM file " + output;
    std::string error = "no error";
    // The failure arises on the reader's thread, so it cannot be tied to one particular write. The
    // loop goes on until some write reports it, and after 2500 more records it pauses for a
    // millisecond each time to let the reader catch up.
    for (int i = 0; i < 20000 && error == "no error"; ++i) {
        error = ErrorOf([&] { writer->Write(record); });
        if (i > 2500) std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    EXPECT_EQ(error, expected);
    // The failure is kept: later writes and Close give the same text, which names the final path
    // and not the temporary one.
    EXPECT_EQ(ErrorOf([&] { writer->Write(record); }), expected);
    EXPECT_EQ(ErrorOf([&] { writer->Close(); }), expected);
    // Destruction after a reported failure must not throw or give the files their final names.
    writer.reset();
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(output + ".zvi"));
    EXPECT_THAT(Leftovers(output), ::testing::ElementsAre(output + ".tmp"));
}

// Copies every record of a BAM file through a plain BamWriter, taking each
// record's index row on the way, and indexes the finished file from the rows.
bool CopyTakingRows(const std::string& from, const std::string& to, const Settings& s, int skipRow = -1)
{
    BamReader reader{from};
    ZviRowCollector rows{to + ".zvi", reader.Header(), ZviBuilder::DefaultCompression, s.zviThreads};
    BamWriter writer{to, reader.Header(), s.bamLevel, s.bamThreads, BamWriter::BinCalculation_OFF, false};
    BamRecord record;
    for (int row = 0; reader.GetNext(record); ++row) {
        // Rows count from 0, so the default of -1 skips none. A skipped record is still written,
        // which makes the rows disagree with the file.
        if (row != skipRow) rows.Add(record);
        writer.Write(record);
    }
    // The writer must be closed before the rows are, because the collector then reads the blocks
    // of the finished file to work out the offsets.
    writer.Close();
    return rows.Close(to);
}

TEST(ZviRowCollector, IndexTakenWhileWritingIsTheOneBuiltFromTheFinishedFile)
{
    TempDir dir;
    // In the case of 40000 bases a record takes about 100000 bytes: two bases to a byte, then one
    // byte per base for the qualities and one for the ip tag. That is more than a 64 kB block, so
    // each record spans at least two.
    const CopyCase cases[] = {
        {"few records, one thread", std::string{UnalignedHeader} + UnalignedRecords(), {}},
        {"many blocks, compression threads, tiny column buffers", ManyRecordsSam(3000, 300, 1), {1, 4, 4, 8}},
        {"many blocks, no compression", ManyRecordsSam(2000, 500, 2), {0, 1, 1, 65536}},
        {"records longer than a block", ManyRecordsSam(20, 40000, 3), {1, 4, 1, 65536}},
        {"header only", UnalignedHeader, {}},
        {"header over several blocks", LongHeader() + UnalignedRecords(), {1, 4, 1, 65536}},
        {"aligned records", AlignedSam(), {1, 1, 1, 65536}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = dir.File("in.bam");
        const auto output = dir.File("out.bam");
        WriteWithSamtools(c.sam, input);
        ASSERT_TRUE(CopyTakingRows(input, output, c.settings));
        EXPECT_EQ(SamtoolsView(output), SamtoolsView(input));
        EXPECT_EQ(ReadGzipFile(output + ".zvi"), IndexBuiltAfterwards(output));
        EXPECT_THAT(Leftovers(output), ::testing::IsEmpty());
        fs::remove(output);
        fs::remove(output + ".zvi");
    }

    // Rows that miss a record describe another file: no index, and nothing left behind.
    const auto input = dir.File("in.bam");
    const auto output = dir.File("short.bam");
    WriteWithSamtools(ManyRecordsSam(50, 300, 4), input);
    // Leaving out row 17 gives 49 rows for 50 records. The collector reports this by returning
    // false, not by throwing.
    EXPECT_FALSE(CopyTakingRows(input, output, {}, 17));
    EXPECT_FALSE(fs::exists(output + ".zvi"));
    EXPECT_THAT(Leftovers(output), ::testing::IsEmpty());

    // A file that is not a chain of BGZF blocks cannot be indexed at all.
    WriteFile(dir.File("text.bam"), "not a BAM file, however long it may be");
    {
        // The inner scope destroys the collector before the check that no index was left, so its
        // destructor is covered as well.
        ZviRowCollector rows{dir.File("text.bam.zvi"), BamHeader{UnalignedHeader}, 1, 1};
        EXPECT_EQ(ErrorOf([&] { rows.Close(dir.File("text.bam")); }),
                  "could not read the blocks of " + dir.File("text.bam") + " (no whole BGZF block at byte 0)");
    }
    EXPECT_FALSE(fs::exists(dir.File("text.bam.zvi")));
}

TEST(TrailingBlockReader, BlockStartsOfAFinishedFileAreTheOnesTheBgzfLibraryLists)
{
    TempDir dir;
    const auto path = dir.File("data.gz");
    std::mt19937 rng{5};
    int64_t written = 0;
    {
        BGZF* out = bgzf_open(path.c_str(), "w1");
        ASSERT_NE(out, nullptr);
        // htslib records block starts only from this call on, so it comes before the first write.
        ASSERT_EQ(bgzf_index_build_init(out), 0);
        // Pieces of every size, some larger than a block, some flushed early.
        for (int i = 0; i < 300; ++i) {
            // Every tenth piece can be up to 199999 bytes long and so cover several blocks; the
            // others stay below 3000, and a piece may be empty.
            std::string piece(rng() % (i % 10 == 0 ? 200000 : 3000), 'x');
            for (auto& c : piece) c = "ACGT"[rng() % 4];
            ASSERT_EQ(bgzf_write(out, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            written += static_cast<int64_t>(piece.size());
            // A flush ends the current block early, so block lengths vary and a start cannot be
            // worked out from a fixed size.
            if (i % 7 == 0) {
                ASSERT_EQ(bgzf_flush(out), 0);
            }
        }
        // The index has to be dumped before bgzf_close, which frees it.
        ASSERT_EQ(bgzf_index_dump(out, path.c_str(), ".gzi"), 0);
        ASSERT_EQ(bgzf_close(out), 0);
    }
    // Filled in by BlockStarts with the uncompressed length of the whole file; -1 cannot be
    // mistaken for a result.
    int64_t length = -1;
    const auto starts = internal::TrailingBlockReader::BlockStarts(path, length);
    EXPECT_EQ(length, written);
    EXPECT_GT(starts.size(), 20u);
    {
        internal::GzIndexWriter mine{dir.File("mine.gzi")};
        for (const auto& start : starts) mine.Add(start);
        // The index file is complete only after Finish, so it is compared after this call.
        mine.Finish();
        EXPECT_EQ(ReadFile(dir.File("mine.gzi")), ReadFile(path + ".gzi"));
    }

    // A file cut inside a block, one without its end-of-file block, and one that is missing.
    const std::string bytes = ReadFile(path);
    // Half of the bytes almost certainly ends within a block, so the text checked is the one for a
    // block cut short.
    WriteFile(dir.File("cut.gz"), bytes.substr(0, bytes.size() / 2));
    EXPECT_THAT(ErrorOf([&] { internal::TrailingBlockReader::BlockStarts(dir.File("cut.gz"), length); }),
                HasSubstr("(it ends inside the block at byte "));
    // A BGZF file ends with a fixed empty block of 28 bytes. Taking off exactly that many leaves
    // whole blocks, so the missing end marker is the one thing wrong.
    constexpr size_t endOfFileBlock = 28;
    WriteFile(dir.File("open.gz"), bytes.substr(0, bytes.size() - endOfFileBlock));
    EXPECT_EQ(ErrorOf([&] { internal::TrailingBlockReader::BlockStarts(dir.File("open.gz"), length); }),
              "could not read the blocks of " + dir.File("open.gz") + " (it does not end with the end-of-file block)");
    EXPECT_EQ(ErrorOf([&] { internal::TrailingBlockReader::BlockStarts(dir.File("none.gz"), length); }),
              "could not read the blocks of " + dir.File("none.gz") + " (No such file or directory)");
}

TEST(GzIndexTranslator, TurnsStreamPositionsIntoVirtualOffsets)
{
    TempDir dir;
    const auto gzi = dir.File("blocks.gzi");
    // Blocks: [0, 100) at 0, [100, 65636) at 50, [65636, 200000) at 9000 (too
    // long to be a real block, so that the last check can be reached).
    internal::GzIndexWriter writer{gzi};
    // Each entry gives the block's place in the compressed file, then the position of its first
    // byte in the uncompressed stream. The first block, at 0 and 0, is implied and not stored.
    writer.Add({50, 100});
    writer.Add({9000, 65636});
    writer.Finish();
    // The file starts with the number of entries, followed by two 64-bit numbers for each.
    ByteImage expectedFile;
    expectedFile.Put(uint64_t{2})
        .Put(uint64_t{50})
        .Put(uint64_t{100})
        .Put(uint64_t{9000})
        .Put(uint64_t{65636});
    EXPECT_EQ(ReadFile(gzi), expectedFile.Bytes());

    // The positions lie on and beside the block borders: 99 is the last byte of the first block
    // and 100 the first byte of the second.
    std::vector<int64_t> positions{12, 99, 100, 101, 65635, 65636, 69999};
    internal::GzIndexTranslator translator{gzi, 200000};
    // Positions arrive a run at a time; the place in the index carries over.
    translator.Translate(positions.data(), 3);
    translator.Translate(positions.data() + 3, positions.size() - 3);
    // A virtual offset is the block's place shifted left by 16 bits, plus the distance into the
    // block. So 101 gives (50 << 16) | 1, 65635 gives the largest distance, 65535, and 69999 gives
    // 69999 - 65636 = 4363. In the first block, at 0, positions stay as they are.
    EXPECT_EQ(positions, (std::vector<int64_t>{12, 99, 50 << 16, (50 << 16) | 1, (50 << 16) | 65535,
                                               int64_t{9000} << 16, (int64_t{9000} << 16) | 4363}));

    struct Failure
    {
        const char* name;
        std::vector<int64_t> positions;
    };
    // Positions must rise strictly and stay below the total length. 65636 + 65536 is within the
    // length, but its distance into the last block is 65536, one more than 16 bits hold.
    for (const auto& f :
         {Failure{"past the end", {200000}}, Failure{"out of order", {500, 400}},
          Failure{"repeated", {500, 500}}, Failure{"beyond a virtual offset", {65636 + 65536}}}) {
        SCOPED_TRACE(f.name);
        // A translator keeps its place between calls, so each case starts with a new one.
        internal::GzIndexTranslator again{gzi, 200000};
        auto copy = f.positions;
        EXPECT_THAT(ErrorOf([&] { again.Translate(copy.data(), copy.size()); }),
                    HasSubstr("block index does not cover position"));
    }

    EXPECT_EQ(ErrorOf([&] { internal::GzIndexTranslator missing(gzi + ".none", 0); }),
              "could not open gzi file: " + gzi + ".none (No such file or directory)");
    // A count promising more entries than the file holds.
    WriteFile(dir.File("short.gzi"),
              ByteImage{}.Put(uint64_t{3}).Put(uint64_t{50}).Put(uint64_t{100}).Bytes());
    // Construction succeeds although the file promises three entries and holds one. The shortage
    // shows when position 70000, beyond the entry at 100, makes Translate ask for the next.
    internal::GzIndexTranslator shortIndex{dir.File("short.gzi"), 200000};
    std::vector<int64_t> late{70000};
    EXPECT_EQ(ErrorOf([&] { shortIndex.Translate(late.data(), late.size()); }),
              "could not read from gziFile: " + dir.File("short.gzi") + " (it ends early)");

    writer.Remove();
    EXPECT_FALSE(fs::exists(gzi));
}

// Runs in a child process that ends with _exit: htslib does not free a file
// whose final flush failed.
namespace {

[[noreturn]] void WriteUnderFileSizeLimit(const std::string& output)
{
    // By default this signal ends the process. When it is ignored, a write over the limit fails
    // with "File too large" instead, and the writer can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // Each record takes at least 1500 bytes, 500 for the bases and 1000 for the qualities, so the
    // 1000 records of the loop far exceed 200000 bytes.
    limit.rlim_cur = limit.rlim_max = 200000;
    setrlimit(RLIMIT_FSIZE, &limit);

    const BamHeader header{UnalignedHeader};
    auto writer = MakeWriter(output, header, {0, 1, 1, 65536});
    const BamRecord record = Subread(header, 1, std::string(1000, 'A'));
    bool writeFailed = false;
    for (int i = 0; i < 1000 && !writeFailed; ++i) {
        // rfind with position 0 tests whether the text begins with this phrase.
        writeFailed = ErrorOf([&] { writer->Write(record); }).rfind("could not write record", 0) == 0;
    }
    // A status of its own separates a limit that was not hit from a wrong set of files, which
    // gives 1.
    if (!writeFailed) _exit(3);
    const std::string error = ErrorOf([&] { writer->Close(); });
    std::fprintf(stderr, "%s\n", error.c_str());
    std::fflush(stderr);
    // The one file permitted to remain is a working file; neither final name may exist.
    const bool clean = !fs::exists(output) && !fs::exists(output + ".zvi") && Leftovers(output).size() == 1;
    _exit(clean ? 0 : 1);
}

}  // namespace

TEST(IndexedBamWriterDeathTest, FailedRecordWriteLeavesNoFinishedFile)
{
    TempDir dir;
    const auto output = dir.File("partial.bam");
    // The pattern is a regular expression, so the brackets of the message are escaped. It is
    // matched against what the child printed to stderr.
    EXPECT_EXIT(WriteUnderFileSizeLimit(output), ::testing::ExitedWithCode(0),
                "could not write BAM file '" + output + ".tmp': File too large \\(an earlier write failed\\)");
}

namespace {

// The trailing reader of a finished BGZF file, under a file size limit that
// its block index file cannot stay within.
[[noreturn]] void IndexBlocksUnderFileSizeLimit(const std::string& bgzf)
{
    // The reader is created while the old limit still holds, so the low limit affects only what
    // follows.
    internal::TrailingBlockReader reader{bgzf, bgzf + ".gzi"};
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    // Four bytes are less than the 64-bit entry count at the front of the block index, so the file
    // cannot be written. Only the soft limit is lowered; with the hard one unchanged, it can be
    // raised again.
    limit.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &limit);
    // Finish returns normally even when the index write fails; the outcome is read from the status
    // and the detail text.
    reader.Finish();
    // The report goes to a file too.
    limit.rlim_cur = unlimited;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::fprintf(stderr, "%s\n", reader.FailureDetail().c_str());
    std::fflush(stderr);
    _exit(reader.CurrentStatus() == internal::TrailingBlockReader::INDEX_FAILED ? 0 : 1);
}

}  // namespace

// The block index is written on the reader's thread; its failure reaches the
// writer as a status, with the file and the system's reason beside it.
TEST(IndexedBamWriterDeathTest, BlockIndexWriteFailureKeepsTheReason)
{
    TempDir dir;
    const auto bgzf = dir.File("blocks.bgz");
    // 200000 bytes need at least four blocks of 64 kB, so the index has entries to write.
    WriteBgzfFile(bgzf, std::string(200000, 'x'));
    EXPECT_EXIT(IndexBlocksUnderFileSizeLimit(bgzf), ::testing::ExitedWithCode(0),
                "could not write block index file: " + bgzf + ".gzi \\(File too large\\)");
}
