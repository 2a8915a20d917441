#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bam/dataset/DataSet.h"
#include "bam/index/ZviColumnFilters.h"
#include "bam/index/ZviFilter.h"
#include "bam/record/RecordRecycler.h"
#include "bam/stitch/ZmwReadStitcher.h"
#include "tests/bam/stitch/PairFixtures.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::Groups;
using Zelvor::Test::PiecesOf;
using Zelvor::Test::Resource;
using Zelvor::Test::ScrapsHeader;
using Zelvor::Test::scrapsMetaType;
using Zelvor::Test::SubreadHeader;
using Zelvor::Test::SubreadSetXml;
using Zelvor::Test::subreadsMetaType;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteBam;
using Zelvor::Test::WriteFile;
using Zelvor::Test::WritePair;

namespace {

std::string AllGroups(ZmwReadStitcher& stitcher)
{
    return Groups([&] { return stitcher.HasNext(); }, [&] { return stitcher.NextRaw(); });
}

// The dataset XML written into the directory, with relative resource paths.
DataSet DataSetIn(const TempDir& dir, const std::vector<Resource>& resources, const std::string& filters = "")
{
    const auto xml = dir.File("in.subreadset.xml");
    WriteFile(xml, SubreadSetXml(resources, filters));
    return DataSet{xml};
}

Resource PrimaryWithScraps(const std::string& prefix)
{
    return {subreadsMetaType, prefix + ".subreads.bam", {{scrapsMetaType, prefix + ".scraps.bam"}}};
}

}  // namespace

TEST(ZmwReadStitcher, ReadsOnePairToTheEnd)
{
    TempDir dir;
    const auto [primary, scraps] = WritePair(dir, "m", {1, 1, 2}, {1, 2, 2, 3});
    ZmwReadStitcher stitcher{primary, scraps};
    EXPECT_EQ(stitcher.StitchedHeader().ReadGroups().front().ReadType(), "POLYMERASE");
    EXPECT_EQ(stitcher.Next().FullName(), "m1/1/0_30");
    EXPECT_EQ(AllGroups(stitcher), "P2 S2 S2|S3");

    EXPECT_EQ(ErrorOf([&] { stitcher.NextRaw(); }),
              "no readers active, make sure you use ZmwReadStitcher::HasNext before requesting next group of "
              "records");
    EXPECT_EQ(ErrorOf([&] { stitcher.Next(); }),
              "no readers active, make sure you use ZmwReadStitcher::HasNext before requesting next record");
    EXPECT_EQ(ErrorOf([&] { stitcher.PrimaryHeader(); }),
              "no readers active, make sure you use ZmwReadStitcher::HasNext before requesting headers");
}

TEST(ZmwReadStitcher, FilterSelectsTheZmwsOfAPair)
{
    TempDir dir;
    const auto [primary, scraps] = WritePair(dir, "m", {1, 2, 3}, {1, 2, 3});
    ZmwReadStitcher stitcher{primary, scraps,
                             ZviFilter{ZviZmwFilter{int32_t{2}, Compare::GREATER_THAN_EQUAL}}};
    EXPECT_EQ(AllGroups(stitcher), "P2 S2|P3 S3");
}

TEST(ZmwReadStitcher, ReadsTheDataSetsPairsInTurn)
{
    TempDir dir;
    WritePair(dir, "a", {1, 2}, {2});
    // The second pair's primary header carries a program, to tell it apart.
    BamHeader headerB = SubreadHeader();
    headerB.AddProgram(ProgramInfo{"pairB"});
    WriteBam(dir.File("b.subreads.bam"), headerB, PiecesOf({7}, false));
    WriteBam(dir.File("b.scraps.bam"), ScrapsHeader(), PiecesOf({7}, true));
    WritePair(dir, "empty", {}, {});

    ZmwReadStitcher stitcher{
        DataSetIn(dir, {PrimaryWithScraps("a"), PrimaryWithScraps("empty"), PrimaryWithScraps("b")})};
    std::vector<std::string> programs;
    std::string groups;
    while (stitcher.HasNext()) {
        BamHeader header = stitcher.PrimaryHeader();
        programs.push_back(header.ProgramIds().empty() ? "-" : header.ProgramIds().front());
        // A private copy: changing it leaves the stitcher's header as it was.
        header.AddProgram(ProgramInfo{"changed"});
        EXPECT_NE(stitcher.PrimaryHeader().ProgramIds(), header.ProgramIds());

        const auto records = stitcher.NextRaw();
        groups += std::to_string(records.front().HoleNumber()) + ":" + std::to_string(records.size()) + " ";
    }
    EXPECT_EQ(groups, "1:1 2:2 7:2 ");
    EXPECT_EQ(programs, (std::vector<std::string>{"-", "-", "pairB"}));
}

