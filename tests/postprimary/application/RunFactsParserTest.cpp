/*
 * Feeds RunFactsParser with headers built in memory and checks what ParseHeader makes of a primary
 * and a scraps header. One call merges the read groups of both into the run facts, the run header
 * and the list of base features, appends program records to the caller's list and returns the run
 * number. Headers that disagree or are not supported end in an exception whose text is compared in
 * full. Helpers build read groups that agree by default, so a test changes just the field it is
 * about. Some tests parse several times with one parser, which also shows that later results
 * replace earlier ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ProgramInfo.h"
#include "bam/header/ReadGroupInfo.h"
#include "postprimary/application/RunFactsParser.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::BAM::BamHeader;
using Zelvor::BAM::BarcodeModeType;
using Zelvor::BAM::BarcodeQualityType;
using Zelvor::BAM::BaseFeature;
using Zelvor::BAM::FrameCodec;
using Zelvor::BAM::PlatformModelType;
using Zelvor::BAM::ProgramInfo;
using Zelvor::BAM::ReadGroupInfo;
using Zelvor::Test::ErrorOf;

namespace {

// A read group of an OSTREL II run as primary analysis writes it.
ReadGroupInfo Group(const std::string& id)
{
    // Two groups from this helper differ only in their id. Tests chain a further setter onto the
    // result to override one value, and that value is then the sole cause of a refusal.
    return ReadGroupInfo{}
        .Id(id)
        .MovieName("m1")
        .ReadType("SUBREAD")
        .PlatformModel(PlatformModelType::OSTRELII)
        .BasecallerVersion("5.0.1")
        .BindingKit("101-1")
        .SequencingKit("101-2")
        .FrameRateHz("100");
}

ReadGroupInfo Barcoded(ReadGroupInfo group, const std::string& file, BarcodeModeType mode,
                       BarcodeQualityType quality = BarcodeQualityType::SCORE)
{
    // All five barcode keys are set here, so a set with a key missing cannot be made this way; the
    // test of partial sets decodes a description text instead. Count and hash are fixed at 8 and
    // h1, and cases that need others chain a setter after the call.
    return group.HasBarcodeData(true)
        .BarcodeFile(file)
        .BarcodeHash("h1")
        .BarcodeCount(8)
        .BarcodeMode(mode)
        .BarcodeQuality(quality);
}

BamHeader HeaderOf(const std::vector<ReadGroupInfo>& groups, const std::vector<ProgramInfo>& programs = {})
{
    BamHeader header;
    // Without arguments beyond an empty list the result is a header with neither read groups nor
    // programs, which tests use for an absent scraps side.
    for (const auto& group : groups) header.AddReadGroup(group);
    header.Programs(programs);
    return header;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // Changes the first occurrence only. The searched text has to be present: otherwise find
    // returns npos and replace throws std::out_of_range.
    return text.replace(text.find(from), from.size(), to);
}

ProgramInfo Program(const std::string& id, const std::string& name, const std::string& version = "1.0")
{
    return ProgramInfo{id}.Name(name).Version(version);
}

}  // namespace

TEST(RunFactsParser, AgreeingReadGroupsGiveTheRunFactsAndTheRunHeader)
{
    RunFactsParser parser;
    std::vector<ProgramInfo> programs;
    // Group a1 has no basecaller version and c3 no binding kit, yet the headers agree: an empty
    // value is passed over and the run takes the one another group gives. The frame rates 100 and
    // 100.000 differ as text but are equal as numbers.
    const int run = parser.ParseHeader(
        HeaderOf({Group("a1").BasecallerVersion(""), Group("b2")}),
        HeaderOf(
            {Group("c3").FrameRateHz("100.000").BindingKit("").PlatformModel(PlatformModelType::OSTRELII)}),
        &programs);
    // No header holds a program record, so the run number is 0 and nothing is added to the list.
    EXPECT_EQ(run, 0);
    EXPECT_TRUE(programs.empty());

    const auto& rmd = *parser.RunFacts();
    // Taken from group b2, as a1 leaves the version empty.
    EXPECT_EQ(rmd.basecallerVersion, "5.0.1");
    EXPECT_EQ(rmd.bindingKit, "101-1");
    EXPECT_EQ(rmd.sequencingKit, "101-2");
    EXPECT_EQ(rmd.platform, Platform::OSTRELII);
    EXPECT_EQ(rmd.movieName, "m1");
    // With no barcode data in any read group the count keeps -1 and the file name stays empty.
    EXPECT_EQ(rmd.barcodeCount, -1);
    EXPECT_TRUE(rmd.barcodeFile.empty());
    EXPECT_TRUE(rmd.datasetName.empty());

    const auto& header = *parser.RunHeader();
    EXPECT_EQ(header.chipLayoutName_, "Tolvek_1p0_QMV");
    EXPECT_EQ(header.basecallerVersion_, "5.0.1");
    EXPECT_EQ(header.frameRateHz_, 100.0);
    // Without a tobFormat program record the version falls back to zeros, and the writer version
    // stays empty.
    EXPECT_EQ(header.TobVersion(), "0.0.0");
    EXPECT_TRUE(header.tobWriterVersion_.empty());

    // OSTREL has its own layout; a run without a frame rate keeps the marker.
    RunFactsParser ostrel;
    // The empty scraps header adds nothing, so the platform comes from the single primary group.
    // Its empty frame rate leaves -1.0 in the run header.
    ostrel.ParseHeader(HeaderOf({Group("a1").PlatformModel(PlatformModelType::OSTREL).FrameRateHz("")}),
                       HeaderOf({}), &programs);
    EXPECT_EQ(ostrel.RunFacts()->platform, Platform::OSTREL);
    EXPECT_EQ(ostrel.RunHeader()->chipLayoutName_, "OstrEL_4.0_KBX3");
    EXPECT_EQ(ostrel.RunHeader()->frameRateHz_, -1.0);
}

TEST(RunFactsParser, DisagreeingOrUnsupportedHeadersAreRefusedInCheckOrder)
{
    // Needs no second difference: the model itself is refused with its own message, although it
    // also differs from the platform of a1.
    const auto nimra = Group("b2").PlatformModel(PlatformModelType::NIMRA);
    struct Case
    {
        std::string name;
        std::vector<ReadGroupInfo> primary;
        std::vector<ReadGroupInfo> scraps;
        std::string error;
    };
    // Read group b2 of the primary header against a1 before it.
    const auto inPrimary = [](const std::string& field, const std::string& expected,
                              const std::string& found) {
        // Fits cases where a1 supplied the run's value and b2 of the same header contradicts it.
        // Cases with the offending group in the scraps header, or with the value supplied by
        // another group, spell the text out.
        return "the primary header: read group b2: " + field + ": expected " + expected +
               " (as in the primary header, read group a1), found " + found;
    };
    // Where two fields differ, the message shows which is checked first: the basecaller version
    // before the binding kit, and the platform before the movie name. A run value belongs to the
    // first group that names one, so with an empty movie name on a1 the message refers to b2.
    // Barcode files are stricter than kits, since an empty name against bc.fasta is a difference
    // in either order. VD alone passes the merge and fails the later test of supported platforms.
    const std::vector<Case> cases = {
        // Each names the read group and its file, the run's value and where it came from.
        {"basecaller",
         {Group("a1"), Group("b2").BasecallerVersion("5.0.2")},
         {},
         "BasecallerVersion differ! " + inPrimary("BASECALLERVERSION", "5.0.1", "5.0.2")},
        {"basecaller before kits",
         {Group("a1"), Group("b2").BasecallerVersion("6").BindingKit("x")},
         {},
         "BasecallerVersion differ! " + inPrimary("BASECALLERVERSION", "5.0.1", "6")},
        {"binding kit",
         {Group("a1")},
         {Group("b2").BindingKit("x")},
         "BindingKits differ! the scraps header: read group b2: BINDINGKIT: expected 101-1 (as in the "
         "primary header, read group a1), found x"},
        {"sequencing kit",
         {Group("a1"), Group("b2").SequencingKit("x")},
         {},
         "SequencingKits differ! " + inPrimary("SEQUENCINGKIT", "101-2", "x")},
        {"NIMRA", {Group("a1"), nimra}, {}, "NIMRA not supported in TRELLAN"},
        {"platform model out of range",
         {Group("a1").PlatformModel(static_cast<PlatformModelType>(7))},
         {},
         "Unsupported source platform"},
        {"platforms",
         {Group("a1").PlatformModel(PlatformModelType::OSTREL), Group("b2")},
         {},
         "Platforms differ! " + inPrimary("PM", "OSTREL", "OSTRELII")},
        {"platform before movie",
         {Group("a1"), Group("b2").PlatformModel(PlatformModelType::VD).MovieName("m2")},
         {},
         "Platforms differ! " + inPrimary("PM", "OSTRELII", "VD")},
        {"movie names",
         {Group("a1")},
         {Group("b2").MovieName("m2")},
         "MovieNames differ! the scraps header: read group b2: PU: expected m1 (as in the primary header, "
         "read group a1), found m2"},
        {"movie of a read group that names none at first",
         {Group("a1").MovieName(""), Group("b2")},
         {Group("c3").MovieName("m3")},
         "MovieNames differ! the scraps header: read group c3: PU: expected m1 (as in the primary header, "
         "read group b2), found m3"},
        {"frame rates",
         {Group("a1"), Group("b2").FrameRateHz("80")},
         {},
         "FrameRateHz differ! " + inPrimary("FRAMERATEHZ", "100", "80")},
        {"barcode counts",
         {Barcoded(Group("a1"), "bc.fasta", BarcodeModeType::SYMMETRIC),
          Barcoded(Group("b2"), "bc.fasta", BarcodeModeType::SYMMETRIC).BarcodeCount(9)},
         {},
         "BarcodeCounts differ! " + inPrimary("BarcodeCount", "8", "9")},
        {"barcode files, empty second",
         {Barcoded(Group("a1"), "bc.fasta", BarcodeModeType::SYMMETRIC),
          Barcoded(Group("b2"), "", BarcodeModeType::SYMMETRIC)},
         {},
         "BarcodeFile differ! " + inPrimary("BarcodeFile", "bc.fasta", "an empty value")},
        {"barcode files, empty first",
         {Barcoded(Group("a1"), "", BarcodeModeType::SYMMETRIC)},
         {Barcoded(Group("b2"), "bc.fasta", BarcodeModeType::SYMMETRIC)},
         "BarcodeFile differ! the scraps header: read group b2: BarcodeFile: expected an empty value (as in "
         "the "
         "primary header, read group a1), found bc.fasta"},
        {"barcode hashes",
         {Barcoded(Group("a1"), "bc.fasta", BarcodeModeType::SYMMETRIC),
          Barcoded(Group("b2"), "bc.fasta", BarcodeModeType::SYMMETRIC).BarcodeHash("h2")},
         {},
         "BarcodeHash differ! " + inPrimary("BarcodeHash", "h1", "h2")},
        {"barcode mode None",
         {Barcoded(Group("a1"), "bc.fasta", BarcodeModeType::NONE)},
         {},
         "Invalid BarcodeModeType in BAM file!"},
        {"VD merges but is not supported",
         {Group("a1").PlatformModel(PlatformModelType::VD)},
         {},
         "Only OSTREL and OSTRELII platforms supported for trellan"},
        {"no read group anywhere", {}, {}, "Only OSTREL and OSTRELII platforms supported for trellan"},
        {"no primary read group",
         {},
         {Group("a1").PlatformModel(PlatformModelType::OSTREL)},
         "No read group in header"},
    };
    for (const auto& c : cases) {
        // A new parser for each case keeps facts from a refused header out of the next one.
        RunFactsParser parser;
        std::vector<ProgramInfo> programs;
        EXPECT_EQ(ErrorOf([&] { parser.ParseHeader(HeaderOf(c.primary), HeaderOf(c.scraps), &programs); }),
                  c.error)
            << c.name;
    }
}

TEST(RunFactsParser, BarcodeFactsComeFromTheReadGroupsWithBarcodeData)
{
    RunFactsParser parser;
    std::vector<ProgramInfo> programs;
    // Group c3 has no barcode data and still does not clash with a1 and b2. Only groups that carry
    // barcode data are compared, and the set they agree on becomes that of the run.
    parser.ParseHeader(HeaderOf({Barcoded(Group("a1"), "bc.fasta", BarcodeModeType::ASYMMETRIC,
                                          BarcodeQualityType::PROBABILITY),
                                 Group("c3")}),
                       HeaderOf({Barcoded(Group("b2"), "bc.fasta", BarcodeModeType::ASYMMETRIC,
                                          BarcodeQualityType::PROBABILITY)}),
                       &programs);
    const auto& rmd = *parser.RunFacts();
    EXPECT_TRUE(rmd.barcodeSetDeclared);
    EXPECT_EQ(rmd.barcodeCount, 8);
    EXPECT_EQ(rmd.barcodeFile, "bc.fasta");
    EXPECT_EQ(rmd.barcodeHash, "h1");
    // The mode is stored as a number: 1 for asymmetric here, and 2 for tailed in the second parse
    // below.
    EXPECT_EQ(rmd.barcodeMode, 1);
    EXPECT_EQ(rmd.barcodeQuality, BarcodeQualityType::PROBABILITY);
    EXPECT_FALSE(rmd.barcodeQualityIsScore);

    auto user = std::make_shared<UserParameters>(0, nullptr);
    // Mode 1 turns the user's setting to 1. The same object is used again below, so the later 0
    // proves that the call writes the setting for other modes too.
    DecideAsymmetricBarcodes(*user, rmd);
    EXPECT_EQ(user->asymmetricBarcodes.load(), 1);

    // Parsing again with the same parser replaces the facts. The quality type is now the default
    // SCORE of the helper, so the flag that was false turns true.
    parser.ParseHeader(HeaderOf({Barcoded(Group("a1"), "bc.fasta", BarcodeModeType::TAILED)}), HeaderOf({}),
                       &programs);
    EXPECT_EQ(parser.RunFacts()->barcodeMode, 2);
    EXPECT_TRUE(parser.RunFacts()->barcodeQualityIsScore);
    // The facts are fetched anew from the parser, because rmd was bound to the result of the first
    // parse.
    DecideAsymmetricBarcodes(*user, *parser.RunFacts());
    EXPECT_EQ(user->asymmetricBarcodes.load(), 0);

    // After two runs with barcodes, a run without them must not inherit the declaration.
    parser.ParseHeader(HeaderOf({Group("a1")}), HeaderOf({Group("b2")}), &programs);
    EXPECT_FALSE(parser.RunFacts()->barcodeSetDeclared);
}

// The outputs declare the input's barcode set for the records that keep its
// barcodes: a set named in part would come out with values nobody gave it,
// and read groups naming different modes or quality types leave no one set
// to declare.
TEST(RunFactsParser, ABarcodeSetNamedInPartOrTwoWaysIsRefused)
{
    // Every case derives its description from this text, by removing a key or replacing a value.
    // Replace and the key search take the first match, so the values have to stay distinguishable.
    const std::string complete =
        "BarcodeFile=bc.fasta;BarcodeHash=h1;BarcodeCount=8;BarcodeMode=Symmetric;BarcodeQuality=Score";
    // Decoding a description leaves a key truly absent when the text lacks it, whereas the setters
    // used by Barcoded give each key a value.
    const auto described = [](const std::string& id, const std::string& description) {
        ReadGroupInfo group = Group(id);
        group.DecodeSamDescription("READTYPE=SUBREAD;" + description);
        return group;
    };
    // Cuts one key out of the complete text. The key must occur in it, since erase throws
    // std::out_of_range when handed npos.
    const auto without = [&](const std::string& key) {
        std::string text = complete;
        const size_t at = text.find(key);
        const size_t end = text.find(';', at);
        // The + 1 takes the semicolon along. BarcodeQuality is the last key and has none after it,
        // so everything to the end is erased.
        text.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
        // Removing the last key leaves "BarcodeMode=Symmetric;" at the end, and the dangling
        // semicolon is dropped here.
        if (!text.empty() && text.back() == ';') text.pop_back();
        return text;
    };
    // Common tail of the messages for a missing key; each case puts the header, the read group and
    // the key's name in front.
    const std::string beside =
        ": expected a value beside the other barcode keys (BarcodeFile, BarcodeHash, BarcodeCount, "
        "BarcodeMode "
        "and BarcodeQuality declare a barcode set together), found none";
    struct Case
    {
        std::string name;
        std::vector<ReadGroupInfo> primary;
        std::vector<ReadGroupInfo> scraps;
        std::string error;
    };
    // A key that is present but empty gets a different message from one that is absent, as the two
    // file name cases show. The count 4294967296 is 2 to the power of 32, which would become 0 if
    // cut to 32 bits, so it has to be refused by its full value. Modes and quality types are
    // compared across both headers, and the message names the group that declared the first one.
    const std::vector<Case> cases = {
        {"complete", {described("a1", complete)}, {described("b2", complete)}, "no error"},
        {"no file",
         {described("a1", without("BarcodeFile"))},
         {},
         "the primary header: read group a1: BarcodeFile" + beside},
        {"no hash",
         {described("a1", complete)},
         {described("b2", without("BarcodeHash"))},
         "the scraps header: read group b2: BarcodeHash" + beside},
        {"no count",
         {described("a1", without("BarcodeCount"))},
         {},
         "the primary header: read group a1: BarcodeCount" + beside},
        {"no mode",
         {described("a1", without("BarcodeMode"))},
         {},
         "the primary header: read group a1: BarcodeMode" + beside},
        {"no quality type",
         {described("a1", without("BarcodeQuality"))},
         {},
         "the primary header: read group a1: BarcodeQuality" + beside},
        {"an empty file name",
         {described("a1", "BarcodeFile=;" + without("BarcodeFile"))},
         {},
         "the primary header: read group a1: BarcodeFile: expected the name of the barcode set's file, found "
         "an empty value"},
        {"a count beyond 32 bits",
         {described("a1", Replace(complete, "Count=8", "Count=4294967296"))},
         {},
         "the primary header: read group a1: BarcodeCount: expected at most 2147483647 barcodes, found "
         "4294967296"},
        {"two modes",
         {described("a1", complete)},
         {described("b2", Replace(complete, "Symmetric", "Asymmetric"))},
         "the scraps header: read group b2: BarcodeMode: expected Symmetric, as read group a1 declares, "
         "found Asymmetric"},
        {"two quality types",
         {described("a1", complete), described("a2", Replace(complete, "Score", "Probability"))},
         {},
         "the primary header: read group a2: BarcodeQuality: expected Score, as read group a1 declares, "
         "found Probability"},
        {"two hashes",
         {described("a1", complete), described("a2", Replace(complete, "h1", "h2"))},
         {},
         "BarcodeHash differ! the primary header: read group a2: BarcodeHash: expected h1 (as in the primary "
         "header, read group a1), found h2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFactsParser parser;
        std::vector<ProgramInfo> programs;
        // The complete set in both headers is the one case expected to pass, which shows that the
        // refusals come from the edits and not from the description format.
        EXPECT_EQ(ErrorOf([&] { parser.ParseHeader(HeaderOf(c.primary), HeaderOf(c.scraps), &programs); }),
                  c.error);
    }
}

TEST(RunFactsParser, ProgramRecordsGiveVersionsTheRunNumberAndTheRecordsCarriedOver)
{
    RunFactsParser parser;
    std::vector<ProgramInfo> programs{Program("kept", "earlier")};
    // The highest numbered trellan program of the primary header is trellan_7, so this run is
    // number 8. The ids trellan and trellan_ carry no number and are tolerated, and trellan_20
    // does not count because it stands in the scraps header.
    const int run = parser.ParseHeader(
        HeaderOf({Group("a1")}, {Program("trellan_7", "trellan"), Program("trellan_2", "trellan"),
                                 Program("trellan", "trellan"), Program("trellan_", "trellan"),
                                 Program("tf", "tobFormat", "2.1"), Program("tw", "tobwriter", "3.4.5"),
                                 Program("tfl", "tobformat", "9.9.9"), Program("bc", "basecaller")}),
        HeaderOf({Group("b2")}, {Program("trellan_20", "trellan"), Program("tf", "tobFormat", "7.7.7")}),
        &programs);
    EXPECT_EQ(run, 8);
    std::vector<std::string> ids;
    // Three things show in the ids: the caller's earlier entry stays in front, programs of the
    // scraps header are not carried over, and the tobFormat and tobwriter records are left out.
    // The record named tobformat, with a small f, is carried over like an ordinary program, and
    // its version 9.9.9 is not used.
    for (const auto& program : programs) ids.push_back(program.Id());
    // Appended in the header's order (by id) after what the list held.
    EXPECT_EQ(ids, (std::vector<std::string>{"kept", "bc", "tfl", "trellan", "trellan_", "trellan_2",
                                             "trellan_7"}));
    // Version 2.1 is filled up with a zero to three parts. It comes from the primary header; the
    // 7.7.7 in the scraps header has no effect.
    EXPECT_EQ(parser.RunHeader()->TobVersion(), "2.1.0");
    EXPECT_EQ(parser.RunHeader()->tobWriterVersion_, "3.4.5");

    struct Case
    {
        std::string version;
        std::string tobVersion;
    };
    // A fourth version part is dropped, a part with trailing letters counts by its leading digits,
    // so 3a gives 3, and missing parts become 0.
    for (const auto& c : std::vector<Case>{{"4.5.6.7", "4.5.6"}, {"3a.2", "3.2.0"}, {"11", "11.0.0"}}) {
        // ParseHeader appends to the list, so entries from the previous parse are cleared first.
        programs.clear();
        parser.ParseHeader(HeaderOf({Group("a1")}, {Program("tf", "tobFormat", c.version)}), HeaderOf({}),
                           &programs);
        EXPECT_EQ(parser.RunHeader()->TobVersion(), c.tobVersion) << c.version;
    }
}

TEST(RunFactsParser, MalformedNumbersFailWithTheStandardConversionErrors)
{
    // Each value offers no digit where a number must start: the word fast, the empty middle part
    // of 2..1, and the x after trellan_. That is what separates them from 3a.2 in the test above,
    // which is accepted.
    const std::vector<std::pair<std::string, BamHeader>> cases = {
        {"frame rate", HeaderOf({Group("a1").FrameRateHz("fast")})},
        {"empty version part", HeaderOf({Group("a1")}, {Program("tf", "tobFormat", "2..1")})},
        {"run number", HeaderOf({Group("a1")}, {Program("trellan_x", "trellan")})},
    };
    for (const auto& [name, header] : cases) {
        RunFactsParser parser;
        std::vector<ProgramInfo> programs;
        // The exception type is part of the contract checked here, so wrapping these errors in
        // another type would fail the test.
        EXPECT_THROW(parser.ParseHeader(header, HeaderOf({}), &programs), std::invalid_argument) << name;
    }
}

TEST(RunFactsParser, BaseFeaturesAreNotedOnceInOrderOfFirstSight)
{
    // Setting a codec is enough to declare the matching frame feature; IPD has no tag call of its
    // own here and is still expected in the result.
    const auto first = Group("a1")
                           .IpdCodec(FrameCodec::RAW)
                           .BaseFeatureTag(BaseFeature::DELETION_QV, "dq")
                           .BaseFeatureTag(BaseFeature::PULSE_CALL, "pc")
                           .BaseFeatureTag(BaseFeature::START_FRAME, "sf");
    // Repeats the IPD of a1 and adds the pulse width, so only the latter is new.
    const auto later = Group("b2").IpdCodec(FrameCodec::RAW).PulseWidthCodec(FrameCodec::V1);
    // The alternate label quality is declared before PKMID but is expected after it, so the order
    // within a read group is not that of these calls. The repeated deletion quality adds nothing.
    const auto scraps = Group("c3")
                            .BaseFeatureTag(BaseFeature::DELETION_QV, "dq")
                            .BaseFeatureTag(BaseFeature::MERGE_QV, "mq")
                            .BaseFeatureTag(BaseFeature::ALT_LABEL_QV, "pv")
                            .BaseFeatureTag(BaseFeature::PKMID, "pm");
    RunFactsParser parser;
    std::vector<ProgramInfo> programs;
    parser.ParseHeader(HeaderOf({first, later}), HeaderOf({scraps}), &programs);

    // Per read group, the per-pulse features after the per-base ones; the
    // pulse calls themselves are no packet field.
    EXPECT_EQ(parser.BaseFeatures(),
              (std::vector<BaseFeature>{BaseFeature::DELETION_QV, BaseFeature::IPD, BaseFeature::START_FRAME,
                                        BaseFeature::PULSE_WIDTH, BaseFeature::MERGE_QV, BaseFeature::PKMID,
                                        BaseFeature::ALT_LABEL_QV}));
    // The run header holds one packet field per noted feature, in the same order, so this list
    // runs parallel to the one above.
    std::vector<int> fields;
    for (const auto& field : parser.RunHeader()->packetFields_) fields.push_back(field.name);
    // Frame fields follow the codecs the read groups declare.
    EXPECT_EQ(fields,
              (std::vector<int>{PacketFieldName::DEL_QV, PacketFieldName::IPD_LL,
                                PacketFieldName::START_FRAME, PacketFieldName::PW_V1, PacketFieldName::MRG_QV,
                                PacketFieldName::PKMID_LL, PacketFieldName::ALT_QV}));

    // A feature the read group does not declare is not noted.
    RunFactsParser direct;
    // Called without parsing a header first. The first call finds the feature undeclared and does
    // nothing, the second notes it, and the third is a repeat that must not add it again.
    direct.AddBaseFeature(Group("a1"), BaseFeature::LABEL);
    direct.AddBaseFeature(Group("a1").BaseFeatureTag(BaseFeature::LABEL, "pc"), BaseFeature::LABEL);
    direct.AddBaseFeature(Group("a1").BaseFeatureTag(BaseFeature::LABEL, "pc"), BaseFeature::LABEL);
    EXPECT_EQ(direct.BaseFeatures(), std::vector<BaseFeature>{BaseFeature::LABEL});
}

// The output declares one encoding of ip and one of pw for the records of
// every input read group, and pulse features when the input has pulse calls.
TEST(RunFactsParser, FrameEncodingsMustAgreeAndPulseCallsMakeTheRunPulseLevel)
{
    struct Case
    {
        std::string name;
        std::vector<ReadGroupInfo> primary;
        std::vector<ReadGroupInfo> scraps;
        std::string error;  // empty: accepted
        // Read only for accepted cases, as is internalMode; the refused ones just fill the
        // positions.
        std::vector<int> frameFields;
        uint8_t internalMode;
    };
    // Neither of these two features leads to a packet field, so the expected lists below hold the
    // frame fields alone and the pulse calls show only in internalMode.
    const auto pulses = [](ReadGroupInfo group) {
        return group.BaseFeatureTag(BaseFeature::PULSE_CALL, "pc")
            .BaseFeatureTag(BaseFeature::PULSE_EXCLUSION, "pe");
    };
    // Raw frames map to the LL fields and CodecV1 to the V1 fields. Pulse calls in one of the two
    // headers are enough for mode 1, whichever it is. A group that declares no encoding does not
    // conflict with one that does, so a single declaration in the scraps decides for the run. Two
    // different encodings are refused both across the files and within the primary one, and the
    // message names the two read groups.
    const std::vector<Case> cases = {
        {"Frames throughout",
         {Group("a1").IpdCodec(FrameCodec::RAW).PulseWidthCodec(FrameCodec::RAW)},
         {Group("s1").IpdCodec(FrameCodec::RAW).PulseWidthCodec(FrameCodec::RAW)},
         "",
         {PacketFieldName::IPD_LL, PacketFieldName::PW_LL},
         0},
        {"CodecV1 with pulse calls in the scraps",
         {Group("a1").IpdCodec(FrameCodec::V1).PulseWidthCodec(FrameCodec::V1)},
         {pulses(Group("s1").IpdCodec(FrameCodec::V1).PulseWidthCodec(FrameCodec::V1))},
         "",
         {PacketFieldName::IPD_V1, PacketFieldName::PW_V1},
         1},
        {"only the scraps declare ip: their encoding stands",
         {pulses(Group("a1"))},
         {Group("s1").IpdCodec(FrameCodec::RAW)},
         "",
         {PacketFieldName::IPD_LL},
         1},
        {"ip in two encodings",
         {Group("a1").IpdCodec(FrameCodec::RAW)},
         {Group("s1").IpdCodec(FrameCodec::V1)},
         "Frame encodings differ! Read group a1 declares Ipd:Frames, read group s1 declares Ipd:CodecV1; the "
         "output can declare only one",
         {},
         0},
        {"pw in two encodings within the primary file",
         {Group("a1").PulseWidthCodec(FrameCodec::V1), Group("a2").PulseWidthCodec(FrameCodec::RAW)},
         {Group("s1")},
         "Frame encodings differ! Read group a1 declares PulseWidth:CodecV1, read group a2 declares "
         "PulseWidth:Frames; the output can declare only one",
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFactsParser parser;
        std::vector<ProgramInfo> programs;
        const std::string error =
            ErrorOf([&] { parser.ParseHeader(HeaderOf(c.primary), HeaderOf(c.scraps), &programs); });
        EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
        // A refused case has no run header to compare, so the rest of the loop body applies to
        // accepted cases only.
        if (!c.error.empty()) continue;
        std::vector<int> fields;
        for (const auto& field : parser.RunHeader()->packetFields_) fields.push_back(field.name);
        // The whole list is compared, so an extra or missing packet field fails as well as a wrong
        // encoding.
        EXPECT_EQ(fields, c.frameFields);
        EXPECT_EQ(parser.RunHeader()->internalMode_, c.internalMode);
    }
}
