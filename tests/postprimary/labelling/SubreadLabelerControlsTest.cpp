/*
 * Checks how SubreadLabeler loads control and control adapter sequences from FASTA files and how
 * it then decides whether a read is a control. The set-up tests write small files through
 * LabelerFiles, build a labeler inside ErrorOf and compare the text of the error, so loading
 * problems have to surface in the constructor. The verdict tests share one labeler, feed it reads
 * made from the control template or from random bases, and compare the gated CallControls with the
 * ungated FilterControls. Without control files, CallControls hands back the input flag and
 * FilterControls raises an error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/zelvor/primary/PacketFieldName.h"
#include "postprimary/labelling/SubreadLabeler.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/postprimary/bam/EventDataFixture.h"
#include "tests/postprimary/labelling/ControlFixture.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Test::ControlTemplate;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::RandomBases;
using Zelvor::Test::TempDir;
using Zelvor::Test::WithErrors;

namespace {

const char* const argv0[] = {"morvane"};

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// labeler can read the complete file right after the call.
void Write(const std::string& path, const std::string& text)
{
    std::ofstream{path, std::ios::binary} << text;
}

std::string Fasta(const std::vector<std::string>& sequences)
{
    std::string text;
    for (std::size_t i = 0; i < sequences.size(); ++i)
        text += ">seq" + std::to_string(i) + "\n" + sequences[i] + "\n";
    return text;
}

// Bundles a labeler's inputs with the directory that holds its files. The parameters store paths
// into dir, so a test keeps this object in scope while it builds the labeler, and may change
// single parameters before that.
struct LabelerFiles
{
    TempDir dir;
    std::shared_ptr<UserParameters> user = std::make_shared<UserParameters>(1, argv0);
    std::shared_ptr<RuntimeMetaData> rmd = std::make_shared<RuntimeMetaData>();

    LabelerFiles(const std::string& controls, const std::string& adapters)
    {
        user->controls = dir.File("controls.fasta");
        user->controlAdapters = dir.File("control_adapters.fasta");
        Write(user->controls, controls);
        Write(user->controlAdapters, adapters);
        rmd->platform = Platform::OSTRELII;
    }
};

EventData Events(const std::string& bases)
{
    return Zelvor::Test::MakeEventData({{PacketFieldName::READOUT, Zelvor::Test::Chars(bases)}});
}

ProductivityInfo Productive(ProductivityClass productivity = ProductivityClass::P1)
{
    ProductivityInfo info;
    info.productivity = productivity;
    return info;
}

// The end is exclusive: Hq(0, 999) covers a read of 999 bases.
RegionLabel Hq(int32_t begin, int32_t end) { return RegionLabel(begin, end, 0, 0, RegionLabelType::HQREGION); }

}  // namespace

TEST(SubreadLabelerControls, SetUpRejectsBadFiles)
{
    const ControlTemplate control;
    std::string lowerCase = control.adapter;
    // Shifts each upper-case letter to lower case. The fourth case expects this copy to be
    // reported as identical to the adapter, so the uniqueness check has to ignore case.
    for (auto& c : lowerCase)
        c = static_cast<char>(c - 'A' + 'a');
    struct Case
    {
        std::string controls;
        std::string adapters;
        std::string error;
    };
    // The last case holds two different adapters, the largest number accepted; "no error" is what
    // ErrorOf returns when nothing was thrown.
    const std::vector<Case> cases = {
        {"", Fasta({control.adapter}), "Control list is empty"},
        {Fasta({control.control}), "", "Control adapter file is empty"},
        {Fasta({control.control}), Fasta({"ACGTACGT", "TTTTGGGG", "CCCCAAAA"}),
         "Control adapter file contains more than two sequences"},
        {Fasta({control.control}), Fasta({control.adapter, lowerCase}),
         "Control adapter file contains identical sequences. Sequences have to be unique."},
        {Fasta({control.control}), Fasta({control.adapter, "ACGTACGTAA"}), "no error"},
    };
    for (const auto& c : cases)
    {
        LabelerFiles files(c.controls, c.adapters);
        EXPECT_EQ(ErrorOf([&] { SubreadLabeler labeler(files.user, files.rmd); }), c.error) << c.error;
    }
}

// Each block starts from valid files and then breaks one input, so the error can be traced to that
// input. For missing files the message only has to contain the path.
TEST(SubreadLabelerControls, SetUpNamesUnreadableFilesAndBadPlatforms)
{
    const ControlTemplate control;
    {
        LabelerFiles files(Fasta({control.control}), Fasta({control.adapter}));
        files.user->controls = files.dir.File("missing.fasta");
        const auto error = ErrorOf([&] { SubreadLabeler labeler(files.user, files.rmd); });
        EXPECT_NE(error.find(files.user->controls), std::string::npos) << error;
    }
    {
        LabelerFiles files(Fasta({control.control}), Fasta({control.adapter}));
        files.user->controlAdapters = files.dir.File("missing_adapters.fasta");
        const auto error = ErrorOf([&] { SubreadLabeler labeler(files.user, files.rmd); });
        EXPECT_NE(error.find(files.user->controlAdapters), std::string::npos) << error;
    }
    {
        LabelerFiles files(Fasta({control.control}), Fasta({control.adapter}));
        files.rmd->platform = Platform::UNKNOWN;
        EXPECT_EQ(ErrorOf([&] { SubreadLabeler labeler(files.user, files.rmd); }), "Platform not specified!");
    }
}

TEST(SubreadLabelerControls, LongControlAdapterOnlyWarns)
{
    const ControlTemplate control;
    // Tests both sides of the limit set by splitReferenceLength below: 100 bases pass silently,
    // 101 give one warning, and neither stops construction.
    for (std::size_t length : {100u, 101u})
    {
        // Has to exist before the labeler is built, as the warning is logged during construction.
        Zelvor::Test::CapturingSink sink;
        LabelerFiles files(Fasta({control.control}), Fasta({RandomBases(length, 8)}));
        files.user->splitReferenceLength = 100;
        EXPECT_EQ(ErrorOf([&] { SubreadLabeler labeler(files.user, files.rmd); }), "no error");
        std::vector<std::string> warnings;
        for (const auto& record : sink->Records())
            if (record.level == Zelvor::Logging::LogLevel::WARN)
                warnings.push_back(record.message);
        if (length == 100)
            EXPECT_TRUE(warnings.empty());
        else
            EXPECT_EQ(warnings, (std::vector<std::string>{
                                    "Control adapter sequence is longer than 100 bp! Please make sure you are using "
                                    "the correct adapter fasta file"}));
    }
}

// Builds the labeler once for the suite and shares it, so a test must not change it or its
// parameters. Tests also cut their reads from the static template, which keeps reads and
// references matched.
class ControlVerdicts : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        files_ = new LabelerFiles(Fasta({control_.control}), Fasta({control_.adapter}));
        files_->user->minPolymeraseReadLength = 1000;
        labeler_ = new SubreadLabeler(files_->user, files_->rmd);
    }
    static void TearDownTestSuite()
    {
        delete labeler_;
        delete files_;
    }

    static inline ControlTemplate control_;
    static inline LabelerFiles* files_ = nullptr;
    static inline SubreadLabeler* labeler_ = nullptr;
};

TEST_F(ControlVerdicts, GatesAndVerdicts)
{
    ASSERT_TRUE(labeler_->ControlsLoaded());
    // Control bases inside a read of random flanks; the HQ region is the
    // control part.
    const std::string controlRead = WithErrors(control_.Read(400, 3000), 0.10, 5);
    const std::string read = RandomBases(200, 1) + controlRead + RandomBases(200, 2);
    const int32_t hqBegin = 200;
    // Measured on the read after WithErrors, so the end stays right even if the errors change the
    // length.
    const auto hqEnd = static_cast<int32_t>(200 + controlRead.size());
    const EventData events = Events(read);
    const EventData shortRead = Events(controlRead.substr(0, 999));
    const EventData foreign = Events(RandomBases(3000, 3));

    // When evaluated is false, a gate stopped the test and isControl repeats inputFlag. When it is
    // true, the verdict replaces the flag in both directions: the foreign read goes from true to
    // false, the control read from false to true. The empty HQ region counts as evaluated although
    // its length of 0 is below the minimum of 1000.
    struct Case
    {
        const char* what;
        ProductivityClass productivity;
        const EventData* events;
        RegionLabel hq;
        bool inputFlag;
        bool evaluated;
        bool isControl;
    };
    const std::vector<Case> cases = {
        {"not productive", ProductivityClass::P2, &events, Hq(hqBegin, hqEnd), true, false, true},
        {"not productive, no flag", ProductivityClass::P0, &events, Hq(hqBegin, hqEnd), false, false, false},
        {"shorter than the minimum", ProductivityClass::P1, &shortRead, Hq(0, 999), true, false, true},
        {"empty HQ region", ProductivityClass::P1, &events, Hq(500, 500), true, true, false},
        {"foreign read", ProductivityClass::P1, &foreign, Hq(0, 3000), true, true, false},
        {"control read", ProductivityClass::P1, &events, Hq(hqBegin, hqEnd), false, true, true},
    };
    for (const auto& c : cases)
    {
        const auto verdict = labeler_->CallControls(Productive(c.productivity), *c.events, c.hq, c.inputFlag);
        EXPECT_EQ(verdict.evaluated, c.evaluated) << c.what;
        EXPECT_EQ(verdict.isControl, c.isControl) << c.what;
        // Length and score are filled in only for a read found to be a control; the evaluated
        // foreign read leaves them at 0 too.
        if (!c.evaluated || !c.isControl)
        {
            EXPECT_EQ(verdict.length, 0u) << c.what;
            EXPECT_EQ(verdict.score, 0.0f) << c.what;
        }
    }

    const auto verdict = labeler_->CallControls(Productive(), events, Hq(hqBegin, hqEnd), false);
    // The hit has to span more than nine tenths of the control part and be no longer than it. With
    // 0.10 passed to WithErrors, a score near 0.9 is expected, hence the range from 0.8 to 0.95.
    EXPECT_GT(verdict.length, controlRead.size() * 9 / 10);
    EXPECT_LE(verdict.length, controlRead.size());
    EXPECT_GT(verdict.score, 0.8f);
    EXPECT_LT(verdict.score, 0.95f);

    // The ungated test gives the same verdict, and tests even reads the
    // gates would skip.
    const auto filtered = labeler_->FilterControls(Hq(hqBegin, hqEnd), events);
    EXPECT_TRUE(filtered.evaluated);
    EXPECT_TRUE(filtered.isControl);
    EXPECT_EQ(filtered.length, verdict.length);
    EXPECT_EQ(filtered.score, verdict.score);
    const auto shortVerdict = labeler_->FilterControls(Hq(0, 999), shortRead);
    EXPECT_TRUE(shortVerdict.evaluated);
    EXPECT_TRUE(shortVerdict.isControl);
}

TEST(SubreadLabelerControls, WithoutControlsTheInputFlagStands)
{
    auto user = std::make_shared<UserParameters>(1, argv0);
    auto rmd = std::make_shared<RuntimeMetaData>();
    rmd->platform = Platform::OSTREL;
    const SubreadLabeler labeler(user, rmd);
    EXPECT_FALSE(labeler.ControlsLoaded());
    const EventData events = Events(RandomBases(2000, 4));
    for (bool flag : {false, true})
    {
        const auto verdict = labeler.CallControls(Productive(), events, Hq(0, 2000), flag);
        EXPECT_FALSE(verdict.evaluated);
        EXPECT_EQ(verdict.isControl, flag);
        EXPECT_EQ(verdict.length, 0u);
        EXPECT_EQ(verdict.score, 0.0f);
    }
    // FilterControls takes no input flag it could fall back on, so without references it raises an
    // error instead of returning a verdict.
    EXPECT_EQ(ErrorOf([&] { labeler.FilterControls(Hq(0, 2000), events); }),
              "Control filtering needs control references, and none are loaded");
}
