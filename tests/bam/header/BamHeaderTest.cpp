/*
 * Pins down how BamHeader parses SAM header text, stores it, looks entries up, merges and renders
 * it again. Most tests build a header from literal text or through the setters and compare ToSam()
 * or the lookups with exact values, error messages included. Parsing is stricter than the setters
 * in places: a repeated read group ID is refused in text but replaces the earlier entry when added
 * by call. Merging checks compatibility before it changes anything, and rendering is where values
 * that would break the line format are caught.
 */
#include <gtest/gtest.h>

#include <htslib/hts.h>

#include <stdexcept>

#include "bam/header/BamHeader.h"

using namespace Zelvor::BAM;

namespace {

// Taken from the linked htslib, so the expected text holds with whichever version the tests are
// built against.
const std::string htsVersion = hts_version();

// Fields stand in the order ToSam() writes them, since the results are compared as whole strings.
std::string HdLine(const std::string& version, const std::string& sortOrder, const std::string& zv)
{
    return "@HD\tVN:" + version + "\tSO:" + sortOrder + "\tzv:" + zv + "\n";
}

// On success `into` really is changed, so a header used here again keeps what was merged. Only
// runtime errors become text; another kind of exception fails the test.
std::string MergeError(BamHeader& into, const BamHeader& from)
{
    try {
        into += from;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "merged";
}

}  // namespace

// Defaults are filled in while rendering and the header's own fields stay empty. Reading the
// rendered text back does store them, so a header that went through text differs from the one it
// came from, though both render alike.
TEST(BamHeader, EmptyHeaderRendersDefaultsWithoutStoringThem)
{
    const BamHeader empty;
    const auto text = empty.ToSam();
    EXPECT_EQ(text, HdLine(htsVersion, "unknown", "3.0.7"));
    EXPECT_EQ(empty.Version(), "");
    EXPECT_EQ(empty.SortOrder(), "");

    const BamHeader reread{text};
    EXPECT_EQ(reread.ToSam(), text);
    EXPECT_EQ(reread.Version(), htsVersion);
    EXPECT_EQ(reread.SortOrder(), "unknown");
    EXPECT_EQ(reread.ZelvorBamVersion(), "3.0.7");
}

// Sequences keep their input order, because a sequence's ID is its position in the list; read
// groups and programs come out sorted by ID, and comments in the order read. The GO field and the
// unknown @XX line are dropped.
TEST(BamHeader, RendersGroupedAndOrderedWhateverTheInputOrder)
{
    const std::string text =
        "@CO\tsecond thoughts\n"
        "@PG\tID:zz\tPN:last\n"
        "@RG\tID:bb\tPL:ZELVOR\tDS:READTYPE=SCRAP\tPM:OSTREL\n"
        "@SQ\tSN:chr2\tLN:20\n"
        "@HD\tVN:1.6\tGO:query\tSO:queryname\tzv:3.0.1\n"
        "@RG\tID:aa\tPL:ZELVOR\tDS:READTYPE=SUBREAD\tPM:OSTREL\n"
        "@XX\tignored line\n"
        "@SQ\tSN:chr1\tLN:10\n"
        "@PG\tID:aa\tPN:first\n"
        "@CO\tfirst\tthoughts\n"
        "@CO\t\n";  // an empty comment is too short to be read
    const BamHeader header{text};
    EXPECT_EQ(header.ToSam(),
              "@HD\tVN:1.6\tSO:queryname\tzv:3.0.1\n"
              "@SQ\tSN:chr2\tLN:20\n"
              "@SQ\tSN:chr1\tLN:10\n"
              "@RG\tID:aa\tPL:ZELVOR\tDS:READTYPE=SUBREAD\tPM:OSTREL\n"
              "@RG\tID:bb\tPL:ZELVOR\tDS:READTYPE=SCRAP\tPM:OSTREL\n"
              "@PG\tID:aa\tPN:first\n"
              "@PG\tID:zz\tPN:last\n"
              "@CO\tsecond thoughts\n"
              "@CO\tfirst\tthoughts\n");
    EXPECT_EQ(header.ReadGroupIds(), (std::vector<std::string>{"aa", "bb"}));
    EXPECT_EQ(header.ProgramIds(), (std::vector<std::string>{"aa", "zz"}));
    EXPECT_EQ(header.SequenceNames(), (std::vector<std::string>{"chr2", "chr1"}));
    EXPECT_EQ(header.ReadGroup("bb").ReadType(), "SCRAP");
    EXPECT_EQ(header.Program("zz").Name(), "last");
}

// With no @HD line the version is stored as empty, yet the rendered text still opens with a full
// @HD line of defaults.
TEST(BamHeader, HeaderWithoutHdLineStillWritesOne)
{
    const BamHeader header{"@SQ\tSN:c\tLN:1\n"};
    EXPECT_EQ(header.Version(), "");
    EXPECT_EQ(header.ToSam(), HdLine(htsVersion, "unknown", "3.0.7") + "@SQ\tSN:c\tLN:1\n");
    // an @HD line without VN takes htslib's version
    EXPECT_EQ(BamHeader{"@HD\tSO:coordinate\n"}.Version(), htsVersion);
}

TEST(BamHeader, ZelvorBamVersionCheck)
{
    struct Case
    {
        std::string zv;
        std::string error;  // empty: accepted
    };
    const std::string older = "invalid Zelvor BAM version number (";
    const std::string minimum = ") is older than the minimum supported version (3.0.1)";
    // Missing parts count as zero: "3" is read as 3.0.0 and refused, while "4" is read as 4.0.0
    // and passes the minimum of 3.0.1.
    const std::vector<Case> cases = {
        {"3.0.1", ""},
        {"3.0.7", ""},
        {"4", ""},
        {"3.0.0", older + "3.0.0" + minimum},
        {"3", older + "3.0.0" + minimum},
        {"2.1", older + "2.1.0" + minimum},
        {"x", "Malformed Zelvor BAM version zv 'x' in the @HD line: invalid version number (x): failed to parse"},
        {"3.-1", "Malformed Zelvor BAM version zv '3.-1' in the @HD line: version cannot contain negative numbers"},
    };
    for (const auto& c : cases) {
        try {
            const BamHeader header{"@HD\tVN:1.6\tzv:" + c.zv + "\n"};
            // Reached only when construction succeeded, so a case that expects an error fails here
            // if none was thrown.
            EXPECT_EQ(c.error, "") << c.zv;
            EXPECT_EQ(header.ZelvorBamVersion(), c.zv);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.error) << c.zv;
        }
        // the setter keeps the text it refused
        BamHeader header;
        try {
            header.ZelvorBamVersion(c.zv);
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(header.ZelvorBamVersion(), c.zv);
    }
}

// The exception type tells the causes apart: a field without a colon, or an empty one between two
// tabs, ends in out_of_range, while a barcode suffix not of the form "1--2" is a runtime_error.
TEST(BamHeader, MalformedLinesEndConstruction)
{
    EXPECT_THROW(BamHeader{"@HD\tVN:1.6\tSO\n"}, std::out_of_range);
    EXPECT_THROW(BamHeader{"@SQ\tSN:c\t\tLN:1\n"}, std::out_of_range);
    EXPECT_THROW(BamHeader{"@RG\tID:x/1-2\n"}, std::runtime_error);
    EXPECT_THROW(BamHeader{"@PG\tID\n"}, std::out_of_range);
}

// Records name their read group by ID: two @RG lines with one ID would leave
// one of them, and its facts, unused.
TEST(BamHeader, RefusesTwoReadGroupsWithOneId)
{
    try {
        BamHeader{"@RG\tID:1a2b3c4d\tPU:m1\n@RG\tID:00ff00ff\tPU:m1\n@RG\tID:1a2b3c4d\tPU:m2\n"};
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()},
                  "read group 1a2b3c4d: ID: expected one @RG line with this ID, found two");
    }
    // Only the ID has to differ; two read groups may share the same PU.
    EXPECT_EQ(BamHeader{"@RG\tID:1a2b3c4d\tPU:m1\n@RG\tID:00ff00ff\tPU:m1\n"}.ReadGroupIds().size(), 2u);
}