TEST(ZmwReadStitcher, TakesTheFirstScrapsChildOfEachPrimaryResource)
{
    TempDir dir;
    WritePair(dir, "a", {1}, {1});
    WritePair(dir, "b", {2}, {2, 3});
    WritePair(dir, "hq", {4}, {4});
    WritePair(dir, "zz", {9}, {9});
    const std::vector<Resource> resources = {
        // Not a primary resource.
        {"Zelvor.SubreadFile.ScrapsBamFile", "zz.subreads.bam", {{scrapsMetaType, "zz.scraps.bam"}}},
        // No scraps child, then a child of another kind only: passed over.
        {subreadsMetaType, "zz.subreads.bam"},
        {subreadsMetaType, "zz.subreads.bam", {{"Zelvor.SubreadFile.ChipStatsFile", "zz.scraps.bam"}}},
        // The first scraps child counts.
        {subreadsMetaType,
         "a.subreads.bam",
         {{"Zelvor.SubreadFile.ChipStatsFile", "zz.scraps.bam"},
          {scrapsMetaType, "a.scraps.bam"},
          {scrapsMetaType, "b.scraps.bam"}}},
        {"Zelvor.SubreadFile.HqRegionBamFile",
         "hq.subreads.bam",
         {{"Zelvor.SubreadFile.HqScrapsBamFile", "hq.scraps.bam"}}},
        // Letter case counts in meta types.
        {"zelvor.subreadfile.subreadbamfile", "b.subreads.bam", {{scrapsMetaType, "b.scraps.bam"}}},
    };
    ZmwReadStitcher stitcher{DataSetIn(dir, resources)};
    EXPECT_EQ(AllGroups(stitcher), "P1 S1|P4 S4");
}

TEST(ZmwReadStitcher, DataSetFiltersApplyToEveryPair)
{
    TempDir dir;
    WritePair(dir, "a", {1, 2}, {1, 2});
    WritePair(dir, "b", {3, 4}, {3});
    ZmwReadStitcher stitcher{
        DataSetIn(dir, {PrimaryWithScraps("a"), PrimaryWithScraps("b")}, R"(  <pbds:Filters>
    <pbds:Filter>
      <base:Properties>
        <base:Property Name="zm" Operator="!=" Value="2"/>
        <base:Property Name="zm" Operator="!=" Value="3"/>
      </base:Properties>
    </pbds:Filter>
  </pbds:Filters>
)")};
    EXPECT_EQ(AllGroups(stitcher), "P1 S1|P4");
}

TEST(ZmwReadStitcher, RefusesADataSetWithoutAnyPair)
{
    TempDir dir;
    WritePair(dir, "a", {1}, {1});
    EXPECT_EQ(ErrorOf([&] {
                  ZmwReadStitcher{DataSetIn(dir, {{subreadsMetaType, "a.subreads.bam"}})};
              }),
              "dataset names no subreads or HQ-region BAM file with a scraps BAM file beside it");
}

TEST(ZmwReadStitcher, PairThatCannotBeOpenedEndsTheWalk)
{
    TempDir dir;
    WritePair(dir, "a", {1, 2}, {1});
    WritePair(dir, "c", {5}, {5});
    const auto dataset =
        DataSetIn(dir, {PrimaryWithScraps("a"), PrimaryWithScraps("missing"), PrimaryWithScraps("c")});
    ZmwReadStitcher stitcher{dataset};
    EXPECT_EQ(stitcher.NextRaw().size(), 2U);
    EXPECT_EQ(ErrorOf([&] { stitcher.NextRaw(); }),
              "could not open BAM file: '" + dir.File("missing.subreads.bam") + "'");
    EXPECT_FALSE(stitcher.HasNext());
}

namespace {

// Each record of each ZMW as its name, read groups of its header, the tags
// its tag map finds and every byte of its data.
std::vector<std::string> RecordsAsRead(ZmwReadStitcher& stitcher, RecordRecycler* recycler)
{
    std::vector<std::string> described;
    while (stitcher.HasNext()) {
        std::vector<BamRecord> group = stitcher.NextRaw();
        for (const auto& record : group) {
            const auto raw = record.Impl().RawRecord();
            std::string text = record.FullName() + " " + record.Header().ReadGroupIds().front() + " zm=" +
                               std::to_string(record.HoleNumber()) +
                               (record.HasScrapRegionType() ? " sc" : "") + (record.Impl().HasTag("ip") ? " ip" : "") +
                               " flag=" + std::to_string(raw->core.flag) + " ";
            text.append(reinterpret_cast<const char*>(raw->data), static_cast<size_t>(raw->l_data));
            described.push_back(std::move(text));
        }
        // As the workers do once they are through with a ZMW.
        if (recycler) recycler->Give(group);
    }
    return described;
}

}  // namespace

TEST(ZmwReadStitcher, RecordsReadIntoRecycledOnesAreTheRecordsOfTheFile)
{
    TempDir dir;
    const auto [primary, scraps] = WritePair(dir, "m", {1, 1, 2, 4, 4, 4}, {1, 2, 2, 3, 4, 5, 5});
    ZmwReadStitcher plain{primary, scraps};
    const std::vector<std::string> expected = RecordsAsRead(plain, nullptr);
    ASSERT_EQ(expected.size(), 13U);

    // Leftovers of another kind of record: long names, long reads, tags the
    // file's records do not carry.
    auto recycler = std::make_shared<RecordRecycler>(64, 1 << 20, 1 << 20);
    std::vector<BamRecord> leftovers;
    for (int i = 0; i < 3; ++i) {
        BamRecord record;
        record.Impl().Name(std::string(200, 'n'));
        record.Impl().SetSequenceAndQualities(std::string(5000, 'G'), std::string(5000, '9'));
        record.Impl().AddTag("ip", Tag{std::vector<uint8_t>(5000, 3)});
        record.Impl().AddTag("zm", Tag{int32_t{999}});
        record.Impl().AddTag("sc", Tag{static_cast<uint8_t>('A'), TagModifier::PRINTABLE_CHAR});
        leftovers.push_back(std::move(record));
    }
    recycler->Give(leftovers);
    ASSERT_EQ(recycler->KeptRecords(), 3U);

    ZmwReadStitcher recycling{primary, scraps};
    recycling.RecycleRecordsFrom(recycler);
    EXPECT_EQ(RecordsAsRead(recycling, recycler.get()), expected);
}
