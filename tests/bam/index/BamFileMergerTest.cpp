/*
 * Checks BamFileMerger, which joins sorted BAM files into one, using small inputs made for each
 * test. The fixture writes a.bam, b.bam and empty.bam in query name order and c.bam and d.bam in
 * coordinate order; tests merge some of them and read the result back with samtools. Merge either
 * makes the output file itself, with an optional ZVI index and program entry, or writes into a
 * BamWriter that the caller opened. It repeatedly takes the lowest of the inputs' current records,
 * so ties depend on which record became current first.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bam/dataset/DataSet.h"
#include "bam/file/BamFile.h"
#include "bam/file/BamWriter.h"
#include "bam/header/BamHeader.h"
#include "bam/header/ProgramInfo.h"
#include "bam/index/BamFileMerger.h"
#include "bam/index/ZviFile.h"
#include "bam/record/StringUtilities.h"
#include "tests/bam/index/ZviTestFiles.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/SamtoolsFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::BAM;
using namespace Zelvor::Test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Movie m1 has both a subread and a CCS group, so one hole can hold both kinds. The names m1, m10
// and m2 are chosen so that comparing them as text and as numbers gives different orders.
const char* const ReadGroups =
    "@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:m1\tDS:READTYPE=SUBREAD\n"
    "@RG\tID:1b2c3d4e\tPL:UNKNOWN\tPU:m10\tDS:READTYPE=SUBREAD\n"
    "@RG\tID:2c3d4e5f\tPL:UNKNOWN\tPU:m2\tDS:READTYPE=SUBREAD\n"
    "@RG\tID:fedcba98\tPL:UNKNOWN\tPU:m1\tDS:READTYPE=CCS\n";

// The query range is carried by the qs and qe tags and does not have to fit the bases: most
// records here keep the four default bases whatever their range. The name is not derived from the
// tags, so callers must keep the two in step.
std::string Unmapped(const std::string& name, const std::string& group, int zm, int qs, int qe,
                     const std::string& bases = "ACGT")
{
    return name + "\t4\t*\t0\t255\t*\t*\t0\t0\t" + bases + "\t*\tRG:Z:" + group +
           "\tzm:i:" + std::to_string(zm) + "\tqs:i:" + std::to_string(qs) + "\tqe:i:" + std::to_string(qe) +
           "\n";
}

// The position is written as SAM text, so it counts from 1. All mapped records share one read
// group, hole and query range, which leaves their position as the thing to sort by.
std::string Mapped(const std::string& name, const std::string& reference, int position)
{
    return name + "\t0\t" + reference + "\t" + std::to_string(position) +
           "\t60\t4=\t*\t0\t0\tACGT\t*\tRG:Z:0a1b2c3d\tzm:i:1\tqs:i:0\tqe:i:4\n";
}

// This labels the file as sorted but does not sort: the caller passes the records already in
// order.
std::string QueryNameSorted(const std::string& records)
{
    return std::string{"@HD\tVN:1.6\tSO:queryname\tzv:3.0.7\n"} + ReadGroups + records;
}

std::string CoordinateSorted(const std::string& records)
{
    return std::string{
               "@HD\tVN:1.6\tSO:coordinate\tzv:3.0.7\n@SQ\tSN:chr1\tLN:5000\n@SQ\tSN:chr2\tLN:5000\n"} +
           ReadGroups + records;
}

// The record names in file order, with the bases of CCS reads to tell them apart.
std::vector<std::string> Names(const std::string& bam)
{
    const auto result = RunCommand(SAMTOOLS_EXECUTABLE, {"view", bam});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> names;
    for (const auto& line : Split(result.out, '\n')) {
        const auto fields = Split(line, '\t');
        // Column 9, counted from 0, holds the bases. Two CCS reads of one hole have the same name,
        // so the bases tell which file each came from.
        names.push_back(fields[0].ends_with("ccs") ? fields[0] + ":" + fields[9] : fields[0]);
    }
    return names;
}

std::string HeaderText(const std::string& bam)
{
    // Without --no-PG samtools would add a @PG line of its own, and the check that a merge without
    // a program writes none would fail.
    return RunCommand(SAMTOOLS_EXECUTABLE, {"view", "-H", "--no-PG", bam}).out;
}

class BamFileMergerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each file in its own order; the merge interleaves them.
        WriteWithSamtools(QueryNameSorted(Unmapped("m1/5/100_300", "0a1b2c3d", 5, 100, 300) +
                                          Unmapped("m1/5/ccs", "fedcba98", 5, 0, 4, "AAAA") +
                                          Unmapped("m2/3/0_10", "2c3d4e5f", 3, 0, 10)),
                          Path("a.bam"));
        WriteWithSamtools(QueryNameSorted(Unmapped("m1/5/100_200", "0a1b2c3d", 5, 100, 200) +
                                          Unmapped("m1/5/ccs", "fedcba98", 5, 0, 4, "CCCC") +
                                          Unmapped("m10/1/0_10", "1b2c3d4e", 1, 0, 10)),
                          Path("b.bam"));
        // It has a header with read groups but no records, so it is used up before the merge
        // begins.
        WriteWithSamtools(QueryNameSorted(""), Path("empty.bam"));
        // r1 here and r3 in d.bam share chr1 position 100 to force a tie, and each file ends with
        // an unmapped record.
        WriteWithSamtools(CoordinateSorted(Mapped("r1", "chr1", 100) + Mapped("r2", "chr2", 50) +
                                           Unmapped("u1", "0a1b2c3d", 1, 0, 4)),
                          Path("c.bam"));
        WriteWithSamtools(CoordinateSorted(Mapped("r3", "chr1", 100) + Mapped("r4", "chr1", 300) +
                                           Unmapped("u2", "0a1b2c3d", 1, 0, 4)),
                          Path("d.bam"));
    }

    std::string Path(const std::string& name) const { return dir_.File(name); }

    TempDir dir_;
};

// The merge starts with 100_300 from a.bam and 100_200 from b.bam; the starts are equal, so the
// smaller end goes first. CCCC from b.bam is then current before 100_300 leaves and AAAA takes its
// place, so CCCC wins the tie between the CCS reads.
const std::vector<std::string> MergedByName{"m1/5/100_200",  "m1/5/100_300", "m1/5/ccs:CCCC",
                                            "m1/5/ccs:AAAA", "m10/1/0_10",   "m2/3/0_10"};

}  // namespace

TEST_F(BamFileMergerTest, MergesByMovieHoleAndQueryRange)
{
    for (const bool createZvi : {false, true}) {
        SCOPED_TRACE(createZvi);
        const auto output = Path(createZvi ? "indexed.bam" : "plain.bam");
        BamFileMerger::Merge({Path("a.bam"), Path("empty.bam"), Path("b.bam")}, output, createZvi,
                             ProgramInfo{"merge"}.Name("merger").Version("1.0"));
        // With -u, quickcheck accepts a header that lists no reference sequences, as these have
        // none.
        EXPECT_EQ(RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", "-u", output}).exitStatus, 0);
        // A movie name that another begins with comes first; digits are not numbers.
        EXPECT_EQ(Names(output), MergedByName);
        EXPECT_THAT(HeaderText(output), HasSubstr("@PG\tID:merge\tPN:merger\tVN:1.0"));
        EXPECT_EQ(fs::exists(output + ".zvi"), createZvi);
        if (createZvi) {
            // The index goes beside the BAM file under a name derived from it, so building the
            // comparison index for the output itself would overwrite the one being tested.
            fs::copy_file(output, Path("copy.bam"));
            ZviFile::CreateFrom(BamFile{Path("copy.bam")}, ZviBuilder::DefaultCompression, 1);
            // Uncompressed contents are compared, so differences in compression do not matter.
            EXPECT_EQ(ReadGzipFile(output + ".zvi"), ReadGzipFile(Path("copy.bam.zvi")));
        }
        EXPECT_FALSE(fs::exists(output + ".tmp"));
    }
}

TEST_F(BamFileMergerTest, MergesByPositionWithUnmappedRecordsLast)
{
    const auto output = Path("out.bam");
    BamFileMerger::Merge({Path("c.bam"), Path("d.bam")}, output, false, ProgramInfo{});
    // r1 and r3 tie and keep file order; u2 became current before u1.
    EXPECT_THAT(Names(output), ElementsAre("r1", "r3", "r4", "r2", "u2", "u1"));
    // A default-constructed ProgramInfo adds no program line to the header.
    EXPECT_THAT(HeaderText(output), ::testing::Not(HasSubstr("@PG")));
    EXPECT_EQ(BamFile{output}.Header().SortOrder(), "coordinate");
}

TEST_F(BamFileMergerTest, HeadersAreMergedAndTheProgramReplacesOneOfTheSameId)
{
    // This file brings its own read group, and a program entry with the ID that the merge is about
    // to use.
    WriteWithSamtools(
        "@HD\tVN:1.6\tSO:queryname\tzv:3.0.7\n@RG\tID:3d4e5f60\tPL:UNKNOWN\tPU:m3\tDS:READTYPE=SUBREAD\n"
        "@PG\tID:merge\tPN:old\tVN:0.1\n" +
            Unmapped("m3/1/0_4", "3d4e5f60", 1, 0, 4),
        Path("other.bam"));
    const auto output = Path("out.bam");
    BamFileMerger::Merge({Path("other.bam"), Path("a.bam")}, output, false, ProgramInfo{"merge"}.Name("new"));
    const auto header = BamFile{output}.Header();
    // The IDs come out in sorted order although other.bam, which holds 3d4e5f60, is the first
    // input.
    EXPECT_THAT(header.ReadGroupIds(),
                ElementsAre("0a1b2c3d", "1b2c3d4e", "2c3d4e5f", "3d4e5f60", "fedcba98"));
    // The old entry with ID merge is gone: one ID must not appear twice in a header.
    EXPECT_EQ(header.Programs().size(), 1u);
    EXPECT_EQ(header.Program("merge").Name(), "new");
}

TEST_F(BamFileMergerTest, OnlyEmptyInputsGiveAHeaderOnlyFile)
{
    const auto output = Path("out.bam");
    BamFileMerger::Merge({Path("empty.bam"), Path("empty.bam")}, output, true, ProgramInfo{});
    EXPECT_EQ(RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", "-u", output}).exitStatus, 0);
    EXPECT_EQ(RunCommand(SAMTOOLS_EXECUTABLE, {"view", output}).out, "");
    // With no rows, the index is just its 32-byte header once uncompressed.
    EXPECT_EQ(ReadGzipFile(output + ".zvi").size(), 32u);
}

TEST_F(BamFileMergerTest, Failures)
{
    const auto output = Path("out.bam");
    struct Case
    {
        const char* name;
        std::vector<std::string> inputs;
        std::string output;
        std::string error;
    };
    const Case cases[] = {
        {"no inputs", {}, output, "no input filenames provided to BamFileMerger"},
        {"no output name", {Path("a.bam")}, "", "no output BAM filename provide to BamFileMerger"},
        {"sort orders differ",
         {Path("c.bam"), Path("a.bam")},
         output,
         "BAM file sort orders do not match, aborting merge"},
        {"missing input",
         {Path("a.bam"), Path("none.bam")},
         output,
         "could not open BAM file: '" + Path("none.bam") + "': No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { BamFileMerger::Merge(c.inputs, c.output, true, ProgramInfo{}); }), c.error);
        // A failed merge must leave neither the output nor its working files, whether it fails on
        // its arguments or on opening a later input.
        EXPECT_FALSE(fs::exists(output));
        EXPECT_FALSE(fs::exists(output + ".tmp"));
        EXPECT_FALSE(fs::exists(output + ".gzi"));
    }

    // A record whose movie name cannot be found stops the merge by name.
    WriteWithSamtools(QueryNameSorted(Unmapped("m9/1/0_4", "99999999", 1, 0, 4)), Path("stray.bam"));
    // The group 99999999 is not in stray.bam's header, so there is no movie name to sort by. The
    // error begins with the path of the input at fault.
    EXPECT_EQ(ErrorOf([&] {
                  BamFileMerger::Merge({Path("a.bam"), Path("stray.bam")}, output, false, ProgramInfo{});
              }),
              Path("stray.bam") + ": Could not get MovieName for BamFile. read group ID not found");
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(BamFileMergerTest, IntoAWriterOnlyTheFirstInputsOrderCounts)
{
    const auto output = Path("out.bam");
    {
        BamWriter writer{output, BamFile{Path("c.bam")}.Header()};
        // The second input is sorted by query name, yet it is accepted and merged by position. The
        // first record of a.bam is current from the start, so it beats u1, which becomes current
        // only when r2 is taken; the other two follow u1.
        BamFileMerger::Merge({Path("c.bam"), Path("a.bam")}, writer);
        // The file is read back next, so the writer has to be closed first.
        writer.Close();
    }
    // By position: all unmapped records tie, and come in the order they became current.
    EXPECT_THAT(Names(output), ElementsAre("r1", "r2", "m1/5/100_300", "u1", "m1/5/ccs:AAAA", "m2/3/0_10"));
    EXPECT_EQ(ErrorOf([&] {
                  BamWriter writer{Path("none.bam"), BamFile{Path("a.bam")}.Header()};
                  BamFileMerger::Merge(std::vector<std::string>{}, writer);
              }),
              "no input filenames provided to BamFileMerger");
}

TEST_F(BamFileMergerTest, DataSetFiltersNeedReadIndexes)
{
    const auto dataset = [&](const std::string& filters) {
        return DataSet::FromXml(
            SubreadSetXml({{subreadsMetaType, Path("a.bam")}, {subreadsMetaType, Path("b.bam")}}, filters));
    };
    // Inside an XML attribute < must be written as &lt;. The filter keeps holes below 5, which
    // drops the m1 reads and leaves m10/1 and m2/3.
    const std::string holesBelow5 = R"(  <pbds:Filters>
    <pbds:Filter>
      <base:Properties>
        <base:Property Name="zm" Operator="&lt;" Value="5"/>
      </base:Properties>
    </pbds:Filter>
  </pbds:Filters>
)";
    const auto output = Path("out.bam");

    // Without filters the files are read whole, no index needed.
    BamFileMerger::Merge(dataset(""), output, false, ProgramInfo{});
    EXPECT_EQ(Names(output), MergedByName);

    // A filter is answered from the read indexes, and neither input has one yet, so the error
    // names the .zvi file.
    EXPECT_THAT(
        ErrorOf([&] { BamFileMerger::Merge(dataset(holesBelow5), Path("f.bam"), false, ProgramInfo{}); }),
        HasSubstr(".zvi"));
    EXPECT_FALSE(fs::exists(Path("f.bam")));

    // From here on both inputs have an index, and the same dataset can be merged.
    for (const auto* name : {"a.bam", "b.bam"}) {
        ZviFile::CreateFrom(BamFile{Path(name)}, ZviBuilder::DefaultCompression, 1);
    }
    BamFileMerger::Merge(dataset(holesBelow5), Path("f.bam"), true, ProgramInfo{});
    EXPECT_THAT(Names(Path("f.bam")), ElementsAre("m10/1/0_10", "m2/3/0_10"));

    // The header of a.bam is enough, because b.bam declares the same read groups.
    BamWriter writer{Path("w.bam"), BamFile{Path("a.bam")}.Header()};
    BamFileMerger::Merge(dataset(holesBelow5), writer);
    writer.Close();
    EXPECT_THAT(Names(Path("w.bam")), ElementsAre("m10/1/0_10", "m2/3/0_10"));
}