TEST(BamHeader, SequenceLookups)
{
    BamHeader header{"@SQ\tSN:c\tLN:1\n@SQ\tSN:d\tLN:2\n@SQ\tSN:c\tLN:3\n"};
    // The name "c" stands at positions 0 and 2, and the later one wins a lookup by name. The first
    // is still reached by its index.
    EXPECT_EQ(header.SequenceId("c"), 2);
    EXPECT_EQ(header.Sequence("c").Length(), "3");
    EXPECT_EQ(header.Sequence(0).Length(), "1");
    // An unknown name gives an empty SequenceInfo here, whereas SequenceId() throws for it.
    EXPECT_EQ(header.Sequence("absent"), SequenceInfo{});
    EXPECT_THROW(header.Sequence(3), std::out_of_range);
    EXPECT_THROW(header.Sequence(-1), std::out_of_range);
    try {
        header.SequenceId("absent");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sequence not found");
    }

    // Setting the list replaces the name lookup as well: "e" starts again at 0 and "d" is no
    // longer known.
    header.Sequences({SequenceInfo{"e", "5"}});
    EXPECT_EQ(header.SequenceId("e"), 0);
    EXPECT_THROW(header.SequenceId("d"), std::runtime_error);
    header.ClearSequences();
    EXPECT_TRUE(header.SequenceNames().empty());
    EXPECT_THROW(header.SequenceId("e"), std::runtime_error);
}

