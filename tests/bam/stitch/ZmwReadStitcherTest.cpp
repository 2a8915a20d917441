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

TEST(ZmwReadStitcher, PairsEachPrimaryResourceWithItsScrapsChild)
{
    TempDir dir;
    WritePair(dir, "a", {1}, {1});
    WritePair(dir, "hq", {4}, {4});
    const std::vector<Resource> resources = {
        // Companion files beside the scraps file hold no ZMW.
        {subreadsMetaType,
         "a.subreads.bam",
         {{"Zelvor.SubreadFile.AdapterFastaFile", "a.adapters.fasta"},
          {scrapsMetaType, "a.scraps.bam"},
          {"Zelvor.SubreadFile.ControlFastaFile", "a.controls.fasta"},
          {"Zelvor.SubreadFile.ChipStatsFile", "a.sts.xml"}}},
        // So do files of those kinds at the top, and a reference; none is opened.
        {"Zelvor.SubreadFile.ChipStatsFile", "run.sts.xml"},
        {"Zelvor.SubreadFile.HqRegionBamFile",
         "hq.subreads.bam",
         {{"Zelvor.SubreadFile.HqScrapsBamFile", "hq.scraps.bam"}}},
        {"Zelvor.ReferenceFile.ReferenceFastaFile", "reference.fasta"},
        {"Zelvor.SubreadFile.AdapterFastaFile", "adapters.fasta"},
        {"Zelvor.SubreadFile.ControlFastaFile", "controls.fasta"},
    };
    ZmwReadStitcher stitcher{DataSetIn(dir, resources)};
    EXPECT_EQ(AllGroups(stitcher), "P1 S1|P4 S4");
    EXPECT_EQ(ZmwReadStitcher::ListedPairs(DataSetIn(dir, resources)),
              (std::vector<std::pair<std::string, std::string>>{
                  {dir.File("a.subreads.bam"), dir.File("a.scraps.bam")},
                  {dir.File("hq.subreads.bam"), dir.File("hq.scraps.bam")}}));
    // Files that hold no reads alone are no input.
    EXPECT_EQ(ErrorOf([&] {
                  ZmwReadStitcher::ListedPairs(
                      DataSetIn(dir, {{"Zelvor.SubreadFile.ChipStatsFile", "run.sts.xml"}}));
              }),
              "dataset names no subreads or HQ-region BAM file with a scraps BAM file beside it");
}

