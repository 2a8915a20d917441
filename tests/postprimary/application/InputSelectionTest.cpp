/*
 * Checks how a pair of BAM files, a dataset XML or a list of datasets becomes the input of a run:
 * which file takes the primary role, which stitcher is built, and with what words a bad input is
 * refused. The tests write small files into a TempDir, put their paths into the object made by
 * Parameters and hand it to InputSelection::Select. ErrorOf turns the outcome into text, which is
 * mostly compared whole, so a reworded message breaks these tests. Where a stitcher results,
 * HolesOf reads it to its end to show which ZMWs the run would see and in what order. Tables with
 * a dataset rewrite one XML path before each Select, so their cases must run one after the other.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "postprimary/application/InputSelection.h"
#include "postprimary/application/UserParameters.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::Primary::Postprimary;
using Zelvor::BAM::RecordType;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::TempDir;

namespace {

// A BAM file whose read groups declare these read types, one read group
// each. Records are added only for the files of a usable pair: a piece of
// each of the holes 1, 2 and 3, subreads or scraps as the first read type says.
std::string WriteTypedBam(const TempDir& dir, const std::string& name, const std::vector<std::string>& readTypes,
                          bool withRecords = false)
{
    Zelvor::BAM::BamHeader header;
    // The match is exact, so "Scrap" in mixed case gets the subread group id; the file written
    // that way has no records that would have to fit it. An empty list is tested first because
    // front() needs an element.
    const bool scraps = !readTypes.empty() && readTypes.front() == "SCRAP";
    // The first id is the one that expected messages quote for subread-like files. ids.at() throws
    // for a fourth read type, so a file made here has at most three read groups.
    const std::vector<std::string> ids = {scraps ? Zelvor::Test::scrapsGroupId : Zelvor::Test::subreadGroupId,
                                          "3a", "4b"};
    // An empty list adds nothing, which gives the BAM file without any read group that the "no
    // read group" messages need.
    for (size_t i = 0; i < readTypes.size(); ++i)
        header.AddReadGroup(Zelvor::BAM::ReadGroupInfo{}.Id(ids.at(i)).MovieName("m1").ReadType(readTypes[i]));
    const auto path = dir.File(name);
    Zelvor::Test::WriteBam(path, header, withRecords ? Zelvor::Test::PiecesOf({1, 2, 3}, scraps)
                                                     : std::vector<Zelvor::BAM::BamRecord>{});
    return path;
}

// An empty second argument is how the tests pass a dataset, a list of datasets or a single BAM
// file; with two names Select treats them as a pair.
std::shared_ptr<UserParameters> Parameters(const std::string& primary, const std::string& scraps)
{
    auto user = std::make_shared<UserParameters>(0, nullptr);
    // Set here because the rule for HQ region output depends on it; the one case that needs it on
    // sets it afterwards.
    user->polymeraseReadMode = false;
    user->primaryInputFile = primary;
    user->scrapsInputFile = scraps;
    return user;
}

// Reads the stitcher to its end, so call it once per stitcher and make the other checks
// independent of its position. The hole numbers keep the order in which the ZMWs came, so
// comparing the result with a vector tests the order as well as the set, and a ZMW delivered twice
// shows up as a repeated number.
template <typename Stitcher>
std::vector<int32_t> HolesOf(Stitcher& stitcher)
{
    std::vector<int32_t> holes;
    while (stitcher.HasNext()) holes.push_back(stitcher.Next().HoleNumber());
    return holes;
}

void WriteText(const std::string& path, const std::string& text)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // following Select opens the file. Opening it also truncates, so writing to the same path
    // again replaces the old text.
    std::ofstream{path} << text;
}

}  // namespace

// None of these files holds a record, so the roles must come from the headers alone. For an
// accepted pair the order of the arguments does not matter, as the first two rows show: the same
// two files, swapped, end up in the same roles.
TEST(InputSelection, BamPairsAreClassifiedByTheReadTypesOfTheirReadGroups)
{
    TempDir dir;
    const auto subreads = WriteTypedBam(dir, "s.bam", {"SUBREAD"});
    const auto hqRegions = WriteTypedBam(dir, "h.bam", {"HQREGION"});
    const auto scraps = WriteTypedBam(dir, "x.bam", {"SCRAP"});
    // Two read groups whose types differ in case alone count as one type, so this file is not
    // refused as holding several.
    const auto mixedCase = WriteTypedBam(dir, "mc.bam", {"subread", "SUBREAD"});
    const auto lowerScraps = WriteTypedBam(dir, "lx.bam", {"Scrap"});
    // Two different known types in one file; with these no single role fits, whichever argument
    // the file is given as.
    const auto subreadsAndHq = WriteTypedBam(dir, "sh.bam", {"SUBREAD", "HQREGION"});
    const auto polymerase = WriteTypedBam(dir, "p.bam", {"POLYMERASE"});
    const auto zmw = WriteTypedBam(dir, "z.bam", {"ZMW"});
    const auto noReadGroup = WriteTypedBam(dir, "n.bam", {});
    const auto emptyType = WriteTypedBam(dir, "e.bam", {""});
    const auto ccs = WriteTypedBam(dir, "c.bam", {"CCS"});
    // This file and the next hold the same two types in opposite order, and the order decides:
    // here SUBREAD replaces an empty type and the file is accepted, while there an empty type
    // follows SUBREAD and is refused as a second kind.
    const auto emptyThenSubread = WriteTypedBam(dir, "es.bam", {"", "SUBREAD"});
    const auto subreadThenEmpty = WriteTypedBam(dir, "se.bam", {"SUBREAD", ""});
    // Not created on purpose. Given twice it must still yield the message about identical files,
    // which shows that the names are compared before either file is opened.
    const auto missing = dir.File("missing.bam");
    const auto hardLink = dir.File("hard.bam");
    // Both links need the target to exist, so they come after the files are written. Their names
    // differ from s.bam as text, so the comparison of names lets them through and the later
    // message has to recognise the shared file.
    std::filesystem::create_hard_link(subreads, hardLink);
    const auto symlink = dir.File("soft.bam");
    std::filesystem::create_symlink(subreads, symlink);
    const auto p = polymerase;
    const std::string rg = Zelvor::Test::subreadGroupId;
    // Tail shared by the refusals of a single file; each case appends what was found, and "none"
    // stands for an empty read type as opposed to a missing read group.
    const std::string expected = "expected SUBREAD, HQREGION or SCRAP, found ";
    const std::string pair =
        "Expected a primary BAM file (READTYPE SUBREAD or HQREGION) and its scraps BAM file "
        "(READTYPE SCRAP), found ";

    // The last three members matter for accepted pairs alone: the loop leaves a refused case
    // before it looks at them, so those rows can omit them.
    struct Case
    {
        std::string primaryArg;
        std::string scrapsArg;
        std::string error;  // "no error" for an accepted pair
        std::string primary = "";
        std::string scrapsFile = "";
        RecordType type = RecordType::UNKNOWN;
    };
    // Rows with two faults fix the order of the checks. With subreadsAndHq and polymerase both
    // files are bad, and the message is about the first; with polymerase and noReadGroup it is
    // again the first that is named. In the row with scraps and zmw the first file is fine, so the
    // second one's fault is told.
    const std::vector<Case> cases = {
        {subreads, scraps, "no error", subreads, scraps, RecordType::SUBREAD},
        {scraps, subreads, "no error", subreads, scraps, RecordType::SUBREAD},
        {hqRegions, scraps, "no error", hqRegions, scraps, RecordType::HQREGION},
        {mixedCase, lowerScraps, "no error", mixedCase, lowerScraps, RecordType::SUBREAD},
        // An empty read type before any other holds nothing yet.
        {emptyThenSubread, scraps, "no error", emptyThenSubread, scraps, RecordType::SUBREAD},

        // The messages in the order the checks run.
        {missing, missing, "Input files are identical!"},
        {subreads, subreads, "Input files are identical!"},
        {subreadsAndHq, polymerase,
         "Multiple read groups in " + subreadsAndHq + ". Could not identify bam type."},
        {subreadThenEmpty, scraps,
         "Multiple read groups in " + subreadThenEmpty + ". Could not identify bam type."},
        {subreads, subreadsAndHq,
         "Multiple read groups in " + subreadsAndHq + ". Could not identify bam type."},
        // Each file's refusal names it, the read group and what it declares.
        {polymerase, noReadGroup,
         "ZMW not allowed as input BAM file. " + p + ": read group " + rg + ": READTYPE: " + expected +
             "POLYMERASE"},
        {scraps, zmw,
         "ZMW not allowed as input BAM file. " + zmw + ": read group " + rg + ": READTYPE: " + expected +
             "ZMW"},
        {noReadGroup, polymerase,
         "Read type unknown. " + noReadGroup + ": read groups: " + expected + "no read group"},
        {emptyType, scraps,
         "Read type unknown. " + emptyType + ": read group " + rg + ": READTYPE: " + expected + "none"},
        {subreads, ccs,
         "Read type unknown. " + ccs + ": read group " + rg + ": READTYPE: " + expected + "CCS"},
        // Two files of one kind: what each is, and whether they are one file.
        {scraps, lowerScraps,
         "Primary BAM file not set (subreads or hqregion)! " + pair + scraps + " (SCRAP) and " + lowerScraps +
             " (SCRAP)"},
        {scraps, dir.File("./x.bam"),
         "Primary BAM file not set (subreads or hqregion)! " + pair + scraps + " (SCRAP) and " +
             dir.File("./x.bam") + " (SCRAP), the same file twice"},
        {subreads, hqRegions,
         "Scraps BAM file not set! " + pair + subreads + " (SUBREAD) and " + hqRegions + " (HQREGION)"},
        // The same file under two names passes the identity test and fills one role twice.
        {subreads, dir.File("./s.bam"),
         "Scraps BAM file not set! " + pair + subreads + " (SUBREAD) and " + dir.File("./s.bam") +
             " (SUBREAD), the same file twice"},
        {subreads, hardLink,
         "Scraps BAM file not set! " + pair + subreads + " (SUBREAD) and " + hardLink +
             " (SUBREAD), the same file twice"},
        {subreads, symlink,
         "Scraps BAM file not set! " + pair + subreads + " (SUBREAD) and " + symlink +
             " (SUBREAD), the same file twice"},
    };
    // Each case gets its own InputSelection, so a role filled by one pair cannot count as already
    // taken in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primaryArg + " + " + c.scrapsArg);
        auto user = Parameters(c.primaryArg, c.scrapsArg);
        InputSelection inputs;
        EXPECT_EQ(ErrorOf([&] { inputs.Select(*user); }), c.error);
        // After a refusal the roles are not checked, since the first file may have been recorded
        // before the second one failed.
        if (c.error != "no error") continue;
        EXPECT_EQ(inputs.PrimaryBamFile(), c.primary);
        EXPECT_EQ(inputs.ScrapsBamFile(), c.scrapsFile);
        EXPECT_EQ(inputs.InputType(), c.type);
        EXPECT_FALSE(inputs.UseWhitelist());
        // Without a white list the plain stitcher is the one that is built and the indexed one
        // stays null; the test with a white list expects the reverse.
        EXPECT_NE(inputs.Stitcher(), nullptr);
        EXPECT_EQ(inputs.WhitelistStitcher(), nullptr);
    }

    // A file that is no BAM fails with the file's own error.
    WriteText(dir.File("junk.bam"), "not a bam file");
    InputSelection inputs;
    // Just the failure is tested here, not its words, because they come from reading the file and
    // not from the selection.
    EXPECT_NE(ErrorOf([&] { inputs.Select(*Parameters(dir.File("junk.bam"), scraps)); }), "no error");
    // rfind with position 0 tries a match at the start alone, so the result is 0 exactly when the
    // message begins with this text. The path that follows it is left out of the comparison.
    EXPECT_EQ(ErrorOf([&] { InputSelection{}.Select(*Parameters(missing, scraps)); })
                  .rfind("could not open BAM file: '", 0),
              0u);
}

TEST(InputSelection, ConvertBamTypeReportsWholeZmwReadsWithoutRefusingThem)
{
    TempDir dir;
    // POLYMERASE and ZMW both map to RecordType::ZMW. Select refuses files of that type as input,
    // but this function just reports it, so the refusal has to stay with the caller.
    EXPECT_EQ(InputSelection::ConvertBamType(WriteTypedBam(dir, "p.bam", {"POLYMERASE"})), RecordType::ZMW);
    EXPECT_EQ(InputSelection::ConvertBamType(WriteTypedBam(dir, "z.bam", {"zmw"})), RecordType::ZMW);
    // Two read groups of one type in different case give one answer, as they do for a pair in
    // Select.
    EXPECT_EQ(InputSelection::ConvertBamType(WriteTypedBam(dir, "h.bam", {"HQREGION", "hqregion"})),
              RecordType::HQREGION);
    EXPECT_EQ(InputSelection::ConvertBamType(WriteTypedBam(dir, "x.bam", {"SCRAP"})), RecordType::SCRAP);
    // A header without read groups has no type to report, so even this function throws, with the
    // same text that Select gives for such a file.
    EXPECT_EQ(ErrorOf([&] { InputSelection::ConvertBamType(WriteTypedBam(dir, "n.bam", {})); }),
              "Read type unknown. " + dir.File("n.bam") +
                  ": read groups: expected SUBREAD, HQREGION or SCRAP, found no read group");

    // Records nothing: a later SetBamFile decides alone.
    InputSelection inputs;
    // Uses the x.bam that the ConvertBamType check above wrote, so that check must stay before it.
    // A scraps file fills its own role and leaves InputType at UNKNOWN: the type of the input is
    // that of the primary file.
    inputs.SetBamFile(dir.File("x.bam"));
    EXPECT_EQ(inputs.ScrapsBamFile(), dir.File("x.bam"));
    EXPECT_TRUE(inputs.PrimaryBamFile().empty());
    EXPECT_EQ(inputs.InputType(), RecordType::UNKNOWN);
}

TEST(InputSelection, AWhiteListSelectsTheIndexedStitcherOverThePair)
{
    TempDir dir;
    // Records are needed here, since the stitchers are read and not just created; both files cover
    // the holes 1, 2 and 3, so each ZMW has pieces on both sides.
    const auto subreads = WriteTypedBam(dir, "s.bam", {"SUBREAD"}, true);
    const auto scraps = WriteTypedBam(dir, "x.bam", {"SCRAP"}, true);

    // Scraps are passed first on purpose: the header checks below then show that the roles follow
    // the read types and not the positions.
    auto user = Parameters(scraps, subreads);
    // Added as 3 and then 1, and hole 2 left out, so the expected {1, 3} tests both the filtering
    // and the sorting.
    user->whiteListZmwNumbers.Add(3);
    user->whiteListZmwNumbers.Add(1);
    InputSelection inputs;
    inputs.Select(*user);
    // ASSERT and not EXPECT where the test would go on to dereference a pointer: a failure ends
    // the test here instead of crashing the whole test program.
    ASSERT_TRUE(inputs.UseWhitelist());
    EXPECT_EQ(inputs.Stitcher(), nullptr);
    ASSERT_NE(inputs.WhitelistStitcher(), nullptr);
    EXPECT_EQ(inputs.PrimaryHeader().ReadGroups().at(0).ReadType(), "SUBREAD");
    EXPECT_EQ(inputs.ScrapsHeader().ReadGroups().at(0).ReadType(), "SCRAP");
    // In hole-number order, whatever order the list was given in.
    EXPECT_EQ(HolesOf(*inputs.WhitelistStitcher()), (std::vector<int32_t>{1, 3}));

    // The same pair without a white list, as a contrast: the plain stitcher delivers hole 2 as
    // well.
    InputSelection plain;
    plain.Select(*Parameters(subreads, scraps));
    EXPECT_EQ(HolesOf(*plain.Stitcher()), (std::vector<int32_t>{1, 2, 3}));
    // Once every ZMW is read, and for an input without any, the headers
    // still come from the files.
    EXPECT_EQ(plain.PrimaryHeader().ReadGroups().at(0).ReadType(), "SUBREAD");
    EXPECT_EQ(plain.ScrapsHeader().ReadGroups().at(0).ReadType(), "SCRAP");
}

TEST(InputSelection, ADatasetGivesTheKindOfItsPrimaryResources)
{
    TempDir dir;
    const auto subreads = WriteTypedBam(dir, "s.bam", {"SUBREAD"}, true);
    const auto hqRegions = WriteTypedBam(dir, "h.bam", {"HQREGION"}, true);
    const auto scraps = WriteTypedBam(dir, "x.bam", {"SCRAP"}, true);
    // The name is relative; it is looked up beside the dataset XML, so the XML must be written
    // into the same directory as the BAM files.
    const Zelvor::Test::Resource scrapsChild{Zelvor::Test::scrapsMetaType, "x.bam"};
    const std::string hqMetaType = "Zelvor.SubreadFile.HqRegionBamFile";

    // Both kinds of primary file are expected to give the three holes that WriteTypedBam puts into
    // each file, hence the default for holes.
    struct Case
    {
        std::string name;
        std::vector<Zelvor::Test::Resource> resources;
        RecordType type;
        std::vector<int32_t> holes = {1, 2, 3};
    };
    const std::vector<Case> cases = {
        {"subreads", {{Zelvor::Test::subreadsMetaType, "s.bam", {scrapsChild}}}, RecordType::SUBREAD},
        {"HQ regions", {{hqMetaType, "h.bam", {scrapsChild}}}, RecordType::HQREGION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases write to this one path; each has its own InputSelection, and the file is
        // replaced before Select reads it.
        const auto xml = dir.File("run.subreadset.xml");
        WriteText(xml, Zelvor::Test::SubreadSetXml(c.resources));
        auto user = Parameters(xml, "");
        InputSelection inputs;
        inputs.Select(*user);
        EXPECT_EQ(inputs.InputType(), c.type);
        EXPECT_FALSE(inputs.UseWhitelist());
        // A dataset may name several pairs, so the two single file names stay empty. Code that
        // needs a header or the type must ask for those, which are set for a dataset too.
        EXPECT_TRUE(inputs.PrimaryBamFile().empty());
        EXPECT_TRUE(inputs.ScrapsBamFile().empty());
        ASSERT_NE(inputs.Stitcher(), nullptr);
        EXPECT_FALSE(inputs.PrimaryHeader().ReadGroups().empty());
        EXPECT_EQ(HolesOf(*inputs.Stitcher()), c.holes);
        // Checked after HolesOf has read the stitcher to its end, so the scraps header has to
        // remain available then.
        EXPECT_EQ(inputs.ScrapsHeader().ReadGroups().at(0).ReadType(), "SCRAP");
    }
}

TEST(InputSelection, DatasetInputRefusesAWhiteListAndASingleBam)
{
    TempDir dir;
    const auto subreads = WriteTypedBam(dir, "s.bam", {"SUBREAD"}, true);
    WriteTypedBam(dir, "x.bam", {"SCRAP"}, true);
    const auto xml = dir.File("run.subreadset.xml");
    WriteText(xml, Zelvor::Test::SubreadSetXml(
                       {{Zelvor::Test::subreadsMetaType, "s.bam", {{Zelvor::Test::scrapsMetaType, "x.bam"}}}}));

    auto user = Parameters(xml, "");
    // One entry is enough to make the white list count as given; hole 1 exists in the files, so
    // the refusal is about the kind of input and not about a hole that is not there.
    user->whiteListZmwNumbers.Add(1);
    InputSelection inputs;
    EXPECT_EQ(ErrorOf([&] { inputs.Select(*user); }),
              "A hole-number white list (--whitelistZmwNum) cannot be used with dataset input; give the "
              "primary and the scraps BAM file instead.");
    // The refusal comes before anything is built, so no half-made selection is left that a caller
    // could start to read.
    EXPECT_EQ(inputs.Stitcher(), nullptr);

    // One BAM alone is read as a dataset without a scraps file.
    EXPECT_EQ(ErrorOf([&] { InputSelection{}.Select(*Parameters(subreads, "")); }),
              subreads + ": resource " + subreads +
                  ": expected a child resource of MetaType Zelvor.SubreadFile.ScrapsBamFile (its scraps BAM file, "
                  "without which its ZMWs cannot be rebuilt), found none");
}

// Read as one, such pairs would put ZMWs in the output twice, or relabel the
// reads of one kind as the other. Each is refused before the stitcher exists,
// with both files named.
TEST(InputSelection, DatasetPairsThatCannotBeConvertedAsOneAreRefused)
{
    TempDir dir;
    const auto subreads = WriteTypedBam(dir, "s.bam", {"SUBREAD"}, true);
    const auto scraps = WriteTypedBam(dir, "x.bam", {"SCRAP"}, true);
    const auto hqRegions = WriteTypedBam(dir, "h.bam", {"HQREGION"}, true);
    // A second scraps file for the same holes. It lets two pairs differ in their scraps, so that a
    // case about the primary files is not decided by a repeated scraps file.
    WriteTypedBam(dir, "x2.bam", {"SCRAP"}, true);
    // The two links lead to the very file s.bam, while the copy has the same content but is a file
    // of its own. Comparing files therefore catches the links, and the copy can be told by its
    // hole numbers alone.
    std::filesystem::create_symlink(subreads, dir.File("sym.bam"));
    std::filesystem::create_hard_link(subreads, dir.File("hard.bam"));
    std::filesystem::copy_file(subreads, dir.File("copy.bam"));

    const std::string hqMetaType = "Zelvor.SubreadFile.HqRegionBamFile";
    // Builds one primary resource with its scraps file as the child, the shape that makes a pair
    // in the dataset.
    const auto pair = [](const std::string& metaType, const std::string& primary,
                         const std::string& scrapsFile) {
        return Zelvor::Test::Resource{metaType, primary, {{Zelvor::Test::scrapsMetaType, scrapsFile}}};
    };
    const auto subreadPair = [&](const std::string& primary, const std::string& scrapsFile) {
        return pair(Zelvor::Test::subreadsMetaType, primary, scrapsFile);
    };
    const auto xml = dir.File("run.subreadset.xml");
    // The message names the file as it was first listed. Another spelling of the path adds nothing
    // to it, but a link has a different path, so those cases append the second name.
    const std::string twice = "dataset " + xml + " names the primary BAM file " + subreads + " more than once";
    // The pairs are named in the order of the dataset, so swapping them swaps the two halves of
    // the message; two cases below differ in just that.
    const std::string types = "file pairs of the dataset " + xml + " hold different read types: ";
    const std::string convert = "; convert each read type in a run of its own";

    struct Case
    {
        std::string what;
        std::vector<Zelvor::Test::Resource> resources;
        std::string error;
    };
    // Several rows have more than one fault and so fix the order of the checks. One pair listed
    // twice repeats both files, and the primary file is reported. With copy.bam beside a repeated
    // x.bam the pairs also share their ZMWs, yet the repeated scraps file is told first. The copy
    // with its own scraps passes both tests and fails on hole 1, the first of the shared holes 1,
    // 2 and 3.
    const std::vector<Case> cases = {
        // Resolved against the dataset to the same path.
        {"another spelling of the path",
         {subreadPair("s.bam", "x.bam"), subreadPair("./s.bam", "x2.bam")},
         twice},
        {"a symlink",
         {subreadPair("s.bam", "x.bam"), subreadPair("sym.bam", "x2.bam")},
         twice + " (again as " + dir.File("sym.bam") + ")"},
        {"a hard link",
         {subreadPair("s.bam", "x.bam"), subreadPair("hard.bam", "x2.bam")},
         twice + " (again as " + dir.File("hard.bam") + ")"},
        {"one scraps file in two pairs",
         {subreadPair("s.bam", "x.bam"), subreadPair("copy.bam", "x.bam")},
         "dataset " + xml + " names the scraps BAM file " + scraps + " more than once"},
        {"one pair twice",
         {subreadPair("s.bam", "x.bam"), subreadPair("s.bam", "x.bam")},
         twice},
        // Another file with the same ZMWs: found by its hole numbers.
        {"a copy",
         {subreadPair("s.bam", "x.bam"), subreadPair("copy.bam", "x2.bam")},
         "ZMW 1 is in two file pairs of the dataset " + xml + ", " + subreads + " and " + dir.File("copy.bam") +
             "; each ZMW must be in one pair only"},
        // Told before the ZMWs they share.
        {"subreads, then HQ regions",
         {subreadPair("s.bam", "x.bam"), pair(hqMetaType, "h.bam", "x2.bam")},
         types + subreads + " is SUBREAD, " + hqRegions + " is HQREGION" + convert},
        {"HQ regions, then subreads",
         {pair(hqMetaType, "h.bam", "x.bam"), subreadPair("s.bam", "x2.bam")},
         types + hqRegions + " is HQREGION, " + subreads + " is SUBREAD" + convert},
        // The files' read groups count, not what the dataset calls them.
        {"HQ regions listed as subreads",
         {subreadPair("s.bam", "x.bam"), subreadPair("h.bam", "x2.bam")},
         types + subreads + " is SUBREAD, " + hqRegions + " is HQREGION" + convert},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(xml, Zelvor::Test::SubreadSetXml(c.resources));
        InputSelection inputs;
        EXPECT_EQ(ErrorOf([&] { inputs.Select(*Parameters(xml, "")); }), c.error);
        // Holds for each case, including the copy, whose fault shows in the records and not in the
        // names.
        EXPECT_EQ(inputs.Stitcher(), nullptr);
    }
}

// Replaces each occurrence, so the start tag and the closing tag of an element change together and
// the XML stays well formed. A text without a match comes back unchanged, so a wrong pattern would
// quietly test the unaltered document.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty: that is found at any
    // position, and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The tool converts SubreadSets: a dataset of another kind is refused, one
// in a namespace of its own is read by its names and told of.
TEST(InputSelection, ADatasetOfAnotherKindIsRefusedAndAForeignNamespaceToldOf)
{
    TempDir dir;
    WriteTypedBam(dir, "s.bam", {"SUBREAD"}, true);
    WriteTypedBam(dir, "x.bam", {"SCRAP"}, true);
    const std::string ours = Zelvor::Test::SubreadSetXml(
        {{Zelvor::Test::subreadsMetaType, "s.bam", {{Zelvor::Test::scrapsMetaType, "x.bam"}}}});
    // The quotes belong to the text, so a replacement covers the whole attribute value. "xmlns="
    // in front of it matches the default namespace alone, since the prefixed declaration reads
    // "xmlns:pbds=", and each can be changed without the other.
    const std::string uri = "\"http://schemas.morvane.example/ZelvorDatasets.xsd\"";
    const std::string other = "\"http://example.org/OtherDatasets.xsd\"";
    const auto xml = dir.File("run.subreadset.xml");
    const std::string kind = xml + ": root element: expected a SubreadSet (a dataset of subreads or HQ regions "
                                   "with their scraps), found ";
    const std::string onlyOurs = "; this tool converts subreads or HQ regions and their scraps only";
    // The words for a root written with its prefix; the case without a prefix derives its text
    // from this one by taking the prefix out.
    const std::string foreign =
        xml + ": the root element pbds:SubreadSet is in the namespace http://example.org/OtherDatasets.xsd, not "
              "in the namespace of a SubreadSet (http://schemas.morvane.example/ZelvorDatasets.xsd); it is read "
              "as a SubreadSet all the same, by the names of its elements";
    struct Case
    {
        std::string what;
        std::string document;
        std::string error;  // empty when the dataset is taken
        std::vector<std::string> warnings = {};
    };
    // What counts is the namespace the root element itself is in. Changing the default namespace
    // under a prefixed root gives no warning, while the same change under an unprefixed root does.
    // A document that declares no namespace at all gives none either, and a root named DataSet is
    // accepted beside SubreadSet.
    const std::vector<Case> cases = {
        {"a SubreadSet", ours, "", {}},
        {"an AlignmentSet", Replaced(ours, "pbds:SubreadSet", "pbds:AlignmentSet"), kind + "AlignmentSet" + onlyOurs},
        {"a ReferenceSet without prefix",
         Replaced(ours, "pbds:SubreadSet", "ReferenceSet"),
         kind + "ReferenceSet" + onlyOurs},
        {"a generic dataset", Replaced(ours, "pbds:SubreadSet", "pbds:DataSet"), ""},
        {"the root's prefix in another namespace",
         Replaced(ours, "xmlns:pbds=" + uri, "xmlns:pbds=" + other),
         "",
         {foreign}},
        {"the default namespace another, the root's prefix ours",
         Replaced(ours, "xmlns=" + uri, "xmlns=" + other),
         "",
         {}},
        {"no namespace declared",
         Replaced(Replaced(Replaced(ours, "pbds:", ""), "xmlns=" + uri, ""), "xmlns:pbds=" + uri, ""),
         "",
         {}},
        {"unprefixed root in another default namespace",
         Replaced(Replaced(ours, "pbds:SubreadSet", "SubreadSet"), "xmlns=" + uri, "xmlns=" + other),
         "",
         {Replaced(foreign, "pbds:SubreadSet", "SubreadSet")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(xml, c.document);
        InputSelection inputs;
        // An empty error in the table means success, which ErrorOf reports as "no error", so it is
        // translated here.
        EXPECT_EQ(ErrorOf([&] { inputs.Select(*Parameters(xml, "")); }), c.error.empty() ? "no error" : c.error);
        // Compared for refused datasets too: those rows leave warnings at its default, so a
        // refusal must come without any.
        EXPECT_EQ(inputs.Warnings(), c.warnings);
        if (c.error.empty()) {
            ASSERT_NE(inputs.Stitcher(), nullptr);
            // Shows that a dataset with a warning is not just accepted but read in full, like the
            // unaltered one.
            EXPECT_EQ(HolesOf(*inputs.Stitcher()), (std::vector<int32_t>{1, 2, 3}));
        }
    }
}

// A file of file names lists dataset XML files, whose pairs are merged; a
// BAM file listed there has no scraps file beside it, and is named.
TEST(InputSelection, AFileOfFileNamesListsDatasets)
{
    TempDir dir;
    WriteTypedBam(dir, "s.bam", {"SUBREAD"}, true);
    WriteTypedBam(dir, "x.bam", {"SCRAP"}, true);
    WriteText(dir.File("run.subreadset.xml"),
              Zelvor::Test::SubreadSetXml(
                  {{Zelvor::Test::subreadsMetaType, "s.bam", {{Zelvor::Test::scrapsMetaType, "x.bam"}}}}));

    const auto datasets = dir.File("datasets.fofn");
    // The entry is a bare name and is found beside the list, in the directory where the dataset
    // XML was written.
    WriteText(datasets, "run.subreadset.xml\n");
    InputSelection inputs;
    inputs.Select(*Parameters(datasets, ""));
    ASSERT_NE(inputs.Stitcher(), nullptr);
    EXPECT_EQ(HolesOf(*inputs.Stitcher()), (std::vector<int32_t>{1, 2, 3}));

    const std::string expected =
        "; a .fofn given as the input names dataset XML files (SubreadSets, each naming a primary BAM file and "
        "its scraps BAM file), one per line. Give the primary and the scraps BAM file on the command line "
        "instead, or list a dataset XML that names them";
    // The first list holds two BAM files, and the message names the first. The second begins with
    // a valid dataset, so one good entry does not save the list, and its upper-case suffix shows
    // that case is ignored.
    const std::pair<std::string, std::string> lists[] = {
        {"s.bam\nx.bam\n", "s.bam"},
        {"run.subreadset.xml\nx.BAM\n", "x.BAM"},
    };
    for (const auto& [listed, named] : lists) {
        // The suffix of the list itself is in upper case too, so these cases also need it to be
        // recognised regardless of case.
        const auto pair = dir.File("pair.FOFN");
        WriteText(pair, listed);
        EXPECT_EQ(ErrorOf([&] { InputSelection{}.Select(*Parameters(pair, "")); }),
                  pair + ": lists the BAM file " + named + expected);
    }
}

TEST(InputSelection, HqRegionInputWithoutAdapterOrControlCallsWritesHqRegions)
{
    struct Case
    {
        RecordType type;
        std::string adapters;
        std::string controls;
        bool polymeraseReadMode;
        bool hqRegionMode;
    };
    // The first row meets all conditions: HQ regions as input, no adapters, no controls and
    // polymerase read mode off. Each of the next three breaks one of them, and the last two change
    // the type, so a condition dropped from the rule fails a row of its own.
    const std::vector<Case> cases = {
        {RecordType::HQREGION, "", "", false, true},
        {RecordType::HQREGION, "a.fasta", "", false, false},
        {RecordType::HQREGION, "", "c.fasta", false, false},
        {RecordType::HQREGION, "", "", true, false},
        {RecordType::SUBREAD, "", "", false, false},
        {RecordType::UNKNOWN, "", "", false, false},
    };
    for (const auto& c : cases) {
        // New parameters for each row, because the rule does not clear hqRegionMode: with a shared
        // object the first row's true would carry over into the others. The names "p" and "s" need
        // no files, as the rule is given the type directly.
        auto user = Parameters("p", "s");
        user->adapters = c.adapters;
        user->controls = c.controls;
        user->polymeraseReadMode = c.polymeraseReadMode;
        InputSelection::ApplyHqRegionOutputRule(*user, c.type);
        EXPECT_EQ(user->hqRegionMode, c.hqRegionMode) << static_cast<int>(c.type) << " " << c.adapters;
    }
    // Never switched off again.
    auto user = Parameters("p", "s");
    // A mode switched on beforehand must survive a type to which the rule does not apply.
    user->hqRegionMode = true;
    InputSelection::ApplyHqRegionOutputRule(*user, RecordType::SUBREAD);
    EXPECT_TRUE(user->hqRegionMode);

    TempDir dir;
    // The same rule reached through Select, with the type taken from the file: the caller's
    // parameters are changed in place, so they have to be read after Select and not before.
    user = Parameters(WriteTypedBam(dir, "h.bam", {"HQREGION"}), WriteTypedBam(dir, "x.bam", {"SCRAP"}));
    InputSelection inputs;
    inputs.Select(*user);
    EXPECT_TRUE(user->hqRegionMode);
}