TEST(BamHeader, ReadGroupAndProgramLookups)
{
    BamHeader header;
    ReadGroupInfo first;
    first.Id("ab").ReadType("SUBREAD");
    ReadGroupInfo second;
    second.Id("ab").ReadType("SCRAP");
    // Adding a read group under an ID already held replaces the earlier one, so the scrap entry is
    // what remains.
    header.AddReadGroup(first).AddReadGroup(second);
    EXPECT_EQ(header.ReadGroup("ab").ReadType(), "SCRAP");
    try {
        header.ReadGroup("AB");  // ids are case-sensitive
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "read group ID not found");
    }
    // The list replaces the whole set, and within it the last entry with an ID wins, here `first`.
    header.ReadGroups({second, first});
    EXPECT_EQ(header.ReadGroups().size(), 1u);
    EXPECT_EQ(header.ReadGroup("ab").ReadType(), "SUBREAD");

    header.Programs({ProgramInfo{"p2"}, ProgramInfo{"p1"}});
    EXPECT_EQ(header.ProgramIds(), (std::vector<std::string>{"p1", "p2"}));
    try {
        header.Program("p3");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "program ID not found");
    }
}

// A plain copy refers to the same data, so a change through either shows in both. Code that wants
// to alter a header without touching its source has to take a DeepCopy() first.
TEST(BamHeader, CopiesShareButDeepCopiesDoNot)
{
    BamHeader original{"@HD\tVN:1.6\tSO:queryname\tzv:3.0.7\n@CO\tc\n"};
    BamHeader shared = original;
    const BamHeader deep = original.DeepCopy();
    shared.SortOrder("coordinate").AddProgram(ProgramInfo{"p"});
    EXPECT_EQ(original.SortOrder(), "coordinate");
    EXPECT_EQ(original.ProgramIds().size(), 1u);
    EXPECT_EQ(deep.SortOrder(), "queryname");
    EXPECT_TRUE(deep.ProgramIds().empty());
    EXPECT_EQ(deep.Comments(), (std::vector<std::string>{"c"}));
}

// All mismatches are gathered into one message before the merge gives up. A different length, an
// extra sequence and a list that is empty on one side each count as a mismatched sequence list.
TEST(BamHeader, MergeFailuresListEveryMismatch)
{
    const std::string coordinate = HdLine("1.6", "coordinate", "3.0.7");
    BamHeader a{coordinate + "@SQ\tSN:c\tLN:10\n"};
    const BamHeader lengthDiffers{coordinate + "@SQ\tSN:c\tLN:11\n"};
    EXPECT_EQ(MergeError(a, lengthDiffers),
              "could not merge BAM headers:\n"
              "  mismatched sequence lists (@SQ entries)\n");

    const BamHeader longerList{coordinate + "@SQ\tSN:c\tLN:10\n@SQ\tSN:d\tLN:1\n"};
    EXPECT_EQ(MergeError(a, longerList),
              "could not merge BAM headers:\n  mismatched sequence lists (@SQ entries)\n");

    BamHeader b{coordinate};
    // Built with 3.0.1 because the constructor would refuse 3.0.0; the setter then leaves 3.0.0
    // stored, which is what the merge objects to. Differing versions alone are no obstacle, as
    // 3.0.7 takes in 3.0.2 further below.
    BamHeader old{HdLine("1.6", "queryname", "3.0.1")};
    EXPECT_THROW(old.ZelvorBamVersion("3.0.0"), std::runtime_error);  // refused, but stored
    EXPECT_EQ(MergeError(b, old),
              "could not merge BAM headers:\n"
              "  mismatched sort orders (@HD:SO) : (coordinate, queryname)\n"
              "  incompatible Zelvor BAM versions (@HD:zv) : (3.0.7, 3.0.0)\n");
    BamHeader withSequence{coordinate + "@SQ\tSN:c\tLN:10\n"};
    EXPECT_EQ(MergeError(withSequence, BamHeader{HdLine("1.6", "coordinate", "3.0.1")}),
              "could not merge BAM headers:\n  mismatched sequence lists (@SQ entries)\n");
    EXPECT_EQ(b.ToSam(), coordinate);  // nothing changed
}

