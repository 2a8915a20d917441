/*
 * Builds result writers from a prepared setup and checks the BAM headers they produce. Each setup
 * is filled in before the writer is made, because the run header, run facts and parameters are
 * handed over at construction. Some tests then close the writer and read its files back through
 * samtools; others ask the writer's read group directly. Expected headers come from shared text
 * constants, so a change in the order of features or program records shows up as a string
 * difference. The last test covers setups from which no writer can be built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bam/header/ReadGroupId.h"
#include "tests/postprimary/bam/ResultWriterFixture.h"
#include "tests/support/ErrorOf.h"

namespace Zelvor::Test {
namespace {

using Primary::PacketFieldName;

// Runs past the read group's description to the end of its line: the description stops after
// FRAMERATEHZ, and the tab begins the PU and PM fields. The text is compared exactly, so the order
// of the features matters. It differs from the order in which the test below adds the packet
// fields.
const std::string features =
    "DeletionTag=dt;Ipd:Frames=ip;PulseWidth:Frames=pw;PulseMergeQV=pg;PulseCall=pc;PrePulseFrames=pd;"
    "PulseCallWidth=px;StartFrame=sf;PulseExclusion=pe;BINDINGKIT=101-789-500;SEQUENCINGKIT=101-826-100;"
    "BASECALLERVERSION=5.0.0;FRAMERATEHZ=80.000000\tPU:m54006_190101_000000\tPM:OSTREL\n";

// The first two records come from versions in the run header: major 4 and minor 1 give 4.1.0, and
// the writer version 2.1 is taken as it is. The third belongs to the programs the caller passes
// in, and it has to follow the other two.
const std::string programs =
    "@PG\tID:tobFormat\tPN:tobformat\tVN:4.1.0\n"
    "@PG\tID:tobwriter\tPN:tobwriter\tVN:2.1\n"
    "@PG\tID:trellan_1\tPN:trellan\tVN:1.2.3\tCL:morvane -o run1 in.bam in.scraps.bam\n";

// Only the read type varies between headers. It enters twice, in the description and in the id
// derived from the movie name, so both must agree for the comparison to hold.
std::string ExpectedHeader(const std::string& readType)
{
    return "@HD\tVN:1.5\tSO:unknown\tzv:3.0.7\n@RG\tID:" + BAM::MakeReadGroupId(testMovie, readType) +
           "\tPL:ZELVOR\tDS:READTYPE=" + readType + ";" + features + programs;
}

// One output kind: the two mode flags that select it, the suffix of its main file and the read
// type that file declares. With both flags set the polymerase mode wins, giving zmws rather than
// hqregions.
struct KindCase
{
    bool polymeraseReadMode;
    bool hqRegionMode;
    std::string mainSuffix;
    std::string readType;
};

TEST(OutputHeaders, EachKindWritesItsFilesWithOneReadGroupAndTheProgramChain)
{
    for (const KindCase& kind : {KindCase{false, false, "subreads", "SUBREAD"},
                                 KindCase{false, true, "hqregions", "HQREGION"},
                                 KindCase{true, true, "zmws", "ZMW"}}) {
        SCOPED_TRACE(kind.mainSuffix);
        WriterSetup setup;
        setup.params->polymeraseReadMode = kind.polymeraseReadMode;
        setup.params->hqRegionMode = kind.hqRegionMode;
        setup.header.tobMajorVersion_ = 4;
        setup.header.tobMinorVersion_ = 1;
        setup.header.tobWriterVersion_ = "2.1";
        setup.rmd->bindingKit = "101-789-500";
        setup.rmd->sequencingKit = "101-826-100";
        // No field here stands for PulseExclusion. It is still expected in the header, because
        // internalMode_ is set to 1 below and pulse-level output declares it regardless of the
        // fields.
        for (auto field : {PacketFieldName::DEL_TAG, PacketFieldName::IPD_LL, PacketFieldName::PW_LL,
                           PacketFieldName::LABEL, PacketFieldName::PULSE_MRG_QV, PacketFieldName::PD_LL,
                           PacketFieldName::PX_LL, PacketFieldName::START_FRAME})
            setup.header.packetFields_.emplace_back(field);
        setup.header.internalMode_ = 1;
        auto writer = setup.Make();
        // The files are read back only after a successful close; ASSERT stops the test here, as
        // comparing unfinished files would only add misleading failures.
        ASSERT_EQ(writer->CloseAndValidate(), 0);

        EXPECT_EQ(SamtoolsView(setup.Path("." + kind.mainSuffix + ".bam"), true), ExpectedHeader(kind.readType));
        EXPECT_EQ(SamtoolsView(setup.Path(".scraps.bam"), true), ExpectedHeader("SCRAP"));
        // The id depends on the read type, so the main and scraps groups of one movie must not
        // share one. Records could not be assigned to a group otherwise.
        EXPECT_NE(writer->ReadGroup().Id(), writer->ScrapsReadGroup().Id());
    }
}

TEST(OutputHeaders, PacketFieldsDecideTheBaseFeatures)
{
    // One run header and the read group expected from it. Features are compared as a map, so their
    // order plays no part here, unlike in the full header text above.
    struct Row
    {
        std::vector<PacketFieldName::RawEnum> fields;
        bool pulseLevel;                              // the run header's internal mode
        std::map<std::string, std::string> expected;  // feature name -> tag, by feature name
        BAM::FrameCodec codec;                        // of ip (V1 as well where the run has none)
    };
    using BAM::BaseFeature;
    using BAM::FrameCodec;
    // Every pulse-level record carries its pulse calls and exclusions.
    const std::map<std::string, std::string> pulseFeatures = {{"PulseCall", "pc"}, {"PulseExclusion", "pe"}};
    // Takes the first map by value and returns the enlarged copy, leaving pulseFeatures unchanged
    // for the next row. On a duplicate name, insert keeps the entry already in the first map.
    const auto with = [](std::map<std::string, std::string> a, const std::map<std::string, std::string>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    // Pulse features follow the level of the data, not the encoding of ip
    // and pw: base-level frame counts have no pulse calls, pulse-level codes
    // do. Other per-pulse features are declared when the records hold them.
    const std::vector<Row> rows = {
        {{PacketFieldName::IPD_LL, PacketFieldName::PW_LL},
         true,
         with({{"Ipd", "ip"}, {"PulseWidth", "pw"}}, pulseFeatures),
         FrameCodec::RAW},
        {{PacketFieldName::IPD_LL, PacketFieldName::PW_LL},
         false,
         {{"Ipd", "ip"}, {"PulseWidth", "pw"}},
         FrameCodec::RAW},
        {{PacketFieldName::IPD_V1, PacketFieldName::PW_V1},
         true,
         with({{"Ipd", "ip"}, {"PulseWidth", "pw"}}, pulseFeatures),
         FrameCodec::V1},
        {{PacketFieldName::IPD_LL}, false, {{"Ipd", "ip"}}, FrameCodec::RAW},
        {{PacketFieldName::IPD_V1, PacketFieldName::PW_V1},
         false,
         {{"Ipd", "ip"}, {"PulseWidth", "pw"}},
         FrameCodec::V1},
        {{PacketFieldName::LABEL, PacketFieldName::PX_LL, PacketFieldName::START_FRAME},
         false,
         {},
         FrameCodec::V1},
        {{PacketFieldName::LAB_QV}, true, with({{"LabelQV", "pq"}}, pulseFeatures), FrameCodec::V1},
        {{PacketFieldName::START_FRAME}, true, with({{"StartFrame", "sf"}}, pulseFeatures), FrameCodec::V1},
        {{PacketFieldName::PD_LL, PacketFieldName::PX_LL, PacketFieldName::PULSE_MRG_QV},
         true,
         with({{"PrePulseFrames", "pd"}, {"PulseCallWidth", "px"}, {"PulseMergeQV", "pg"}}, pulseFeatures),
         FrameCodec::V1},
        {{PacketFieldName::SUB_QV, PacketFieldName::LAB_QV, PacketFieldName::PKMID2_LL},
         false,
         {{"SubstitutionQV", "sq"}, {"LabelQV", "pq"}, {"PkMid2", "pi"}},
         FrameCodec::V1},
    };
    // For example, PD_LL, PX_LL and PULSE_MRG_QV at pulse level give five features: pd, px and pg
    // from the fields, pc and pe from the level. LABEL, PX_LL and START_FRAME at base level give
    // none at all.
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        WriterSetup setup;
        for (auto field : rows[i].fields) setup.header.packetFields_.emplace_back(field);
        setup.header.internalMode_ = rows[i].pulseLevel ? 1 : 0;
        auto writer = setup.Make();
        // Hides the text constant of the same name. Feature enums are turned into their names so
        // that a mismatch prints readable text.
        std::map<std::string, std::string> features;
        for (const auto& [feature, tag] : writer->ReadGroup().Features())
            features[BAM::BaseFeatureName(feature)] = tag;
        EXPECT_EQ(features, rows[i].expected);
        EXPECT_EQ(writer->ReadGroup().IpdCodec(), rows[i].codec);
        EXPECT_EQ(writer->CloseAndValidate(), 0);
    }
}

TEST(OutputHeaders, ReadGroupFieldsFromTheRunFacts)
{
    WriterSetup setup;
    setup.header.chipLayoutName_ = "Tolvek_1p0_QMV";
    // A negative rate stands for an input that has none. It must become an empty string, not a
    // printed -1, and the FRAMERATEHZ key has to disappear from the description with it.
    setup.header.frameRateHz_ = -1.0;
    auto writer = setup.Make();
    const auto& rg = writer->ReadGroup();
    EXPECT_EQ(rg.PlatformModel(), BAM::PlatformModelType::OSTRELII);
    // An input without a frame rate: the output states none either.
    EXPECT_EQ(rg.FrameRateHz(), "");
    EXPECT_EQ(rg.EncodeSamDescription().find("FRAMERATEHZ"), std::string::npos);
    EXPECT_EQ(rg.BindingKit(), "");
    EXPECT_EQ(rg.SequencingKit(), "");
    // No IPD or pulse width field was added, so both codecs fall back to V1.
    EXPECT_EQ(rg.IpdCodec(), BAM::FrameCodec::V1);
    EXPECT_EQ(rg.PulseWidthCodec(), BAM::FrameCodec::V1);
    ASSERT_EQ(writer->CloseAndValidate(), 0);
    // Without format or writer versions only the caller's programs remain.
    EXPECT_EQ(SamtoolsView(setup.Path(".subreads.bam"), true).find("tob"), std::string::npos);
}

// Records that keep the input's barcodes refer to its barcode set: the
// outputs declare it as the input did. Adapters called anew drop both.
TEST(OutputHeaders, TheInputsBarcodeSetIsKeptWithItsBarcodes)
{
    for (const bool callAdapters : {false, true}) {
        SCOPED_TRACE(callAdapters ? "adapters called" : "input calls kept");
        WriterSetup setup;
        setup.rmd->barcodeSetDeclared = true;
        setup.rmd->barcodeFile = "set.fasta";
        setup.rmd->barcodeHash = "0a1b";
        setup.rmd->barcodeCount = 96;
        setup.rmd->barcodeMode = 2;
        setup.rmd->barcodeQuality = BAM::BarcodeQualityType::PROBABILITY;
        if (callAdapters) setup.params->adapters = "adapters.fasta";
        auto writer = setup.Make();
        ASSERT_EQ(writer->CloseAndValidate(), 0);
        // The leading semicolon ties the block to the end of the preceding description entry. Mode
        // 2 is expected to be written as Tailed.
        const std::string barcodes =
            ";BarcodeFile=set.fasta;BarcodeHash=0a1b;BarcodeCount=96;BarcodeMode=Tailed;BarcodeQuality=Probability";
        for (const auto* suffix : {".subreads.bam", ".scraps.bam"}) {
            const std::string header = SamtoolsView(setup.Path(suffix), true);
            EXPECT_EQ(header.find(barcodes) != std::string::npos, !callAdapters) << header;
            // When the set is kept, the first "Barcode" in the header must sit one character after
            // the block's semicolon, so no other barcode entry comes before it. With adapters
            // called, the word must not occur anywhere.
            EXPECT_EQ(header.find("Barcode"), callAdapters ? std::string::npos : header.find(barcodes) + 1);
        }
    }
}

TEST(OutputHeaders, ConstructionFailures)
{
    WriterSetup setup;
    std::shared_ptr<RuntimeMetaData> noFacts;
    // Parameters and run facts are both null here, and the message names the parameters, so that
    // check comes first. The next call supplies the parameters to reach the check on the run
    // facts.
    EXPECT_NE(ErrorOf([&] { ResultWriter(nullptr, noFacts, setup.header, setup.programs, false); })
                  .find("\"UserParameters parameters was not allocated (was null)\""),
              std::string::npos);
    EXPECT_NE(ErrorOf([&] { ResultWriter(setup.params.get(), noFacts, setup.header, setup.programs, false); })
                  .find("\"RuntimeMetaData parameters was not allocated (was null)\""),
              std::string::npos);
    setup.header.chipLayoutName_ = "NoSuchChip";
    EXPECT_NE(ErrorOf([&] { setup.Make(); }).find("NoSuchChip"), std::string::npos);
    // Nothing is left behind by a writer that could not be built.
    for (const auto& name : setup.Files()) ADD_FAILURE() << name;

    // Restores a known chip name so that the missing output directory is the only thing left to
    // fail. ErrorOf gives "no error" when nothing is thrown, so any error text passes.
    setup.header.chipLayoutName_ = "OstrEL_4.0_KBX2";
    setup.params->outputPrefix = setup.dir.File("absent/run1");
    EXPECT_NE(ErrorOf([&] { setup.Make(); }), "no error");
}

}  // namespace
}  // namespace Zelvor::Test
