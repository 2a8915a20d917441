/*
 * Tests which output a record goes to, and with which tags, from the region letters of its ZMW.
 * The table-driven test turns a row into one batch, runs a writer over it and reads the BAM files
 * back as SAM lines, reduced to short strings and compared in file order. Base totals are checked
 * as well, so a record counted as written but found in neither file shows in the sums. The other
 * tests cover a letter the writer does not know and the tags stripped while a result is built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bam/header/ReadGroupId.h"
#include "bam/record/BamRecordImpl.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/postprimary/bam/ResultWriterFixture.h"

namespace Zelvor::Test {
namespace {

struct ZmwSpec
{
    int32_t hole;
    std::string letters;
    bool isControl = false;
    bool zmwTypeS = false;
    bool zmwTypeM = false;
};

struct RoutingCase
{
    // Also becomes part of the test's name, so googletest needs it to be unique and free of spaces
    // and punctuation.
    const char* label;
    std::vector<ZmwSpec> zmws;
    bool saveScraps = true;
    bool noBam = false;
    // "hole/begin_end" of every main record, in file order.
    std::vector<std::string> main;
    // "hole/begin_end sc sz" of every scraps record, in file order.
    std::vector<std::string> scraps;
    // Counts main records alone: a control ZMW and a run without BAM files both give 0.
    uint32_t numRecords;
};

// googletest finds this by argument type and prints the label in place of the raw bytes of the
// struct.
void PrintTo(const RoutingCase& c, std::ostream* os)
{
    *os << c.label;
}

std::string Short(const std::string& samLine)
{
    const std::string name = SamColumn(samLine, 0);
    // The name reads movie/hole/begin_end, and cutting after the first slash leaves "7/10_20".
    // Without a slash, find gives npos, npos + 1 wraps to 0 and the whole name is returned.
    return name.substr(name.find('/') + 1);
}

class RoutingTest : public ::testing::TestWithParam<RoutingCase>
{
};

TEST_P(RoutingTest, RecordsGoToTheirFileWithTheirTags)
{
    const RoutingCase& c = GetParam();
    WriterSetup setup;
    setup.params->saveScraps = c.saveScraps;
    setup.params->noBam = c.noBam;
    setup.params->outputFasta = c.noBam;
    auto writer = setup.Make();

    std::vector<ComplexResult> batch;
    for (const ZmwSpec& zmw : c.zmws) {
        batch.push_back(MakeZmw(zmw.hole, zmw.letters, zmw.isControl));
        for (auto& packet : batch.back().packets) {
            packet.zmwTypeS = zmw.zmwTypeS;
            packet.zmwTypeM = zmw.zmwTypeM;
        }
    }
    // What the run compares with the bases read, for every ZMW.
    uint64_t basesWritten = 0;
    // Must come before the batch is moved into the writer. With saveScraps off, the bases of
    // scraps count on neither side of the comparison.
    for (const auto& result : batch) basesWritten += BasesWritten(result, c.saveScraps);
    writer->AddResultsToBuffer(0, std::move(batch));
    ASSERT_EQ(writer->CloseAndValidate(), 0);
    EXPECT_EQ(writer->NumRecords(), c.numRecords);
    uint64_t basesInFiles = 0;
    for (const auto& bam : {setup.Path(".subreads.bam"), setup.Path(".scraps.bam")}) {
        if (!std::filesystem::exists(bam)) continue;
        for (const auto& line : SamLines(bam)) basesInFiles += SamColumn(line, 9).size();
    }
    if (!c.noBam) {
        EXPECT_EQ(basesWritten, basesInFiles);
    }

    const std::string mainBam = setup.Path(".subreads.bam");
    const std::string scrapsBam = setup.Path(".scraps.bam");
    if (c.noBam) {
        EXPECT_FALSE(std::filesystem::exists(mainBam));
        EXPECT_FALSE(std::filesystem::exists(scrapsBam));
        EXPECT_EQ(writer->NumRecords(), 0u);
        return;
    }

    const std::string mainRg = "RG:Z:" + BAM::MakeReadGroupId(testMovie, "SUBREAD");
    const std::string scrapsRg = "RG:Z:" + BAM::MakeReadGroupId(testMovie, "SCRAP");
    std::vector<std::string> main;
    for (const auto& line : SamLines(mainBam)) {
        main.push_back(Short(line));
        EXPECT_EQ(SamTag(line, "RG"), mainRg) << line;
        EXPECT_EQ(SamTag(line, "sc"), "") << line;
        EXPECT_EQ(SamTag(line, "sz"), "") << line;
    }
    EXPECT_EQ(main, c.main);

    if (!c.saveScraps) {
        EXPECT_FALSE(std::filesystem::exists(scrapsBam));
        return;
    }
    std::vector<std::string> scraps;
    for (const auto& line : SamLines(scrapsBam)) {
        EXPECT_EQ(SamTag(line, "RG"), scrapsRg) << line;
        // SamTag returns the whole field, such as "sc:A:L", and substr(5) leaves the value. A
        // record without the tag gives an empty string, on which substr(5) throws and so fails the
        // case.
        scraps.push_back(Short(line) + " " + SamTag(line, "sc").substr(5) + " " +
                         SamTag(line, "sz").substr(5));
    }
    EXPECT_EQ(scraps, c.scraps);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoutingTest,
    ::testing::Values(
        RoutingCase{"interleaved",
                    {{7, "AIAIA"}},
                    true,
                    false,
                    {"7/10_20", "7/30_40"},
                    {"7/0_10 A N", "7/20_30 A N", "7/40_50 A N"},
                    2},
        RoutingCase{"control", {{8, "IA", true}}, true, false, {}, {"8/0_10 F C", "8/10_20 A C"}, 0},
        RoutingCase{"scrapsOff", {{11, "AIA"}}, false, false, {"11/10_20"}, {}, 1},
        RoutingCase{"noBam", {{12, "AIA"}}, true, true, {}, {}, 0},
        RoutingCase{"wholeRead", {{13, "P"}}, true, false, {"13/0_10"}, {}, 1},
        RoutingCase{"otherScrapLetters",
                    {{14, "LFBI"}},
                    true,
                    false,
                    {"14/30_40"},
                    {"14/0_10 L N", "14/10_20 F N", "14/20_30 B N"},
                    1},
        RoutingCase{"zmwTypeS", {{15, "AI", false, true}}, true, false, {"15/10_20"}, {"15/0_10 A S"}, 1},
        RoutingCase{
            "zmwTypeM", {{17, "AI", false, false, true}}, true, false, {"17/10_20"}, {"17/0_10 A M"}, 1},
        RoutingCase{"controlBeatsTypeS",
                    {{16, "AI", true, true}},
                    true,
                    false,
                    {},
                    {"16/0_10 A C", "16/10_20 F C"},
                    0}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return std::string(info.param.label); });

// A ZMW whose packets hold a letter no output has a place for would be left
// out of every output while the run ends as complete: the writer stops
// instead, naming the ZMW and the letter, and nothing is published.
TEST(RoutingLog, AnUnknownLetterStopsTheWriterNamingTheZmw)
{
    CapturingSink sink;
    WriterSetup setup;
    setup.params->outputFasta = true;
    auto writer = setup.Make();
    std::vector<ComplexResult> batch;
    batch.push_back(MakeZmw(40, "I"));
    batch.push_back(MakeZmw(41, "IN"));
    writer->AddResultsToBuffer(0, std::move(batch));
    EXPECT_EQ(writer->CloseAndValidate(), 1);
    EXPECT_EQ(writer->FailureText(),
              std::string{"Writing the output failed: ZMW 41: record "} + testMovie +
                  "/41/10_20: expected a region type of A, B, F, I, L or P, found 'N'");
    for (const auto& name : setup.Files()) EXPECT_TRUE(name.ends_with(".tmp")) << name;
}

TEST(ComplexResultTest, FilteredAndControlPacketsLoseContextAndBarcodeTags)
{
    const auto tagged = [](RegionLabelType type, bool control, bool onlyBq) {
        ResultPacket packet = MakePacket(type, 5, 0, 10, control);
        auto& impl = packet.record.Impl();
        impl.RemoveTag("cx");
        if (!onlyBq) {
            impl.AddTag("cx", BAM::Tag(static_cast<uint8_t>(3)));
            impl.AddTag("bc", BAM::Tag(std::vector<uint16_t>{1, 2}));
        }
        impl.AddTag("bq", BAM::Tag(static_cast<uint8_t>(40)));
        return packet;
    };
    struct Row
    {
        RegionLabelType type;
        bool control;
        bool onlyBq;
        bool stripped;
    };
    // Filtered packets and the packets of a control are stripped, while a plain insert keeps its
    // tags. The last row shows that bq goes even when cx and bc are absent.
    for (const Row& row :
         {Row{RegionLabelType::FILTERED, false, false, true},
          Row{RegionLabelType::INSERT, false, false, false}, Row{RegionLabelType::INSERT, true, false, true},
          Row{RegionLabelType::ADAPTER, true, false, true},
          Row{RegionLabelType::FILTERED, false, true, true}}) {
        std::vector<ResultPacket> packets;
        packets.push_back(tagged(row.type, row.control, row.onlyBq));
        // The tags are removed while the result is built from its packets, so no writer is needed
        // here.
        const ComplexResult result = MakeResult(std::move(packets));
        const auto& impl = result.packets.front().record.Impl();
        SCOPED_TRACE(std::string(1, static_cast<char>(row.type)) + (row.control ? " control" : ""));
        EXPECT_EQ(impl.HasTag("bq"), !row.stripped);
        EXPECT_EQ(impl.HasTag("cx"), !row.stripped && !row.onlyBq);
        EXPECT_EQ(impl.HasTag("bc"), !row.stripped && !row.onlyBq);
        // Everything else stays.
        EXPECT_TRUE(impl.HasTag("zm"));
        EXPECT_TRUE(impl.HasTag("qs"));
        EXPECT_TRUE(impl.HasTag("rq"));
    }
}

}  // namespace
}  // namespace Zelvor::Test