// A resource the stitcher would pass over, or a scraps file beside the one
// it reads, holds ZMWs that would be missing from the run without a word.
TEST(ZmwReadStitcher, RefusesResourcesWhoseZmwsItWouldLeaveOut)
{
    TempDir dir;
    WritePair(dir, "a", {1}, {1});
    WritePair(dir, "b", {2}, {2});
    const Resource pairA = PrimaryWithScraps("a");
    const std::string b = dir.File("b.subreads.bam");
    const std::string expectedKinds =
        "MetaType: expected Zelvor.SubreadFile.ScrapsBamFile or Zelvor.SubreadFile.HqScrapsBamFile (its "
        "scraps "
        "BAM file), or an adapter, control or reference FASTA or chip statistics file, found ";
    const struct
    {
        std::string what;
        Resource resource;
        std::string message;
    } cases[] = {
        {"no child resource",
         {subreadsMetaType, "b.subreads.bam"},
         "resource " + b +
             ": expected a child resource of MetaType Zelvor.SubreadFile.ScrapsBamFile (its scraps "
             "BAM file, without which its ZMWs cannot be rebuilt), found none"},
        {"a companion file alone",
         {subreadsMetaType, "b.subreads.bam", {{"Zelvor.SubreadFile.AdapterFastaFile", "b.fasta"}}},
         "resource " + b +
             ": expected a child resource of MetaType Zelvor.SubreadFile.ScrapsBamFile (its scraps "
             "BAM file, without which its ZMWs cannot be rebuilt), found none"},
        {"a misspelt scraps kind",
         {subreadsMetaType, "b.subreads.bam", {{"Zelvor.SubreadFile.ScrapBamFile", "b.scraps.bam"}}},
         "resource " + b + ": child resource " + dir.File("b.scraps.bam") + ": " + expectedKinds +
             "'Zelvor.SubreadFile.ScrapBamFile'"},
        {"a child without a kind",
         {subreadsMetaType, "b.subreads.bam", {{scrapsMetaType, "b.scraps.bam"}, {"", "b.other.bam"}}},
         "resource " + b + ": child resource " + dir.File("b.other.bam") + ": " + expectedKinds + "none"},
        {"two scraps files",
         {subreadsMetaType,
          "b.subreads.bam",
          {{scrapsMetaType, "b.scraps.bam"}, {scrapsMetaType, "a.scraps.bam"}}},
         "resource " + b + ": expected one scraps BAM file among its child resources, found a second: " +
             dir.File("a.scraps.bam") + " (beside " + dir.File("b.scraps.bam") + ")"},
        // Letter case counts in meta types.
        {"a primary kind in other letter case",
         {"zelvor.subreadfile.subreadbamfile", "b.subreads.bam", {{scrapsMetaType, "b.scraps.bam"}}},
         "resource " + b +
             ": MetaType: expected Zelvor.SubreadFile.SubreadBamFile or "
             "Zelvor.SubreadFile.HqRegionBamFile (a primary BAM file with its scraps BAM file as "
             "child resource), or an adapter, control or reference FASTA or chip statistics file, "
             "found 'zelvor.subreadfile.subreadbamfile'"},
        {"a scraps file at the top",
         {scrapsMetaType, "b.scraps.bam"},
         "resource " + dir.File("b.scraps.bam") +
             ": MetaType: expected Zelvor.SubreadFile.SubreadBamFile or Zelvor.SubreadFile.HqRegionBamFile "
             "(a "
             "primary BAM file with its scraps BAM file as child resource), or an adapter, control or "
             "reference "
             "FASTA or chip statistics file, found 'Zelvor.SubreadFile.ScrapsBamFile'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Wherever it is listed, and before any file is opened.
        EXPECT_EQ(ErrorOf([&] { ZmwReadStitcher::ListedPairs(DataSetIn(dir, {pairA, c.resource})); }), c.message);
        EXPECT_EQ(ErrorOf([&] { ZmwReadStitcher{DataSetIn(dir, {c.resource, pairA})}; }), c.message);
    }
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
    EXPECT_EQ(ErrorOf([&] { ZmwReadStitcher{DataSetIn(dir, {})}; }),
              "dataset names no subreads or HQ-region BAM file with a scraps BAM file beside it");
}

TEST(ZmwReadStitcher, PairThatCannotBeOpenedEndsTheWalk)
{
    TempDir dir;
    WritePair(dir, "a", {1, 2}, {1});
    WritePair(dir, "b", {3}, {3});
    WritePair(dir, "c", {5}, {5});
    // Every pair is opened once to find its place in the walk.
    EXPECT_EQ(
        ErrorOf([&] {
            ZmwReadStitcher{DataSetIn(dir, {PrimaryWithScraps("a"), PrimaryWithScraps("missing")})};
        }),
        "could not open BAM file: '" + dir.File("missing.subreads.bam") + "': No such file or directory");

    const auto dataset =
        DataSetIn(dir, {PrimaryWithScraps("a"), PrimaryWithScraps("b"), PrimaryWithScraps("c")});
    ZmwReadStitcher stitcher{dataset};
    // Gone by the time the walk reaches it.
    std::filesystem::remove(dir.File("b.subreads.bam"));
    EXPECT_EQ(stitcher.NextRaw().size(), 2U);
    EXPECT_EQ(ErrorOf([&] { stitcher.NextRaw(); }),
              "could not open BAM file: '" + dir.File("b.subreads.bam") + "': No such file or directory");
    EXPECT_FALSE(stitcher.HasNext());
}

namespace {

// Every group handed out (as Groups writes them), then " ! " and the error
// that ended the walk, if any.
std::string Walk(const DataSet& dataset)
{
    std::string text;
    try {
        ZmwReadStitcher stitcher{dataset};
        while (stitcher.HasNext()) {
            std::vector<BamRecord> group = stitcher.NextRaw();
            std::string described;
            for (const auto& record : group)
                described += std::string{described.empty() ? "" : " "} +
                             (record.HasScrapRegionType() ? "S" : "P") + std::to_string(record.HoleNumber());
            text += (text.empty() ? "" : "|") + described;
        }
    } catch (const std::exception& e) {
        text += std::string{" ! "} + e.what();
    }
    return text;
}

}  // namespace

// Pairs of one run may be listed in any order (a run delivered in chunks);
// read in the order of their first hole numbers, they hand out the ZMWs in
// ascending order. A ZMW in two pairs, or pairs whose ranges interleave,
// would be handed out twice or out of order: refused, naming both primary
// files, when the stitcher is made if the pairs start alike, else when the
// walk reaches the second pair.
TEST(ZmwReadStitcher, ReadsTheDataSetsPairsInHoleOrderEachZmwOnce)
{
    TempDir dir;
    WritePair(dir, "a", {1, 2}, {2});
    // Starts with a scrap.
    WritePair(dir, "b", {5}, {4, 5});
    WritePair(dir, "c", {9}, {9});
    WritePair(dir, "empty", {}, {});
    WritePair(dir, "aCopy", {1, 2}, {2});
    // Starts with the last ZMW of "a".
    WritePair(dir, "fromTwo", {2, 3}, {3});
    // "e" starts within the range of "d".
    WritePair(dir, "d", {1, 6}, {6});
    WritePair(dir, "e", {4}, {4, 8});
    // Its first ZMW has scraps only, and places it before "c".
    WritePair(dir, "g", {12}, {3, 12});
    const auto primary = [&](const std::string& prefix) { return dir.File(prefix + ".subreads.bam"); };
    const std::string notSix = R"(  <pbds:Filters>
    <pbds:Filter>
      <base:Properties>
        <base:Property Name="zm" Operator="!=" Value="6"/>
      </base:Properties>
    </pbds:Filter>
  </pbds:Filters>
)";

    struct Case
    {
        std::string what;
        std::vector<std::string> listed;
        std::string walk;
        // The reading order, when the stitcher can be made.
        std::vector<std::string> order = {};
        std::string filters = "";
    };
    const std::string abc = "P1|P2 S2|S4|P5 S5|P9 S9";
    const std::string each = "; each ZMW must be in one pair only";
    const std::string ofTheDataset = "file pairs of the dataset " + dir.File("in.subreadset.xml");
    const std::vector<Case> cases = {
        {"in order", {"a", "b", "c"}, abc, {"a", "b", "c"}},
        {"high pair first", {"c", "b", "a"}, abc, {"a", "b", "c"}},
        {"a pair without records goes last", {"empty", "c", "a", "b"}, abc, {"a", "b", "c", "empty"}},
        {"a copy of a pair",
         {"a", "c", "aCopy"},
         " ! ZMW 1 is in two " + ofTheDataset + ", " + primary("a") + " and " + primary("aCopy") + each},
        {"a pair starting with the last ZMW of another",
         {"fromTwo", "a"},
         "P1 ! ZMW 2 is in two " + ofTheDataset + ", " + primary("a") + " and " + primary("fromTwo") + each,
         {"a", "fromTwo"}},
        {"interleaving ranges",
         {"e", "d"},
         "P1 ! " + ofTheDataset + " overlap: " + primary("e") +
             " starts at hole number 4, below hole number 6 of " + primary("d") + each,
         {"d", "e"}},
        {"a pair whose first ZMW has scraps only",
         {"c", "g", "a"},
         "P1|P2 S2|S3 ! " + ofTheDataset + " overlap: " + primary("c") +
             " starts at hole number 9, below hole number 12 of " + primary("g") + each,
         {"a", "g", "c"}},
        // What is handed out counts: the filter leaves the ranges apart.
        {"interleaving ranges, the overlap filtered out", {"e", "d"}, "P1|P4 S4|S8", {"d", "e"}, notSix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Resource> resources;
        for (const auto& prefix : c.listed) resources.push_back(PrimaryWithScraps(prefix));
        const auto dataset = DataSetIn(dir, resources, c.filters);
        EXPECT_EQ(Walk(dataset), c.walk);
        if (c.order.empty()) continue;
        std::vector<std::pair<std::string, std::string>> order;
        for (const auto& prefix : c.order)
            order.emplace_back(primary(prefix), dir.File(prefix + ".scraps.bam"));
        EXPECT_EQ(ZmwReadStitcher::FilePairs(dataset), order);
        EXPECT_EQ(ZmwReadStitcher{dataset}.Pairs(), order);
    }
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

// A filter keeps ZMWs whole: a pair it keeps nothing of is passed over but
// accounted for, read to its end with no record taken, and a ZMW it keeps
// only in part is refused before anything is handed out.
TEST(ZmwReadStitcher, FilterKeepsWholeZmwsAndAccountsForEveryPair)
{
    TempDir dir;
    WritePair(dir, "a", {1, 2}, {1, 2});
    WritePair(dir, "b", {3, 4, 4}, {3});
    const auto filtered = [&](const std::string& property) {
        return DataSetIn(dir, {PrimaryWithScraps("a"), PrimaryWithScraps("b")},
                         "  <pbds:Filters><pbds:Filter><base:Properties>" + property +
                             "</base:Properties></pbds:Filter></pbds:Filters>\n");
    };
    const auto described = [](const std::vector<FileRead>& reads) {
        std::string text;
        for (const auto& read : reads)
            text += std::filesystem::path{read.path}.filename().string() + " " +
                    std::to_string(read.records) + (read.complete ? " complete" : "") + "; ";
        return text;
    };

    // By hole number, and by another column that every record of a ZMW shares.
    for (
        const std::string property :
        {R"(<base:Property Name="zm" Operator="&gt;=" Value="3"/>)",
         R"(<base:Property Name="rq" Operator="&gt;=" Value="0"/><base:Property Name="zm" Operator="&gt;=" Value="3"/>)",
         R"(<base:Property Name="qe" Operator="&gt;=" Value="10"/><base:Property Name="zm" Operator="&gt;=" Value="3"/>)"}) {
        SCOPED_TRACE(property);
        ZmwReadStitcher stitcher{filtered(property)};
        EXPECT_EQ(AllGroups(stitcher), "P3 S3|P4 P4");
        EXPECT_EQ(described(stitcher.FileReads()),
                  "a.subreads.bam 0 complete; a.scraps.bam 0 complete; b.subreads.bam 3 complete; "
                  "b.scraps.bam 1 complete; ");
    }
    {
        ZmwReadStitcher stitcher{filtered(R"(<base:Property Name="zm" Operator="&gt;" Value="10"/>)")};
        EXPECT_FALSE(stitcher.HasNext());
        EXPECT_EQ(described(stitcher.FileReads()),
                  "a.subreads.bam 0 complete; a.scraps.bam 0 complete; b.subreads.bam 0 complete; "
                  "b.scraps.bam 0 complete; ");
    }
    // The second piece of hole 4 starts at 20.
    EXPECT_EQ(ErrorOf([&] {
                  ZmwReadStitcher{filtered(R"(<base:Property Name="qs" Operator="&lt;" Value="15"/>)")};
              }),
              "the filter keeps 1 of the 2 records of ZMW 4 in " + dir.File("b.subreads.bam") + " and " +
                  dir.File("b.scraps.bam") + "; a ZMW is read whole or not at all");
}
