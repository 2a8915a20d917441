#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/sam.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
#include "bam/file/BgzfReadHandle.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/index/ZviColumnFilters.h"
#include "bam/index/ZviFile.h"
#include "bam/index/ZviIndexedBamReader.h"
#include "bam/record/BamRecord.h"
#include "tests/support/AddressSanitizer.h"
#include "tests/support/RunCommand.h"
#include "tests/support/SamtoolsFixture.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::Test;

namespace {

std::string ThreeRecordSam()
{
    return "@HD\tVN:1.6\tSO:unknown\n"
           "@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n"
           "movie/7/0_4\t4\t*\t0\t255\t*\t*\t0\t0\tACGT\t!!!!\tRG:Z:0a1b2c3d\tzm:i:7\tqs:i:0\tqe:i:4\n"
           "movie/7/10_13\t4\t*\t0\t255\t*\t*\t0\t0\tGGA\t###\tRG:Z:0a1b2c3d\tzm:i:7\tqs:i:10\tqe:i:13\n"
           "movie/9/0_2\t4\t*\t0\t255\t*\t*\t0\t0\tTT\t$$\tRG:Z:0a1b2c3d\tzm:i:9\tqs:i:0\tqe:i:2\n";
}

std::vector<std::string> NamesOf(BamReader& reader)
{
    std::vector<std::string> names;
    BamRecord record;
    while (reader.GetNext(record)) names.push_back(record.FullName());
    return names;
}

// The uncompressed BAM stream of a file, through htslib's BGZF reader.
std::string Decompressed(const std::string& path)
{
    BGZF* in = bgzf_open(path.c_str(), "r");
    if (in == nullptr) throw std::runtime_error{"cannot open " + path};
    std::string content;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = bgzf_read(in, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
    bgzf_close(in);
    return content;
}

// A BAM file (with its end-of-file block) holding the given uncompressed stream.
void WriteCompressed(const std::string& path, const std::string& content)
{
    BGZF* out = bgzf_open(path.c_str(), "w");
    if (out == nullptr || bgzf_write(out, content.data(), content.size()) < 0 || bgzf_close(out) != 0) {
        throw std::runtime_error{"cannot write " + path};
    }
}

uint32_t Uint32At(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<unsigned char>(bytes.at(at + i))} << (8 * i);
    return value;
}

// Where the last record of an uncompressed BAM stream without references
// starts: after the magic, the text length, the text and the reference count,
// each record is its 4-byte size and that many bytes.
size_t LastRecordStart(const std::string& stream)
{
    size_t at = 8 + Uint32At(stream, 4) + 4;
    size_t last = at;
    while (at < stream.size()) {
        last = at;
        at += 4 + Uint32At(stream, at);
    }
    return last;
}

}  // namespace

TEST(BamReader, ReadsEveryRecordInFileOrderWithTheFileHeader)
{
    TempDir dir;
    const auto path = dir.File("in.bam");
    WriteWithSamtools(ThreeRecordSam(), path);

    BamReader reader{path};
    EXPECT_EQ(reader.Filename(), path);
    EXPECT_EQ(reader.VirtualTell(), reader.File().FirstAlignmentOffset());

    BamRecord first;
    BamRecord second;
    ASSERT_TRUE(reader.GetNext(first));
    ASSERT_TRUE(reader.GetNext(second));
    EXPECT_EQ(first.FullName(), "movie/7/0_4");
    EXPECT_EQ(first.HoleNumber(), 7);
    EXPECT_EQ(second.QueryStart(), 10);
    EXPECT_EQ(second.Impl().Sequence(), "GGA");
    EXPECT_EQ(first.ReadGroupBaseId(), "0a1b2c3d");

    // Records share the reader's header instead of holding copies.
    BamHeader shared = reader.Header();
    shared.AddReadGroup(ReadGroupInfo{}.Id("added"));
    EXPECT_EQ(first.Header().ReadGroupIds(), reader.Header().ReadGroupIds());
    EXPECT_EQ(second.Header().ReadGroupIds().size(), 2u);

    EXPECT_EQ(NamesOf(reader), std::vector<std::string>{"movie/9/0_2"});
    BamRecord record;
    EXPECT_FALSE(reader.GetNext(record));
    EXPECT_FALSE(reader.GetNext(record));
}

