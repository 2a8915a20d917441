/*
 * Writes BAM files from small SAM texts and hand-built records, then judges them from outside: by
 * samtools, by reading them back, and by which file names exist. The common path is a SAM text
 * turned into BAM by samtools, copied through reader and writer, and printed as text again.
 * Another group of tests follows the life of an output, written under a ".tmp" name, finished and
 * then moved to its final name, also when an exception or a full disk interrupts it. Tests that
 * lower process limits or redirect standard output do so in child processes, which report through
 * exit codes and stderr.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
#include "bam/file/BamWriter.h"
#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"
#include "bam/record/BamRecordImpl.h"
#include "bam/record/Tag.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/SamtoolsFixture.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::Test;
using ::testing::HasSubstr;

namespace {

// One @SQ line means that 0 is the one valid reference id. The bin test relies on id 0 being
// accepted, and the refusal test on id 1 being past the end.
const char* const SamHeader =
    "@HD\tVN:1.6\tSO:unknown\tzv:3.0.7\n"
    "@SQ\tSN:chr1\tLN:5000\n"
    "@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n"
    "@PG\tID:prog\tPN:prog\tVN:1.0\n";

// Records with the kinds of data a sequencing BAM carries: unmapped and
// mapped reads, missing qualities, integer, float, string and array tags.
std::string SamRecords()
{
    // Compared character for character with what samtools prints, so the tag order and the
    // spelling of numbers must be samtools' own. The mapped record is consistent: 2=1X1I2= covers
    // 2+1+1+2 = 6 query bases, the length of AACGTT.
    return "movie/7/"
           "0_4\t4\t*\t0\t255\t*\t*\t0\t0\tACGT\t!!!!\tRG:Z:0a1b2c3d\tzm:i:7\tqs:i:0\tqe:i:4\trq:f:0.8\t"
           "ip:B:S,1,2,3,400\n"
           "movie/7/10_13\t4\t*\t0\t255\t*\t*\t0\t0\tGGA\t*\tRG:Z:0a1b2c3d\tzm:i:7\tqs:i:10\tqe:i:13\t"
           "sn:B:f,1.5,2.5,3.5,4.5\tpc:Z:GgGA\n"
           "movie/9/0_6\t16\tchr1\t101\t60\t2=1X1I2=\t*\t0\t0\tAACGTT\tABCDEF\tRG:Z:0a1b2c3d\tzm:i:9\t"
           "qs:i:0\tqe:i:6\tcx:i:3\n";
}

std::string SamtoolsView(const std::string& path, const std::vector<std::string>& extra = {})
{
    // Without --no-PG samtools adds a @PG line for its own run to the header it prints, and the
    // header comparison would fail.
    std::vector<std::string> args{"view", "--no-PG"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    const auto result = RunCommand(SAMTOOLS_EXECUTABLE, args);
    // A failed run is recorded without stopping the caller, which then compares whatever output
    // there was.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
}

// Unaligned files have no @SQ lines, which quickcheck accepts only with -u.
bool QuickCheckPasses(const std::string& path)
{
    return RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", "-u", path}).exitStatus == 0;
}

// Copies every record of one BAM file through our reader and writer.
void Copy(const std::string& from, const std::string& to, const BamWriter::Config& config)
{
    BamReader reader{from};
    // The records keep their numeric reference ids, so the output needs the header those ids were
    // made for.
    BamWriter writer{to, reader.Header(), config};
    BamRecord record;
    while (reader.GetNext(record)) writer.Write(record);
    // Closed by hand so that a failure to finish the file reaches the test as an exception.
    writer.Close();
}

// Builds the smallest record the tests need; those that want a mapped one start from it and
// overwrite flag, tid and pos.
BamRecordImpl UnmappedRecord(const std::string& name, const std::string& bases)
{
    BamRecordImpl impl;
    impl.Name(name);
    // One quality character for each base, because SEQ and QUAL must have the same length.
    impl.SetSequenceAndQualities(bases, std::string(bases.size(), '5'));
    // Flag 4 is the unmapped bit, and -1 in the id and position fields means that there is none,
    // for the record and for its mate.
    impl.RawRecord()->core.flag = 4;
    impl.RawRecord()->core.tid = -1;
    impl.RawRecord()->core.pos = -1;
    impl.RawRecord()->core.mtid = -1;
    impl.RawRecord()->core.mpos = -1;
    return impl;
}

}  // namespace

TEST(BamWriter, CopiedFileReadsBackIdentically)
{
    TempDir dir;
    const auto input = dir.File("in.bam");
    WriteWithSamtools(std::string{SamHeader} + SamRecords(), input);

    struct Case
    {
        const char* name;
        BamWriter::Config config;
    };
    // The first number is the compression level and the second the thread count. Bin calculation
    // can differ between the cases although the expected text is the same, because SAM text has no
    // bin column.
    const Case cases[] = {
        {"level 1, one thread", {1, 1, BamWriter::BinCalculation_OFF, true}},
        {"default level, eight threads",
         {BamWriter::DefaultCompression, 8, BamWriter::BinCalculation_ON, true}},
        {"no compression, hardware threads", {0, 0, BamWriter::BinCalculation_ON, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = dir.File("out.bam");
        Copy(input, output, c.config);
        EXPECT_TRUE(QuickCheckPasses(output));
        // The header goes through the header model, which writes its own normal form.
        EXPECT_EQ(SamtoolsView(output, {"-H"}), BamFile{input}.Header().ToSam());
        EXPECT_EQ(SamtoolsView(output), SamRecords());
        EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));
        // Removed so that the next case cannot pass on the file this one left.
        std::filesystem::remove(output);
    }
}

// A record takes about 350 bytes uncompressed (100 of packed bases, 200 of qualities, the rest
// core fields, name and tag), so 3000 of them make about 1 MB. A BGZF block holds at most 64 KB,
// which gives the four threads some 16 blocks that could come out in the wrong order.
TEST(BamWriter, ManyBlocksWithThreadsKeepEveryRecordInOrder)
{
    TempDir dir;
    std::string sam = "@HD\tVN:1.6\n@RG\tID:0a1b2c3d\tPL:UNKNOWN\n";
    // A fixed seed gives the same bases on every run, and random bases keep the blocks from
    // compressing to almost nothing.
    std::mt19937 rng{1};
    for (int i = 0; i < 3000; ++i) {
        std::string bases;
        for (int j = 0; j < 200; ++j) bases += "ACGT"[rng() % 4];
        sam += "r" + std::to_string(i) + "\t4\t*\t0\t255\t*\t*\t0\t0\t" + bases + "\t*\tRG:Z:0a1b2c3d\n";
    }
    const auto input = dir.File("in.bam");
    WriteWithSamtools(sam, input);
    const auto output = dir.File("out.bam");
    Copy(input, output, {1, 4, BamWriter::BinCalculation_ON, true});
    EXPECT_TRUE(QuickCheckPasses(output));
    EXPECT_EQ(SamtoolsView(output), SamtoolsView(input));
}

TEST(BamWriter, FileAppearsUnderItsNameOnlyWhenFinished)
{
    TempDir dir;
    const auto output = dir.File("out.bam");
    const BamHeader header{SamHeader};

    {
        // Flushed data must still not show under the final name: the move belongs to Close, and
        // the checks on both sides of it pin that moment.
        BamWriter writer{output, header, BamWriter::Config{}};
        writer.Write(UnmappedRecord("a/1/0_2", "AC"));
        writer.TryFlush();
        EXPECT_TRUE(std::filesystem::exists(output + ".tmp"));
        EXPECT_FALSE(std::filesystem::exists(output));
        writer.Close();
        EXPECT_TRUE(std::filesystem::exists(output));
        EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));
        EXPECT_THAT(ErrorOf([&] { writer.Write(UnmappedRecord("b/1/0_2", "AC")); }), HasSubstr("closed"));
        writer.Close();  // a second close does nothing
    }
    EXPECT_TRUE(QuickCheckPasses(output));
    // With the old file gone, the next check can pass only on a file that the destructor finished.
    std::filesystem::remove(output);

    // Destruction without Close finishes the file too.
    {
        BamWriter writer{output, header, BamWriter::Config{}};
        writer.Write(UnmappedRecord("a/1/0_2", "AC"));
    }
    EXPECT_TRUE(QuickCheckPasses(output));
    std::filesystem::remove(output);

    // A writer that an exception unwinds cannot know that its file is
    // complete: the data stays under the temporary name.
    const auto interrupted = [&] {
        // The writer is a local of the lambda, so the throw destroys it while the stack unwinds;
        // ErrorOf then hands back the message of the exception.
        BamWriter writer{output, header, BamWriter::Config{}};
        writer.Write(UnmappedRecord("a/1/0_2", "AC"));
        throw std::runtime_error{"labelling failed"};
    };
    EXPECT_EQ(ErrorOf(interrupted), "labelling failed");
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(std::filesystem::exists(output + ".tmp"));

    // Destroyed by the cleanup in a handler: no move either.
    std::filesystem::remove(output + ".tmp");
    // Inside a handler the exception counts as caught, so std::uncaught_exceptions() no longer
    // reports it, unlike in the unwinding case above. The writer must hold back the move here too.
    // The leftover temporary file had to go first, since a writer refuses to start when that name
    // is taken.
    auto owned = std::make_unique<BamWriter>(output, header, BamWriter::Config{});
    owned->Write(UnmappedRecord("a/1/0_2", "AC"));
    try {
        throw std::runtime_error{"labelling failed"};
    } catch (const std::exception&) {
        owned.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(std::filesystem::exists(output + ".tmp"));
}

// Splits what Close does in one go: Finish completes the file under its temporary name, and Commit
// gives it the final one. A caller can thus check the finished file, as quickcheck does here,
// before anyone sees it.
TEST(BamWriter, FinishedFileWaitsForCommitUnderItsTemporaryName)
{
    TempDir dir;
    const auto output = dir.File("out.bam");
    const BamHeader header{SamHeader};
    {
        BamWriter writer{output, header};
        EXPECT_EQ(writer.WorkingFilename(), output + ".tmp");
        writer.Write(UnmappedRecord("a/1/0_2", "AC"));
        // Commit before Finish is an error, and the writer can still be finished and committed
        // afterwards.
        EXPECT_THAT(ErrorOf([&] { writer.Commit(); }), HasSubstr("not finished"));
        writer.Finish();
        EXPECT_TRUE(QuickCheckPasses(output + ".tmp"));
        EXPECT_FALSE(std::filesystem::exists(output));
        writer.Commit();
        EXPECT_TRUE(QuickCheckPasses(output));
        EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));
    }
    std::filesystem::remove(output);

    // Finished but never committed: the data stays where it was written.
    {
        BamWriter writer{output, header};
        writer.Write(UnmappedRecord("a/1/0_2", "AC"));
        writer.Finish();
    }
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(QuickCheckPasses(output + ".tmp"));

    // The uncommitted out.bam.tmp from the block above still exists here. A writer with the
    // default settings would refuse to open, while one without a temporary name has no use for it.
    BamWriter::Config direct;
    direct.useTempFile = false;
    BamWriter writer{output, header, direct};
    EXPECT_EQ(writer.WorkingFilename(), output);
}

// Here the partial data stands under the final name from the start, so leaving it, as is done with
// a temporary file, would make it look complete.
TEST(BamWriter, WithoutTemporaryNameAnInterruptedFileIsRemoved)
{
    TempDir dir;
    const auto output = dir.File("direct.bam");
    BamWriter::Config direct;
    direct.useTempFile = false;
    const auto interrupted = [&] {
        BamWriter writer{output, BamHeader{SamHeader}, direct};
        writer.Write(UnmappedRecord("a/1/0_2", "AC"));
        EXPECT_TRUE(std::filesystem::exists(output));
        throw std::runtime_error{"labelling failed"};
    };
    EXPECT_EQ(ErrorOf(interrupted), "labelling failed");
    EXPECT_FALSE(std::filesystem::exists(output));
}

// The temporary file is made new: whatever stands at its name (a link, a
// file someone left, a pipe) is not the writer's, so the writer refuses to
// start and leaves it, and whatever it leads to, as it was.
TEST(BamWriter, TemporaryFileNeverTakesANameThatIsHeld)
{
    TempDir dir;
    const auto victim = dir.File("victim");
    WriteFile(victim, "keep me");
    struct Case
    {
        std::string what;
        std::function<void(const std::string&)> plant;
    };
    // Each function receives the temporary name the writer is about to use and puts something
    // there first.
    const std::vector<Case> cases = {
        {"a symbolic link to a file", [&](const std::string& at) { std::filesystem::create_symlink(victim, at); }},
        {"a hard link to a file", [&](const std::string& at) { std::filesystem::create_hard_link(victim, at); }},
        {"a link that leads nowhere",
         [&](const std::string& at) { std::filesystem::create_symlink(dir.File("nowhere"), at); }},
        {"a symbolic link to a device",
         [](const std::string& at) { std::filesystem::create_symlink("/dev/null", at); }},
        {"a file someone left", [](const std::string& at) { WriteFile(at, "left behind"); }},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        // A name of its own for each case, because what earlier cases planted stays in the
        // directory.
        const auto output = dir.File("out" + std::to_string(k) + ".bam");
        c.plant(output + ".tmp");
        // Taken after planting, so the planted entry is part of the state that the refused writer
        // has to leave alone.
        const auto before = DirectoryContents(dir.Path());
        // "File exists" is the system's text for EEXIST. An exclusive create reports it for a
        // symbolic link as well, even one whose target is missing, where a plain create would
        // follow the link and make the target.
        EXPECT_EQ(ErrorOf([&] { BamWriter writer(output, BamHeader{SamHeader}); }),
                  "could not open file for writing '" + output + ".tmp': File exists");
        EXPECT_EQ(DirectoryContents(dir.Path()), before);
    }
    EXPECT_EQ(ReadFile(victim), "keep me");
    // symlink_status does not follow links, so this shows that nothing was created at the target
    // of the dangling link.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("nowhere"))));

    // Opening a pipe for writing normally blocks until someone reads from it. A writer that tried
    // would hang this test instead of failing it.
    const auto piped = dir.File("piped.bam");
    ASSERT_EQ(::mkfifo((piped + ".tmp").c_str(), 0600), 0);
    EXPECT_EQ(ErrorOf([&] { BamWriter writer(piped, BamHeader{SamHeader}); }),
              "could not open file for writing '" + piped + ".tmp': File exists");
    EXPECT_TRUE(std::filesystem::is_fifo(piped + ".tmp"));
}

TEST(BamWriter, OpeningFailures)
{
    TempDir dir;
    // The message names the temporary file, since that is the one being opened.
    EXPECT_EQ(ErrorOf([&] { BamWriter writer(dir.File("no/such/dir.bam"), BamHeader{SamHeader}); }),
              "could not open file for writing '" + dir.File("no/such/dir.bam.tmp") + "': No such file or directory");
}

// The failures below run in child processes that end with _exit: htslib does
// not free a file whose final flush failed.
namespace {

// Exit codes tell the outcomes apart: 0 when Close failed and the final name is absent, 1 when it
// failed but that name exists, 2 when it reported no error. The message goes to stderr, where the
// death test matches it. Because _exit runs no destructors, the caller's writer is not destroyed
// after the failure.
[[noreturn]] void CloseAndReport(BamWriter& writer, const std::string& output)
{
    try {
        writer.Close();
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        _exit(std::filesystem::exists(output) ? 1 : 0);
    }
    _exit(2);
}

// Nothing reaches the disk: the failure shows at the latest at close.
[[noreturn]] void WriteWithNoRoomAtAll(const std::string& output)
{
    // Going over the file size limit raises SIGXFSZ, which by default kills the process. Ignored,
    // it lets the write fail with EFBIG, "File too large", instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back for
    // the report.
    const rlim_t usual = limit.rlim_cur;
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &limit);
    // Creating an empty file is still possible under a limit of 0. The constructor and Write stand
    // outside the try block because the little data they produce is expected to stay buffered; an
    // exception from them would fail the death test.
    BamWriter writer(output, BamHeader{SamHeader});
    writer.Write(UnmappedRecord("a/1/0_2", "AC"));
    try {
        writer.Close();
    } catch (const std::runtime_error& e) {
        // The report goes to a file as well.
        limit.rlim_cur = usual;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        _exit(std::filesystem::exists(output) ? 1 : 0);
    }
    _exit(2);
}

// The file size limit makes a record write fail.
[[noreturn]] void WriteUnderFileSizeLimit(const std::string& output)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The hard limit goes down too, so this one cannot be raised again. The short report on stderr
    // fits well below 200000 bytes.
    limit.rlim_cur = limit.rlim_max = 200000;
    setrlimit(RLIMIT_FSIZE, &limit);

    // Level 0 stores the data uncompressed, which makes its size predictable: 1000 bases take
    // about 1500 bytes with their qualities, so 1000 records would need some 1.5 MB, over seven
    // times the limit.
    BamWriter writer{output, BamHeader{SamHeader},
                     BamWriter::Config{0, 1, BamWriter::BinCalculation_ON, true}};
    std::mt19937 rng{2};
    std::string bases(1000, 'A');
    bool writeFailed = false;
    for (int i = 0; i < 1000 && !writeFailed; ++i) {
        for (auto& b : bases) b = "ACGT"[rng() % 4];
        try {
            writer.Write(UnmappedRecord("r/" + std::to_string(i) + "/0_1000", bases));
        } catch (const std::runtime_error& e) {
            // The flag is set by the exact message only, with the record's name, the temporary
            // path and the system's reason. Any other error leaves it false.
            writeFailed = std::string{e.what()} ==
                          "could not write record 'r/" + std::to_string(i) + "/0_1000' to '" + output + ".tmp': File too large";
        }
    }
    // A code that CloseAndReport does not use, so a missing or differently worded write error can
    // be told from a wrong result at close.
    if (!writeFailed) _exit(3);
    // The writer stays open after a failed write, but its file can never be finished.
    CloseAndReport(writer, output);
}

}  // namespace

// The limits and the ignored signal belong to the child processes, so this process can go on to
// inspect the files they left behind.
TEST(BamWriterDeathTest, FileWithAFailedWriteNeverGetsItsFinalName)
{
    TempDir dir;
    const auto output = dir.File("partial.bam");
    EXPECT_EXIT(WriteUnderFileSizeLimit(output), ::testing::ExitedWithCode(0), "an earlier write failed");

    const auto full = dir.File("full.bam");
    EXPECT_EXIT(WriteWithNoRoomAtAll(full), ::testing::ExitedWithCode(0),
                "could not write BAM file '" + full + ".tmp': File too large");
    EXPECT_TRUE(std::filesystem::exists(full + ".tmp"));
}

namespace {

[[noreturn]] void WriteToStandardOutput(const std::string& directory)
{
    // The directory is changed first, so that "captured.bam", and any file wrongly created under
    // the name "-", would land where the test looks.
    if (chdir(directory.c_str()) != 0 || std::freopen("captured.bam", "wb", stdout) == nullptr) _exit(3);
    {
        // The inner scope destroys the writer before _exit, which neither runs destructors nor
        // flushes stdio buffers: the data must have left the process by then.
        BamWriter writer{"-", BamHeader{SamHeader},
                         BamWriter::Config{1, 1, BamWriter::BinCalculation_ON, true}};
        writer.Write(UnmappedRecord("a/1/0_2", "AC"));
        writer.Close();
    }
    _exit(0);
}

}  // namespace

TEST(BamWriterDeathTest, StandardOutputIsWrittenInPlace)
{
    TempDir dir;
    EXPECT_EXIT(WriteToStandardOutput(dir.Path().string()), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(QuickCheckPasses(dir.File("captured.bam")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("-.tmp")));
}

TEST(BamWriter, BinsAreComputedOrKept)
{
    TempDir dir;
    const BamHeader header{SamHeader};

    // 1234 is a bin that the calculation gives for neither record, so a kept value and a computed
    // one cannot be confused.
    BamRecordImpl unmapped = UnmappedRecord("u/1/0_2", "AC");
    unmapped.RawRecord()->core.bin = 1234;
    BamRecordImpl mapped = UnmappedRecord("m/1/0_100", std::string(100, 'A'));
    mapped.RawRecord()->core.flag = 0;
    mapped.RawRecord()->core.tid = 0;
    mapped.RawRecord()->core.pos = 0;
    mapped.CigarData("100=");
    // Set after the CIGAR, so that no earlier step can replace it.
    mapped.RawRecord()->core.bin = 1234;

    // The smallest BAM bins span 16 kb and are numbered from 4681. The mapped record covers
    // positions 0 to 99 and falls in the first of them, 4681 + (0 >> 14) = 4681. Position -1 of
    // the unmapped one gives 4681 + (-1 >> 14) = 4680.
    struct Case
    {
        BamWriter::BinCalculationMode mode;
        uint16_t unmappedBin;
        uint16_t mappedBin;
    };
    // Without our calculation htslib still corrects the bin of a mapped
    // record; that of an unmapped one is written as stored.
    for (const auto& c :
         {Case{BamWriter::BinCalculation_ON, 4680, 4681}, Case{BamWriter::BinCalculation_OFF, 1234, 4681}}) {
        SCOPED_TRACE(c.mode);
        // Both modes use the same name, so the second round also needs the finished file to
        // replace the one from the first.
        const auto output = dir.File("bins.bam");
        {
            BamWriter writer{output, header, BamWriter::Config{1, 1, c.mode, true}};
            // Written as BamRecordImpl: a copy is written, the caller's bin stays.
            writer.Write(unmapped);
            // The repeated write shows that the first one left nothing behind in the record that
            // changes the result.
            writer.Write(unmapped);
            writer.Write(mapped);
            writer.Close();
        }
        EXPECT_EQ(unmapped.RawRecord()->core.bin, 1234);
        EXPECT_EQ(mapped.RawRecord()->core.bin, 1234);

        BamReader reader{output};
        BamRecord record;
        std::vector<uint16_t> bins;
        while (reader.GetNext(record)) bins.push_back(record.Impl().RawRecord()->core.bin);
        EXPECT_EQ(bins, (std::vector<uint16_t>{c.unmappedBin, c.unmappedBin, c.mappedBin}));
    }

    // Written as BamRecord, the computed bin lands in the caller's record.
    BamRecord shared{BamRecordImpl{mapped}};
    {
        BamWriter writer{dir.File("shared.bam"), header,
                         BamWriter::Config{1, 1, BamWriter::BinCalculation_ON, true}};
        writer.Write(shared);
        writer.Close();
    }
    EXPECT_EQ(shared.Impl().RawRecord()->core.bin, 4681);
}

// A record that readers refuse would end the readable file at itself: it is
// refused before any of it is written, and the file stays whole.
TEST(BamWriter, RecordsThatReadersRefuseAreNotWritten)
{
    TempDir dir;
    const BamHeader header{SamHeader};
    // Six bases at position 10 of the one reference. The CIGAR is the part that varies, so "6="
    // gives a valid record that a case can spoil in one other field.
    const auto mapped = [](const std::string& cigar) {
        BamRecordImpl impl = UnmappedRecord("bad/1/0_6", "ACGTAC");
        impl.RawRecord()->core.flag = 0;
        impl.RawRecord()->core.tid = 0;
        impl.RawRecord()->core.pos = 10;
        impl.CigarData(cigar);
        return impl;
    };
    struct Case
    {
        const char* name;
        BamRecordImpl record;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"CIGAR longer than SEQ", mapped("7="),
                     "its CIGAR covers 7 query bases but SEQ holds 6"});
    // Soft-clipped bases are present in SEQ and count as query bases: 2 + 3 = 5.
    cases.push_back({"CIGAR shorter than SEQ", mapped("2S3="),
                     "its CIGAR covers 5 query bases but SEQ holds 6"});
    cases.push_back({"reference id past the header", mapped("6="), "reference id 1 is not in the header"});
    // Edits the case just added, so such a line must directly follow its push_back.
    cases.back().record.RawRecord()->core.tid = 1;
    // -2 and not -1, because -1 is the regular value for a record without a reference.
    cases.push_back({"negative reference id", mapped("6="), "reference id -2 is not in the header"});
    cases.back().record.RawRecord()->core.tid = -2;
    cases.push_back({"mate reference id past the header", mapped("6="),
                     "mate reference id 5 is not in the header"});
    cases.back().record.RawRecord()->core.mtid = 5;

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = dir.File("refused.bam");
        {
            BamWriter writer{output, header, BamWriter::Config{1, 1, BamWriter::BinCalculation_ON, true}};
            writer.Write(UnmappedRecord("good/1/0_2", "AC"));
            // The same record goes through all three forms of Write used in these tests, as
            // BamRecord, as BamRecordImpl and with an offset, so that none of them skips the
            // check.
            const BamRecord record{BamRecordImpl{c.record}};
            EXPECT_THAT(ErrorOf([&] { writer.Write(record); }),
                        HasSubstr(std::string{"could not write record 'bad/1/0_6': "} + c.reason));
            EXPECT_THAT(ErrorOf([&] { writer.Write(c.record); }), HasSubstr("'bad/1/0_6'"));
            int64_t offset = 0;
            EXPECT_THAT(ErrorOf([&] { writer.Write(record, &offset); }), HasSubstr("'bad/1/0_6'"));
            // A refusal differs from a failed disk write: the writer stays usable, takes the next
            // record and closes normally.
            writer.Write(UnmappedRecord("good/2/0_2", "GT"));
            writer.Close();
        }
        EXPECT_TRUE(QuickCheckPasses(output));
        const auto view = SamtoolsView(output);
        EXPECT_THAT(view, HasSubstr("good/2/0_2"));
        EXPECT_THAT(view, ::testing::Not(HasSubstr("bad/")));
        std::filesystem::remove(output);
    }

    // The same shapes that are consistent are written as they are: an unmapped
    // record's CIGAR and a record without SEQ are not checked against SEQ.
    const auto output = dir.File("kept.bam");
    {
        BamWriter writer{output, header};
        BamRecordImpl unmappedWithCigar = mapped("7=");
        unmappedWithCigar.RawRecord()->core.flag = 4;
        writer.Write(unmappedWithCigar);
        BamRecordImpl noSeq = mapped("7=");
        noSeq.SetSequenceAndQualities("", "");
        writer.Write(noSeq);
        // The consistent counterpart of the refused cases: 2 + 4 = 6 query bases for six bases of
        // SEQ.
        writer.Write(mapped("2S4="));
        writer.Close();
    }
    EXPECT_TRUE(QuickCheckPasses(output));
    BamReader reader{output};
    BamRecord record;
    int count = 0;
    while (reader.GetNext(record)) ++count;
    EXPECT_EQ(count, 3);
}

// A virtual offset holds the file position of a compressed block in its upper bits and the
// position inside the uncompressed block in its low 16 bits. Zero low bits therefore mean that the
// record opens its block.
TEST(BamWriter, OffsetFormStartsEachRecordInANewBlock)
{
    TempDir dir;
    const auto output = dir.File("offsets.bam");
    // Sized in advance, since Write receives pointers to the elements.
    std::vector<int64_t> offsets(3);
    {
        // With four threads compressing, the position of a new block depends on the compressed
        // size of those before it, yet the reported offset must be exact.
        BamWriter writer{output, BamHeader{SamHeader},
                         BamWriter::Config{1, 4, BamWriter::BinCalculation_ON, true}};
        for (int i = 0; i < 3; ++i) {
            writer.Write(BamRecord{UnmappedRecord("m/" + std::to_string(i) + "/0_2", "AC")}, &offsets[i]);
        }
        writer.Close();
    }
    EXPECT_TRUE(QuickCheckPasses(output));
    BamReader reader{output};
    // Read from last to first, so that no record is reached merely by reading on from the one
    // before.
    for (int i = 2; i >= 0; --i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(offsets[i] & 0xFFFF, 0);
        reader.VirtualSeek(offsets[i]);
        BamRecord record;
        ASSERT_TRUE(reader.GetNext(record));
        EXPECT_EQ(record.FullName(), "m/" + std::to_string(i) + "/0_2");
    }
    EXPECT_LT(offsets[0], offsets[1]);
}
