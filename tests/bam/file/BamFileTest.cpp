#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include <filesystem>
#include <stdexcept>

#include "bam/file/BamFile.h"
#include "tests/support/RunCommand.h"
#include "tests/support/SamtoolsFixture.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::Test;

namespace {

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
    const auto bgzip = RunCommand("/usr/bin/bgzip", {"-c"}, {}, std::string("BAM\x01\x64\0\0\0", 8));
    ASSERT_EQ(bgzip.exitStatus, 0) << bgzip.err;
    WriteFile(badHeader, bgzip.out);

    const std::pair<std::string, std::string> cases[] = {
        {missing, "could not open BAM file: '" + missing + "'"},
        {dir.Path().string(), "could not open BAM file: '" + dir.Path().string() + "'"},
        {sam, "expected BAM, unknown format in: '" + sam + "'"},
        {bgzfSam, "expected BAM, unknown format in: '" + bgzfSam + "'"},
        {cram, "expected BAM, unknown format in: '" + cram + "'"},
        {xml, "expected BAM, unknown format in: '" + xml + "'"},
        {empty, "expected BAM, unknown format in: '" + empty + "'"},
        {cut, cut + " : is missing EOF block\n"},
        {badHeader, "invalid BAM header"},
    };
    for (const auto& [path, message] : cases) {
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

    std::filesystem::remove(path);
    EXPECT_THROW(BamFile{original}, std::runtime_error);
    EXPECT_THROW(target = copy, std::runtime_error);
    EXPECT_EQ(target.Filename(), path);  // a failed assignment leaves the target as it was
    EXPECT_EQ(target.FirstAlignmentOffset(), original.FirstAlignmentOffset());

    BamFile moved(std::move(original));
    EXPECT_EQ(moved.Filename(), path);
    EXPECT_EQ(HtslibVerbosity, -1);
}

}  // namespace