// The sort orders differ too, but the version that cannot be parsed ends the merge at once with
// its own error, outside the list of mismatches.
TEST(BamHeader, MergeWithUnreadableVersionFailsWithTheParseError)
{
    BamHeader noVersion;  // zv empty
    noVersion.SortOrder("x");
    EXPECT_EQ(MergeError(noVersion, BamHeader{HdLine("1.6", "coordinate", "3.0.7")}),
              "invalid version number (): failed to parse");
}

// Both headers are sorted by queryname, and then differing sequence lists do not stop the merge as
// they do for coordinate order; the target simply keeps its own list. On a shared ID the target's
// entry stays, and comments are appended.
TEST(BamHeader, MergeAddsMissingEntriesAndKeepsExistingOnes)
{
    const std::string hd = HdLine("1.6", "queryname", "3.0.7");
    BamHeader mine{hd + "@SQ\tSN:c\tLN:10\n@RG\tID:aa\tDS:READTYPE=SUBREAD\n@PG\tID:p\tPN:mine\n@CO\tm\n"};
    const BamHeader theirs{
        HdLine("1.5", "queryname", "3.0.2") +
        "@SQ\tSN:other\tLN:1\n@RG\tID:aa\tDS:READTYPE=SCRAP\n@RG\tID:bb\tDS:READTYPE=SCRAP\n"
        "@PG\tID:p\tPN:theirs\n@PG\tID:q\tPN:theirs\n@CO\tt\n"};
    mine += theirs;
    EXPECT_EQ(mine.ReadGroup("aa").ReadType(), "SUBREAD");
    EXPECT_EQ(mine.ReadGroup("bb").ReadType(), "SCRAP");
    EXPECT_EQ(mine.Program("p").Name(), "mine");
    EXPECT_EQ(mine.Program("q").Name(), "theirs");
    EXPECT_EQ(mine.Comments(), (std::vector<std::string>{"m", "t"}));
    EXPECT_EQ(mine.SequenceNames(), (std::vector<std::string>{"c"}));
    EXPECT_EQ(mine.Version(), "1.6");
    EXPECT_EQ(mine.ZelvorBamVersion(), "3.0.7");

    // Merging a header into itself must end cleanly: entries with IDs are already there, while
    // comments have no key and are doubled.
    mine += mine;
    EXPECT_EQ(mine.ReadGroupIds(), (std::vector<std::string>{"aa", "bb"}));
    EXPECT_EQ(mine.Comments(), (std::vector<std::string>{"m", "t", "m", "t"}));
}

TEST(BamHeader, RefusesValuesThatWouldBreakTheText)
{
    BamHeader sortOrder;
    // The setter accepts the line break; ToSam() refuses it, as it would otherwise write a second
    // line that reads as a real @SQ entry.
    sortOrder.SortOrder("coordinate\n@SQ\tSN:forged\tLN:1");
    EXPECT_THROW(sortOrder.ToSam(), std::runtime_error);

    // An ordinary comment passes the same check on rendering.
    BamHeader comment{"@CO\tok\n"};
    EXPECT_NO_THROW(comment.ToSam());
    BamHeader program;
    program.AddProgram(ProgramInfo{"p"}.CommandLine("morvane -o out\r\n@CO\tforged"));
    try {
        program.ToSam();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SAM header value holds a tab or line break (@PG CL)");
    }
}
