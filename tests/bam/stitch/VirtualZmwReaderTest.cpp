/*
 * Exercises VirtualZmwReader, which walks a primary and a scraps BAM side by side and hands out
 * one group of records per hole number. Each test writes small BAM files into a fresh temporary
 * directory, opens a reader on them and compares what it yields, or the text of its error, with
 * literal expectations. Groups are pulled by asking HasNext and then calling NextRaw for the
 * separate records, Next for one stitched record or NextZmw for records with details of an absent
 * file. These calls advance the same reader, so the order of the expectations matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bam/header/ReadGroupId.h"
#include "bam/index/ZviColumnFilters.h"
#include "bam/index/ZviFilter.h"
#include "bam/stitch/VirtualZmwReader.h"
#include "tests/bam/stitch/PairFixtures.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::BAM;
using Zelvor::Test::BasesOf;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::Groups;
using Zelvor::Test::PiecesOf;
using Zelvor::Test::ScrapsHeader;
using Zelvor::Test::SubreadHeader;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteBam;
using Zelvor::Test::WritePair;

TEST(VirtualZmwReader, GroupsBothFilesByHoleNumber)
{
    struct Case
    {
        std::vector<int32_t> primary;
        std::vector<int32_t> scraps;
        std::string groups;
    };
    // In the first case hole 1 has two primary records and one scrap, hole 2 one primary and two
    // scraps, and hole 3 only a scrap. Primary records come before scraps within a group, and a
    // hole found in just one file still forms its own group. The later cases cover one or both
    // files being empty, and hole number 0.
    const std::vector<Case> cases = {
        {{1, 1, 2}, {1, 2, 2, 3}, "P1 P1 S1|P2 S2 S2|S3"},
        {{0, 5}, {}, "P0|P5"},
        {{}, {4}, "S4"},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        // A new directory per case lets the same "m" prefix be reused. Declared before the reader,
        // it is also destroyed after it.
        TempDir dir;
        const auto [primary, scraps] = WritePair(dir, "m", c.primary, c.scraps);
        VirtualZmwReader reader{primary, scraps};
        EXPECT_EQ(Groups([&] { return reader.HasNext(); }, [&] { return reader.NextRaw(); }), c.groups);
        // Groups has drained the reader by now, so one more read must raise an error instead of
        // returning an empty group.
        EXPECT_EQ(ErrorOf([&] { reader.NextRaw(); }),
                  "no ZMW left to read, make sure you use VirtualZmwReader::HasNext before requesting next "
                  "group of "
                  "records");
    }
}

TEST(VirtualZmwReader, StitchesEachZmwWithTheStitchedHeader)
{
    TempDir dir;
    const auto [primary, scraps] = WritePair(dir, "m", {1, 1, 2}, {1, 2, 2, 3});
    VirtualZmwReader reader{primary, scraps};

    const BamHeader stitchedHeader = reader.StitchedHeader();
    const auto readGroups = stitchedHeader.ReadGroups();
    ASSERT_EQ(readGroups.size(), 1U);
    EXPECT_EQ(readGroups.front().Id(), MakeReadGroupId("m1", "POLYMERASE"));
    EXPECT_EQ(readGroups.front().ReadType(), "POLYMERASE");

    // Hole 1: subreads at 0 and 20, the scrap between them; hole 3: one scrap at 10.
    const auto first = reader.Next();
    EXPECT_EQ(first.FullName(), "m1/1/0_30");
    // Stitching goes by position, not by the order in which NextRaw lists records: the scrap at 10
    // lands between the subreads at 0 and 20, giving unbroken bases from 0 to 30.
    EXPECT_EQ(first.Sequence(Orientation::NATIVE, false, false), BasesOf(0, 30));
    EXPECT_EQ(first.ReadGroupId(), readGroups.front().Id());
    EXPECT_EQ(reader.Next().FullName(), "m1/2/0_40");
    // Without a subread the name starts at the scrap's own position, 10, and not at 0.
    EXPECT_EQ(reader.Next().FullName(), "m1/3/10_20");
    EXPECT_FALSE(reader.HasNext());
}

TEST(VirtualZmwReader, StitchedHeaderKeepsOnlyTheFirstReadGroup)
{
    TempDir dir;
    BamHeader header = SubreadHeader();
    // This group is added after the one SubreadHeader already holds, yet "0a" sorts before "1f"
    // and "ff". First therefore means first by id, not by insertion, which is why m0 is expected
    // below.
    header.AddReadGroup(ReadGroupInfo{}.Id("0a").MovieName("m0").ReadType("SUBREAD"));
    header.AddReadGroup(ReadGroupInfo{}.Id("ff").MovieName("m9").ReadType("SUBREAD"));
    header.AddProgram(ProgramInfo{"basecaller"}.Name("basecaller").Version("1.0"));
    WriteBam(dir.File("p.bam"), header, PiecesOf({1}, false), false);
    WriteBam(dir.File("s.bam"), ScrapsHeader(), PiecesOf({1}, true), false);

    VirtualZmwReader reader{dir.File("p.bam"), dir.File("s.bam")};
    const auto readGroups = reader.StitchedHeader().ReadGroups();
    ASSERT_EQ(readGroups.size(), 1U);
    EXPECT_EQ(readGroups.front().Id(), MakeReadGroupId("m0", "POLYMERASE"));
    EXPECT_EQ(readGroups.front().MovieName(), "m0");
    EXPECT_EQ(reader.StitchedHeader().ProgramIds(), (std::vector<std::string>{"basecaller"}));
    // Building the stitched header must leave the primary header as it was, with its three groups
    // and their SUBREAD type.
    EXPECT_EQ(reader.PrimaryHeader().ReadGroupIds(), (std::vector<std::string>{"0a", "1f", "ff"}));
    EXPECT_EQ(reader.PrimaryHeader().ReadGroup("0a").ReadType(), "SUBREAD");

    BamHeader noReadGroups;
    WriteBam(dir.File("bare.bam"), noReadGroups, {}, false);
    // The constructor itself refuses the file, since there is no read group from which to derive
    // the stitched one.
    EXPECT_EQ(ErrorOf([&] { VirtualZmwReader(dir.File("bare.bam"), dir.File("s.bam")); }),
              "Bam header of the primary bam has no read groups.");
}

TEST(VirtualZmwReader, FilteredReadingNeedsBothIndexes)
{
    TempDir dir;
    const auto [primary, scraps] = WritePair(dir, "m", {1, 2, 3}, {1, 3}, true);
    const ZviFilter notTwo{ZviZmwFilter{int32_t{2}, Compare::NOT_EQUAL}};
    VirtualZmwReader filtered{primary, scraps, notTwo};
    // The filter applies to both files. Hole 2 exists only in the primary file, so its whole group
    // disappears.
    EXPECT_EQ(Groups([&] { return filtered.HasNext(); }, [&] { return filtered.NextRaw(); }), "P1 S1|P3 S3");

    const auto [plainPrimary, plainScraps] = WritePair(dir, "plain", {1}, {1}, false);
    VirtualZmwReader unfiltered{plainPrimary, plainScraps};
    EXPECT_TRUE(unfiltered.HasNext());
    // Only the scraps file lacks an index here, so it alone is listed. The init-captures are
    // needed because C++17 does not allow a lambda to capture structured bindings directly.
    EXPECT_EQ(
        ErrorOf([&primary = primary, &plainScraps = plainScraps, &notTwo] {
            VirtualZmwReader(primary, plainScraps, notTwo);
        }),
        "failed to open ZviFilterCompositeBamReader because the following files are missing a ZVI file:\n  " +
            plainScraps + "\n");
}

TEST(VirtualZmwReader, RefusesFilesOutOfHoleNumberOrder)
{
    struct Case
    {
        std::vector<int32_t> primary;
        std::vector<int32_t> scraps;
        std::string file;
        std::string error;
    };
    // Each case breaks the order in one file: the primary steps back from 3 to 2, the scraps from
    // 2 to 1. The message must name that file and both numbers.
    const std::vector<Case> cases = {
        {{1, 3, 2}, {}, "m.subreads.bam", " has hole number 2 after 3"},
        {{1}, {1, 2, 1}, "m.scraps.bam", " has hole number 1 after 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const auto [primary, scraps] = WritePair(dir, "m", c.primary, c.scraps);
        VirtualZmwReader reader{primary, scraps};
        const std::string error = "BAM file is not sorted by hole number: " + dir.File(c.file) + c.error;
        // Opening the files succeeds; the disorder surfaces only while groups are being read.
        EXPECT_EQ(ErrorOf([&] {
                      while (reader.HasNext()) reader.NextRaw();
                  }),
                  error);
        // The failure stays: reading on must not hand out the record that
        // was already moved into the failed group.
        EXPECT_TRUE(reader.HasNext());
        EXPECT_EQ(ErrorOf([&] { reader.NextRaw(); }), error);
        EXPECT_EQ(ErrorOf([&] { reader.Next(); }), error);
    }
}

// A zm tag that names another hole than the record's name is refused as the
// record's fault, not as the file's order it would seem to break.
TEST(VirtualZmwReader, RefusesAHoleNumberThatItsNameContradicts)
{
    TempDir dir;
    auto primary = PiecesOf({1, 2, 3}, false);
    // Only the tag changes, so the record's name still says hole 2. The tags now run 1, 3, 3,
    // which is still ascending, so it takes a comparison with the name to catch this.
    primary[1].Impl().EditTag("zm", Tag{int32_t{3}});
    WriteBam(dir.File("m.subreads.bam"), SubreadHeader(), primary, false);
    WriteBam(dir.File("m.scraps.bam"), ScrapsHeader(), PiecesOf({1, 2, 3}, true), false);
    VirtualZmwReader reader{dir.File("m.subreads.bam"), dir.File("m.scraps.bam")};
    EXPECT_EQ(ErrorOf([&] {
                  while (reader.HasNext()) reader.NextRaw();
              }),
              dir.File("m.subreads.bam") + ": record " + primary[1].FullName() +
                  ": tag zm: expected 2 as its name says, found 3");
}

// A ZMW with no record in one file says where that file stood, so that a
// refusal of the ZMW can name the file at fault.
TEST(VirtualZmwReader, TellsWhereTheFileWithoutTheZmwStood)
{
    TempDir dir;
    // The holes come out as 1, 2, 5 and 7. Hole 5, for example, is missing from the scraps after
    // two records have been read there, between holes 2 and 7.
    const auto [primary, scraps] = WritePair(dir, "m", {2, 5}, {1, 2, 7});
    VirtualZmwReader reader{primary, scraps};
    std::vector<std::string> places;
    while (reader.HasNext()) {
        const ZmwRecords zmw = reader.NextZmw();
        if (!zmw.absentFrom) {
            places.push_back("both");
            continue;
        }
        // The reference points into zmw, so it is valid only within this pass of the loop.
        const FilePlace& place = *zmw.absentFrom;
        places.push_back(std::string{place.primary ? "primary" : "scraps"} + " after " +
                         std::to_string(place.recordsBefore) + " records, hole " +
                         std::to_string(place.holeBefore) + " to " +
                         (place.holeAfter ? std::to_string(*place.holeAfter) : "the end"));
    }
    // A holeBefore of -1 means that no record preceded the gap, while an empty holeAfter means
    // that the file had already ended.
    EXPECT_EQ(places, (std::vector<std::string>{"primary after 0 records, hole -1 to 2", "both",
                                                "scraps after 2 records, hole 2 to 7",
                                                "primary after 2 records, hole 5 to the end"}));
}