// A read loop reuses one record; what was derived from the previous
// record's pulse calls must not carry over to the next one.
TEST(BamReader, ReusedRecordGetsNoPulseMapOfTheRecordBefore)
{
    TempDir dir;
    const auto path = dir.File("pulses.bam");
    WriteWithSamtools("@HD\tVN:1.6\tSO:unknown\n"
                      "movie/7/0_2\t4\t*\t0\t255\t*\t*\t0\t0\tAG\t*\tpc:Z:AcGt\tpa:B:S,10,20,30,40\n"
                      "movie/8/0_2\t4\t*\t0\t255\t*\t*\t0\t0\tCT\t*\tpc:Z:aCgT\tpa:B:S,10,20,30,40\n",
                      path);
    BamReader reader{path};
    BamRecord record;
    std::vector<std::vector<float>> means;
    while (reader.GetNext(record))
        means.push_back(record.Pkmean(Orientation::NATIVE, false, false, PulseBehavior::BASECALLS_ONLY));
    EXPECT_EQ(means, (std::vector<std::vector<float>>{{1.0F, 3.0F}, {2.0F, 4.0F}}));
}

TEST(BamReader, HeaderOnlyFileHasNoRecords)
{
    TempDir dir;
    const auto path = dir.File("empty.bam");
    WriteWithSamtools("@HD\tVN:1.6\n", path);
    BamReader reader{BamFile{path}};
    BamRecord record;
    EXPECT_FALSE(reader.GetNext(record));
    EXPECT_FALSE(reader.GetNext(record));
}

TEST(BamReader, SeekingBackReadsTheSameRecordAgain)
{
    TempDir dir;
    const auto path = dir.File("in.bam");
    WriteWithSamtools(ThreeRecordSam(), path);
    BamReader reader{path};
    BamRecord record;
    ASSERT_TRUE(reader.GetNext(record));
    const int64_t offset = reader.VirtualTell();
    ASSERT_TRUE(reader.GetNext(record));
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record.FullName(), "movie/9/0_2");

    reader.VirtualSeek(offset);
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(record.FullName(), "movie/7/10_13");
    EXPECT_EQ(record.QueryEnd(), 13);
}

// Records spread over many BGZF blocks, so that decompression threads work
// ahead of the reader and a seek lands in a block they already passed.
TEST(BamReader, DecompressionThreadsReadTheSameRecordsAtTheSameOffsets)
{
    TempDir dir;
    const auto path = dir.File("many.bam");
    std::string sam = "@HD\tVN:1.6\tSO:unknown\n@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n";
    for (int hole = 0; hole < 400; ++hole) {
        std::string bases(1000 + hole, 'A');
        for (size_t i = 0; i < bases.size(); ++i) bases[i] = "ACGT"[(i * 7 + static_cast<size_t>(hole)) % 4];
        sam += "movie/" + std::to_string(hole) + "/0_" + std::to_string(bases.size()) + "\t4\t*\t0\t255\t*\t*\t0\t0\t" +
               bases + "\t*\tRG:Z:0a1b2c3d\tzm:i:" + std::to_string(hole) + "\n";
    }
    WriteWithSamtools(sam, path);

    const auto walk = [&path](const size_t threads) {
        BamReader reader{path, threads};
        std::vector<std::pair<int64_t, std::string>> seen;
        BamRecord record;
        for (int64_t offset = reader.VirtualTell(); reader.GetNext(record); offset = reader.VirtualTell())
            seen.emplace_back(offset, record.FullName());
        return seen;
    };
    const auto plain = walk(0);
    ASSERT_EQ(plain.size(), 400U);
    ASSERT_GT(plain.back().first >> 16, 0) << "the fixture needs more than one block";
    for (const size_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(walk(threads), plain);

        BamReader reader{path, threads};
        BamRecord record;
        for (const size_t i : {350, 20, 399}) {
            reader.VirtualSeek(plain[i].first);
            ASSERT_TRUE(reader.GetNext(record));
            EXPECT_EQ(record.FullName(), plain[i].second);
        }
    }
}

