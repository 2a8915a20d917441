/*
 * Opens BAM files that samtools writes into temporary directories and checks what BamFile reports
 * about them: header data, the first record's offset, the end-of-file block and the index files
 * beside them. Damaged or foreign inputs must give exact messages and leave stderr silent. Several
 * tests change, remove or re-date a file after opening it, to tell answers that come from the disk
 * from those held in the object. Cases that replace stdin or fail inside htslib run in child
 * processes as death tests.
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "bam/file/BamFile.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/SamtoolsFixture.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::Test;

namespace {

// Within this unnamed namespace this hides the ErrorOf in Zelvor::Test that takes a callable,
// because lookup stops at the nearer name. Tests that pass a lambda therefore have to qualify it.
std::string ErrorOf(const std::string& filename)
{
    try {
        BamFile file(filename);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(opened)";
}

// The name of the record found at a virtual offset, read with htslib alone.
std::string RecordNameAt(const std::string& filename, std::int64_t offset)
{
    BGZF* bgzf = bgzf_open(filename.c_str(), "r");
    if (bgzf == nullptr) return "(cannot open)";
    bam1_t* record = bam_init1();
    std::string name = "(no record)";
    // bgzf_seek expects a virtual offset, and bam_read1 returns a negative number both at the end
    // of the data and on error, so either leaves the placeholder. The name is copied before
    // bam_destroy1 frees the memory it points into.
    if (bgzf_seek(bgzf, offset, SEEK_SET) == 0 && bam_read1(bgzf, record) >= 0) name = bam_get_qname(record);
    bam_destroy1(record);
    bgzf_close(bgzf);
    return name;
}

TEST(BamFile, OpensAVerifiedFileAndFindsItsFirstRecord)
{
    TempDir dir;
    const std::string path = dir.File("in.bam");
    WriteWithSamtools(MinimalSamText(), path);

    const BamFile file(path);
    EXPECT_EQ(file.Filename(), path);
    EXPECT_EQ(file.Header().Version(), "1.6");
    EXPECT_EQ(file.Header().ReadGroupIds(), std::vector<std::string>{"rg1"});
    EXPECT_GT(file.FirstAlignmentOffset(), 0);
    EXPECT_EQ(RecordNameAt(path, file.FirstAlignmentOffset()), "m/1/0_4");

    // A header-only file still has a first-record position: the end of its data.
    const std::string empty = dir.File("empty.bam");
    WriteWithSamtools("@HD\tVN:1.6\n", empty);
    EXPECT_EQ(RecordNameAt(empty, BamFile(empty).FirstAlignmentOffset()), "(no record)");
}

TEST(BamFile, RefusesWhatIsNotAnIntactBamFile)
{
    TempDir dir;
    const std::string good = dir.File("good.bam");
    WriteWithSamtools(MinimalSamText(), good);

    const std::string sam = dir.File("in.sam");
    WriteFile(sam, MinimalSamText());
    const std::string cram = dir.File("in.cram");
    WriteWithSamtools(MinimalSamText(), cram, "cram");
    // Compression alone does not make a BAM file; the content here is still SAM text.
    const std::string bgzfSam = dir.File("in.sam.gz");
    WriteWithSamtools(MinimalSamText(), bgzfSam, "sam,level=6");
    const std::string xml = dir.File("in.subreadset.xml");
    WriteFile(xml, "<?xml version=\"1.0\"?>\n<SubreadSet/>\n");
    const std::string empty = dir.File("empty");
    WriteFile(empty, "");
    // Cut short: the 28-byte end-of-file block is gone.
    const std::string cut = dir.File("cut.bam");
    const std::string bytes = ReadFile(good);
    WriteFile(cut, bytes.substr(0, bytes.size() - 28));
    const std::string missing = dir.File("missing.bam");
    // BAM magic and a header length of 100, then nothing: intact BGZF, unreadable header.
    const std::string badHeader = dir.File("bad-header.bam");
    // The explicit length keeps the three zero bytes, the first of which would end a C string.
    // Bytes 64 00 00 00 are 100 as a little-endian number. bgzip appends its own end-of-file
    // block, so the header is what fails.
    const auto bgzip = RunCommand("/usr/bin/bgzip", {"-c"}, {}, std::string("BAM\x01\x64\0\0\0", 8));
    ASSERT_EQ(bgzip.exitStatus, 0) << bgzip.err;
    WriteFile(badHeader, bgzip.out);

    const std::pair<std::string, std::string> cases[] = {
        {missing, "could not open BAM file: '" + missing + "': No such file or directory"},
        {dir.Path().string(), "could not open BAM file: '" + dir.Path().string() + "': Is a directory"},
        {sam, "expected BAM, unknown format in: '" + sam + "'"},
        {bgzfSam, "expected BAM, unknown format in: '" + bgzfSam + "'"},
        {cram, "expected BAM, unknown format in: '" + cram + "'"},
        {xml, "expected BAM, unknown format in: '" + xml + "'"},
        {empty, "expected BAM, unknown format in: '" + empty + "'"},
        {cut, cut + " : is missing EOF block\n"},
        {badHeader, "invalid BAM header"},
    };
    for (const auto& [path, message] : cases) {
        // Only one capture of stderr can be active at a time, so each round collects its own
        // before the next begins.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ErrorOf(path), message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "htslib spoke while opening " << path;
    }
}

TEST(BamFile, CopyingOpensAgainAndMovingTakesOver)
{
    TempDir dir;
    const std::string path = dir.File("in.bam");
    WriteWithSamtools(MinimalSamText(), path);

    BamFile original(path);
    const BamFile copy(original);
    BamFile target(original);
    EXPECT_EQ(copy.FirstAlignmentOffset(), original.FirstAlignmentOffset());

    // From here on, anything that opens the path again fails, which is how copying is told from
    // moving.
    std::filesystem::remove(path);
    EXPECT_THROW(BamFile{original}, std::runtime_error);
    EXPECT_THROW(target = copy, std::runtime_error);
    EXPECT_EQ(target.Filename(), path);  // a failed assignment leaves the target as it was
    EXPECT_EQ(target.FirstAlignmentOffset(), original.FirstAlignmentOffset());

    // Moving needs no file on disk: a constructor that reopened the path would throw here.
    BamFile moved(std::move(original));
    EXPECT_EQ(moved.Filename(), path);
    EXPECT_EQ(HtslibVerbosity, -1);
}

// The hd argument must end in a newline, since the @SQ lines are joined straight on. The second
// length is 2^32, one more than 32 bits can hold, and has two leading spaces that the length query
// must cope with. The reads are in coordinate order, one for each reference.
std::string SamWithReferences(const std::string& hd)
{
    return hd +
           "@SQ\tSN:chr1\tLN:1000\n"
           "@SQ\tSN:chr2\tLN:  4294967296\n"
           "@RG\tID:rg1\tPL:UNKNOWN\n"
           "r1\t0\tchr1\t10\t60\t4M\t*\t0\t0\tACGT\t!!!!\tRG:Z:rg1\n"
           "r2\t0\tchr2\t5\t60\t3M\t*\t0\t0\tGGA\t###\tRG:Z:rg1\n";
}

void SetModified(const std::string& path, std::chrono::seconds age)
{
    // A larger age means an earlier time: 3600 puts the file one hour back.
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(path, now - age);
}

TEST(BamFile, HeaderQueries)
{
    TempDir dir;
    const std::string plain = dir.File("plain.bam");
    WriteWithSamtools(MinimalSamText(), plain);
    const std::string ours = dir.File("ours.bam");
    WriteWithSamtools(SamWithReferences("@HD\tVN:1.6\tSO:coordinate\tzv:3.0.7\n"), ours);

    const BamFile noReferences(plain);
    EXPECT_FALSE(noReferences.IsZelvorBAM());
    EXPECT_FALSE(noReferences.HasReference("chr1"));
    EXPECT_THROW(noReferences.ReferenceLength(0), std::out_of_range);
    EXPECT_THROW(noReferences.ReferenceName(0), std::out_of_range);
    EXPECT_EQ(Zelvor::Test::ErrorOf([&] { noReferences.ReferenceId("chr1"); }), "sequence not found");

    const BamFile file(ours);
    EXPECT_TRUE(file.IsZelvorBAM());
    EXPECT_TRUE(file.HasReference("chr2"));
    // Names must match in full; chr is merely the start of both.
    EXPECT_FALSE(file.HasReference("chr"));
    EXPECT_EQ(file.ReferenceId("chr2"), 1);
    EXPECT_EQ(file.ReferenceName(1), "chr2");
    EXPECT_EQ(file.ReferenceLength(0), 1000u);
    EXPECT_EQ(file.ReferenceLength("chr2"), 4294967296u);
    // Ids count from 0, so with two references 2 is the first past the end, and -1 must be
    // refused, not wrapped to a large index.
    EXPECT_THROW(file.ReferenceLength(2), std::out_of_range);
    EXPECT_THROW(file.ReferenceLength(-1), std::out_of_range);
}

TEST(BamFile, EndOfFileBlockIsLookedForOnDisk)
{
    TempDir dir;
    const std::string path = dir.File("in.bam");
    WriteWithSamtools(MinimalSamText(), path);
    const BamFile file(path);
    EXPECT_TRUE(file.HasEOF());

    // The object stays the same while its file changes, so HasEOF has to look at the path anew and
    // cannot repeat what was found on opening.
    const std::string bytes = ReadFile(path);
    WriteFile(path, bytes.substr(0, bytes.size() - 28));
    EXPECT_FALSE(file.HasEOF());
    std::filesystem::remove(path);
    // A file that has gone is an error and not a plain false.
    EXPECT_EQ(Zelvor::Test::ErrorOf([&] { file.HasEOF(); }),
              "could not open BAM file: '" + path + "': No such file or directory");
}

// Runs in a death test's child process, so the test program keeps its own stdin. Exit code 3 marks
// a failed redirect, 1 a block reported as present and 0 the expected false. The redirected file
// does end in such a block, yet through "-" the answer must be false.
void OpenStandardInputAndReport(const std::string& path)
{
    if (std::freopen(path.c_str(), "rb", stdin) == nullptr) std::exit(3);
    const BamFile file("-");
    std::exit(file.HasEOF() ? 1 : 0);
}

TEST(BamFileDeathTest, StandardInputHasNoEndOfFileBlockToCheck)
{
    TempDir dir;
    const std::string path = dir.File("in.bam");
    WriteWithSamtools(MinimalSamText(), path);
    EXPECT_EXIT(OpenStandardInputAndReport(path), testing::ExitedWithCode(0), "");
}

TEST(BamFile, IndexNamesAndAges)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("a"));
    const std::string path = dir.File("a/b.bam");
    WriteWithSamtools(SamWithReferences("@HD\tVN:1.6\tSO:coordinate\n"), path);
    const BamFile file(path);
    EXPECT_EQ(file.ZelvorIndexFilename(), path + ".zvi");
    EXPECT_EQ(file.StandardIndexFilename(), path + ".bai");

    EXPECT_FALSE(file.StandardIndexExists());
    // Without an index there is no age to compare, so the question throws instead of answering
    // false.
    EXPECT_EQ(Zelvor::Test::ErrorOf([&] { file.StandardIndexIsNewer(); }), "could not get file timestamp");
    EXPECT_EQ(Zelvor::Test::ErrorOf([&] { file.ZelvorIndexIsNewer(); }), "could not get file timestamp");

    file.EnsureStandardIndexExists();
    ASSERT_TRUE(file.StandardIndexExists());
    // The BAM file is stamped first; if the clock moves on between the two calls, the index comes
    // out younger and the check still holds.
    SetModified(path, std::chrono::seconds{0});
    SetModified(file.StandardIndexFilename(), std::chrono::seconds{0});
    EXPECT_TRUE(file.StandardIndexIsNewer());  // the same second counts as newer

    // An index older than its BAM file is rebuilt.
    SetModified(file.StandardIndexFilename(), std::chrono::seconds{3600});
    EXPECT_FALSE(file.StandardIndexIsNewer());
    file.EnsureStandardIndexExists();
    EXPECT_TRUE(file.StandardIndexIsNewer());
    const auto samtools = RunCommand(SAMTOOLS_EXECUTABLE, {"idxstats", path});
    EXPECT_EQ(samtools.exitStatus, 0) << samtools.err;
    // The columns are name, length, mapped reads and unmapped reads; r1 is the single read on
    // chr1. Other lines follow, so only the start is matched.
    EXPECT_THAT(samtools.out, testing::StartsWith("chr1\t1000\t1\t0\n"));
}

// In a child process that ends with _exit: htslib does not free the header
// it read when building the index fails.
[[noreturn]] void BuildStandardIndexAndReport(const std::string& path)
{
    std::fprintf(stderr, "%s\n", Zelvor::Test::ErrorOf([&] { BamFile(path).CreateStandardIndex(); }).c_str());
    // _exit does not flush stdio buffers, so the message is pushed out here for the parent to
    // match.
    std::fflush(stderr);
    _exit(0);
}

TEST(BamFileDeathTest, StandardIndexOfAnUnsortedFileFails)
{
    TempDir dir;
    const std::string path = dir.File("unsorted.bam");
    std::string sam = SamWithReferences("@HD\tVN:1.6\n");
    // r3 returns to chr1 after r2 on chr2, which breaks the coordinate order a BAI index needs.
    sam += "r3\t0\tchr1\t20\t60\t4M\t*\t0\t0\tACGT\t!!!!\tRG:Z:rg1\n";
    WriteWithSamtools(sam, path);
    // The child exits with 0 even if the index gets built, so the pattern on stderr is what
    // decides the test.
    EXPECT_EXIT(BuildStandardIndexAndReport(path), testing::ExitedWithCode(0),
                "^could not build BAI index\n$");
}

}  // namespace
