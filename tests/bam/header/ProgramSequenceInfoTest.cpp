/*
 * Checks how @PG and @SQ header lines are read into ProgramInfo and SequenceInfo and written back
 * by ToSam. Fields may arrive in any order, but the output order is fixed, with custom tags sorted
 * behind the known ones. Reading throws std::out_of_range on a field that is too short. Writing
 * throws std::runtime_error on a tab or line break, so a bad value passes the setter or
 * constructor and is refused only at ToSam.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "bam/header/ProgramInfo.h"
#include "bam/header/SequenceInfo.h"

using namespace Zelvor::BAM;

TEST(ProgramInfo, ParsesKnownAndCustomTagsAndWritesThemBack)
{
    const std::string line = "@PG\tID:prog1\tVN:1.0\tXY:1";
    const auto program = ProgramInfo::FromSam(line);
    EXPECT_EQ(program.Id(), "prog1");
    EXPECT_EQ(program.Version(), "1.0");
    EXPECT_EQ(program.CustomTags(), (std::map<std::string, std::string>{{"XY", "1"}}));
    EXPECT_EQ(program.ToSam(), line);
}

TEST(ProgramInfo, WritesFieldsInFixedOrderAndCustomTagsSorted)
{
    const auto program =
        ProgramInfo::FromSam("@PG\tZZ:z\tCL:run -x\tPP:prev\tDS:desc\tAA:a\tVN:2\tPN:tool\tID:p");
    EXPECT_EQ(program.ToSam(), "@PG\tID:p\tPN:tool\tVN:2\tDS:desc\tPP:prev\tCL:run -x\tAA:a\tZZ:z");
}

TEST(ProgramInfo, LineEdgeCases)
{
    // ID is written even when it is empty, while the other empty fields are left out.
    EXPECT_EQ(ProgramInfo::FromSam("@PG\t").ToSam(), "@PG\tID:");
    EXPECT_EQ(ProgramInfo().ToSam(), "@PG\tID:");
    EXPECT_EQ(ProgramInfo::FromSam("@PG\tID:a\tID:b").Id(), "b");
    // The separator is not examined; a value may hold ':'.
    EXPECT_EQ(ProgramInfo::FromSam("@PG\tID=x\tCL:a:b").CommandLine(), "a:b");
    EXPECT_EQ(ProgramInfo::FromSam("@PG\tID=x").Id(), "x");
    // A field needs a third character before its value may be empty, so "ID" throws, as does the
    // empty field between two tabs. A bare "@PG" throws for want of its tab.
    EXPECT_THROW(ProgramInfo::FromSam("@PG\tID"), std::out_of_range);
    EXPECT_THROW(ProgramInfo::FromSam("@PG\tID:a\t\tVN:1"), std::out_of_range);
    EXPECT_THROW(ProgramInfo::FromSam("@PG"), std::out_of_range);
}

TEST(SequenceInfo, ParsesAndWritesFixedOrder)
{
    const auto sequence =
        SequenceInfo::FromSam("@SQ\tUR:file:/r.fa\tLN:100\tXX:x\tSN:chr1\tM5:abc\tAS:g1\tSP:hs");
    EXPECT_EQ(sequence.Name(), "chr1");
    EXPECT_EQ(sequence.Length(), "100");
    EXPECT_EQ(sequence.ToSam(), "@SQ\tSN:chr1\tLN:100\tAS:g1\tM5:abc\tSP:hs\tUR:file:/r.fa\tXX:x");
    // An empty length drops the LN field altogether.
    EXPECT_EQ(SequenceInfo("chr1", "").ToSam(), "@SQ\tSN:chr1");
}

TEST(SequenceInfo, EqualityCoversCustomTags)
{
    const auto a = SequenceInfo::FromSam("@SQ\tSN:c\tLN:5\tXX:1");
    EXPECT_EQ(a, SequenceInfo::FromSam("@SQ\tXX:1\tLN:5\tSN:c"));
    EXPECT_NE(a, SequenceInfo::FromSam("@SQ\tSN:c\tLN:5\tXX:2"));
    EXPECT_NE(a, SequenceInfo::FromSam("@SQ\tSN:c\tLN:6\tXX:1"));
}

TEST(SequenceInfo, IsValidNeedsNameAndLengthInSignedRange)
{
    // Length is kept as text and judged by its numeric value, which must lie in 0 to 2147483647.
    // Trailing letters as in " 12kb" do not matter, and text without a number passes too.
    const std::vector<std::pair<SequenceInfo, bool>> cases = {
        {SequenceInfo("", "10"), false},          {SequenceInfo("c", "-5"), false},
        {SequenceInfo("c", "0"), true},           {SequenceInfo("c", "2147483647"), true},
        {SequenceInfo("c", "2147483648"), false}, {SequenceInfo("c", "abc"), true},
        {SequenceInfo("c", " 12kb"), true},       {SequenceInfo("c", "99999999999999999999999"), false},
    };
    for (const auto& [sequence, valid] : cases) EXPECT_EQ(sequence.IsValid(), valid) << sequence.Length();
}

TEST(HeaderEntries, RefuseValuesThatWouldBreakTheLine)
{
    // A command line stored in CL must not be able to add header lines.
    const auto program = ProgramInfo("p").CommandLine("run\n@SQ\tSN:fake\tLN:1");
    try {
        program.ToSam();
        FAIL() << "line break written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SAM header value holds a tab or line break (@PG CL)");
    }
    EXPECT_THROW(ProgramInfo("p").Name("a\tb").ToSam(), std::runtime_error);
    EXPECT_THROW(ProgramInfo("p").Version("1\r").ToSam(), std::runtime_error);
    // Custom tag names are checked as well as their values.
    EXPECT_THROW(ProgramInfo("p").CustomTags({{"X\tY", "v"}}).ToSam(), std::runtime_error);
    EXPECT_THROW(SequenceInfo("c\n", "1").ToSam(), std::runtime_error);
    EXPECT_THROW(SequenceInfo("c", "1").CustomTags({{"XX", "a\nb"}}).ToSam(), std::runtime_error);
}