// A refused seek leaves the stream in error, and htslib frees a stream only
// when its close succeeds: the reader must still free it (LeakSanitizer
// watches the reader's destructor here) and stay usable meanwhile.
TEST(BamReader, RefusedSeekLeavesTheReaderUsableAndItsStreamFreed)
{
    TempDir dir;
    const auto path = dir.File("in.bam");
    WriteWithSamtools(ThreeRecordSam(), path);
    const int64_t nowhere = -(int64_t{1} << 20);
    for (const size_t threads : {0, 2}) {
        SCOPED_TRACE(threads);
        BamReader reader{path, threads};
        EXPECT_THROW(reader.VirtualSeek(nowhere), std::runtime_error);
        reader.VirtualSeek(reader.File().FirstAlignmentOffset());
        EXPECT_EQ(NamesOf(reader), (std::vector<std::string>{"movie/7/0_4", "movie/7/10_13", "movie/9/0_2"}));
    }
    BGZF* stream = bgzf_open(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(bgzf_seek(stream, nowhere, SEEK_SET), 0);
    EXPECT_TRUE(CloseBgzfReader(stream));
}

TEST(BamReader, DamagedRecordsNameTheReasonAndTheFile)
{
    TempDir dir;
    const auto good = dir.File("good.bam");
    WriteWithSamtools(ThreeRecordSam(), good);
    const std::string stream = Decompressed(good);
    const size_t lastRecordTail = stream.size() - LastRecordStart(stream);

    struct Case
    {
        const char* name;
        size_t keep;  // bytes kept of the last record
        std::string reason;
    };
    const Case cases[] = {
        {"cut in the block size", 2, "probably truncated"},
        {"cut in the core fields", 4 + 10, "could not read BAM record's' core data"},
        {"cut in the variable-length data", 4 + 32 + 5, "could not read BAM record's' variable-length data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.File("cut.bam");
        WriteCompressed(path, stream.substr(0, stream.size() - lastRecordTail + c.keep));
        for (const auto& [threads, readAhead] : {std::pair{size_t{0}, ReadAhead::Short},
                                                 std::pair{size_t{2}, ReadAhead::Short},
                                                 std::pair{size_t{2}, ReadAhead::Long}}) {
            BamReader reader{path, threads, readAhead};
            BamRecord record;
            ASSERT_TRUE(reader.GetNext(record));
            ASSERT_TRUE(reader.GetNext(record));
            try {
                reader.GetNext(record);
                ADD_FAILURE() << "no error with " << threads << " threads, read-ahead "
                              << (readAhead == ReadAhead::Long ? "long" : "short");
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string{e.what()}, "corrupted BAM file: " + c.reason + " (" + path + ")");
            }
        }
    }
}

// The threads that read ahead meet damage long before the caller does. A
// seek after that (to start again, or to where an index points) must still
// answer, and the damage must still reach the caller as an error, however the
// threads are timed: a reader that waits forever loses the run's message.
TEST(BamReader, SeekAfterTheThreadsMetDamageStillAnswers)
{
    TempDir dir;
    const auto whole = dir.File("whole.bam");
    std::string sam = "@HD\tVN:1.6\tSO:unknown\n@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n";
    for (int hole = 0; hole < 200; ++hole) {
        std::string bases(2000, 'A');
        for (size_t i = 0; i < bases.size(); ++i) bases[i] = "ACGT"[(i * i + static_cast<size_t>(hole)) % 4];
        sam += "movie/" + std::to_string(hole) + "/0_2000\t4\t*\t0\t255\t*\t*\t0\t0\t" + bases +
               "\t*\tRG:Z:0a1b2c3d\tzm:i:" + std::to_string(hole) + "\n";
    }
    WriteWithSamtools(sam, whole);
    // The last data block cut short, the end-of-file block kept: the file
    // passes the checks made at opening and fails only while read.
    std::string bytes = ReadFile(whole);
    const std::string eof = bytes.substr(bytes.size() - 28);
    bytes.resize(bytes.size() - 28 - 3000);
    const auto path = dir.File("cut.bam");
    WriteFile(path, bytes + eof);

    auto rounds = std::async(std::launch::async, [&path] {
        for (int round = 0; round < 20; ++round) {
            BamReader reader{path, 2, round % 2 == 0 ? ReadAhead::Short : ReadAhead::Long};
            const int64_t first = reader.VirtualTell();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            reader.VirtualSeek(first);
            BamRecord record;
            size_t read = 0;
            try {
                while (reader.GetNext(record)) ++read;
                ADD_FAILURE() << "no error after " << read << " records";
            } catch (const std::runtime_error& e) {
                EXPECT_THAT(e.what(), testing::HasSubstr(path));
            }
        }
    });
    if (rounds.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // The waiting thread cannot be stopped; the test must not wait with it.
        std::fputs("a reader of a damaged file waits forever\n", stderr);
        std::_Exit(1);
    }
    rounds.get();
}

TEST(BamReader, OpeningFailures)
{
    TempDir dir;
    const auto missing = dir.File("missing.bam");
    EXPECT_THROW(BamReader{missing}, std::runtime_error);

    // Verified, then gone before the reader opens it again.
    const auto path = dir.File("in.bam");
    WriteWithSamtools(ThreeRecordSam(), path);
    BamFile file{path};
    std::remove(path.c_str());
    try {
        BamReader reader{std::move(file)};
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not open BAM file for reading");
    }
}

namespace {

void Check(bool condition, const std::string& what)
{
    if (!condition) throw std::runtime_error{"cannot " + what};
}

// A healthy file of holes 1, 2 and 3, hole 2 with `bases` bases: the large
// record between two small ones, so that it is neither first nor last.
void WriteWithLargeRecord(const std::string& path, size_t bases)
{
    const std::string text =
        "@HD\tVN:1.6\tSO:unknown\n@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n";
    samFile* out = sam_open(path.c_str(), "wb");
    sam_hdr_t* header = sam_hdr_parse(text.size(), text.c_str());
    Check(out != nullptr && header != nullptr && sam_hdr_write(out, header) == 0, "write " + path);
    bam1_t* b = bam_init1();
    for (const int32_t hole : {1, 2, 3}) {
        const size_t length = hole == 2 ? bases : 4;
        const std::string name = "movie/" + std::to_string(hole) + "/0_" + std::to_string(length);
        const std::string sequence(length, 'A');
        const int32_t values[3] = {hole, 0, static_cast<int32_t>(length)};
        Check(bam_set1(b, name.size(), name.c_str(), 4, -1, -1, 255, 0, nullptr, -1, -1, 0, length,
                       sequence.c_str(), nullptr, 64) >= 0 &&
                  bam_aux_append(b, "RG", 'Z', 9, reinterpret_cast<const uint8_t*>("0a1b2c3d")) == 0 &&
                  bam_aux_append(b, "zm", 'i', 4, reinterpret_cast<const uint8_t*>(&values[0])) == 0 &&
                  bam_aux_append(b, "qs", 'i', 4, reinterpret_cast<const uint8_t*>(&values[1])) == 0 &&
                  bam_aux_append(b, "qe", 'i', 4, reinterpret_cast<const uint8_t*>(&values[2])) == 0 &&
                  sam_write1(out, header, b) >= 0,
              "write " + path);
    }
    bam_destroy1(b);
    sam_hdr_destroy(header);
    Check(sam_close(out) == 0, "write " + path);
}

// The bytes of address space the process holds now.
size_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
    }
    return 0;
}

// Runs `read` under an address-space limit 16 MB above what the process
// holds, and reports its error; ends the child with 0 when there was one.
[[noreturn]] void UnderAddressSpaceLimit(const std::function<void()>& read)
{
    const size_t inUse = AddressSpaceInUse();
    if (inUse == 0) _exit(2);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = inUse + (size_t{16} << 20);
    setrlimit(RLIMIT_AS, &limit);
    try {
        read();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        _exit(0);
    }
    _exit(1);
}

// Runs a step in a child process that must end with 0 (an exception ends it
// otherwise), so that its large buffers never become free memory in this
// process, where a later limited child could find room that it should lack.
void InChild(const std::function<void()>& step)
{
    EXPECT_EXIT(
        {
            step();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// A record or header too large for the memory left is not a damaged file:
// the reader says that memory ran out, and in which file, whichever reader
// meets it.
TEST(BamReaderDeathTest, NoMemoryForARecordIsNotDamage)
{
    if (addressSanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
    }
    TempDir dir;
    // Each needs an allocation of 64 MB or more, which the C library can
    // only take as new address space: about 36 MB of record data, which
    // htslib rounds up to 64 MB, and a header of 80 MB of comments.
    const auto path = dir.File("large.bam");
    const auto largeHeader = dir.File("header.bam");
    constexpr size_t bases = 24000000;
    InChild([&] {
        WriteWithLargeRecord(path, bases);
        ZviFile::CreateFrom(BamFile{path}, ZviBuilder::DefaultCompression, 1);
        // Without the limit the file reads whole.
        BamReader reader{path};
        BamRecord record;
        std::vector<size_t> lengths;
        while (reader.GetNext(record)) lengths.push_back(record.Impl().SequenceLength());
        Check(lengths == std::vector<size_t>{4, bases, 4}, "read " + path + " back");

        // Magic, text length, text, no references.
        std::string text = "@HD\tVN:1.6\tSO:unknown\n";
        const std::string comment = "@CO\t" + std::string(1000, 'c') + "\n";
        while (text.size() < (size_t{80} << 20)) text += comment;
        const auto length = static_cast<uint32_t>(text.size());
        std::string stream = "BAM\1";
        for (int i = 0; i < 4; ++i) stream += static_cast<char>((length >> (8 * i)) & 0xFF);
        stream += text + std::string(4, '\0');
        WriteCompressed(largeHeader, stream);
        Check(BamFile{largeHeader}.Header().Comments().size() == text.size() / comment.size(),
              "read " + largeHeader + " back");
    });

    struct Case
    {
        std::string name;
        std::function<void()> read;
        std::string message;
    };
    const std::string recordMessage =
        "out of memory reading a record of BAM file '" + path + "': Cannot allocate memory";
    const std::vector<Case> cases = {
        {"records in file order",
         [&] {
             BamReader reader{path};
             BamRecord record;
             while (reader.GetNext(record)) {
             }
         },
         recordMessage},
        {"a record through the read index",
         [&] {
             ZviIndexedBamReader reader{ZviFilter{ZviZmwFilter{2, Compare::EQUAL}}, path};
             BamRecord record;
             reader.GetNext(record);
         },
         recordMessage},
        {"the header", [&] { BamFile{largeHeader}; },
         "out of memory reading the header of BAM file '" + largeHeader + "': Cannot allocate memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(UnderAddressSpaceLimit(c.read), ::testing::ExitedWithCode(0), c.message);
    }
}
