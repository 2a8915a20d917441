/*
 * Runs the simulate_run program into a temporary directory and checks what it leaves there.
 * Expected values come from running the simulator in-process with the same settings and from
 * outside tools, samtools for the BAM files and xmllint for the dataset. The tests cover the
 * default files, the HQ-region files, repeatability under a seed and the refusal of bad arguments.
 * In each successful run SimulateRun has to finish before a file is opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/header/ReadGroupId.h"
#include "bam/record/StringUtilities.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"
#include "tests/tools/SimulatedRunFixture.h"
#include "tools/simulate_run/ReadCutter.h"
#include "tools/simulate_run/RunWriter.h"
#include "tools/simulate_run/TruthTable.h"
#include "tools/simulate_run/ZmwSimulator.h"

using namespace Zelvor::Simulation;
using namespace Zelvor::Simulation::Test;
using Zelvor::Test::ReadFile;
using Zelvor::Test::RunCommand;
using Zelvor::Test::TempDir;

namespace {

// The tests compare the number of pieces with a number of records, so the newline that ends the
// text must not add an empty last piece.
std::vector<std::string> Lines(const std::string& text)
{
    return Zelvor::BAM::Split(text, '\n');
}

// Prints records without the header. A failed run is recorded with EXPECT because ASSERT cannot be
// used in a function that returns a value; the output is returned either way.
std::string SamtoolsView(const std::string& path)
{
    const auto result = RunCommand(SAMTOOLS_EXECUTABLE, {"view", path});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
}

// std::regex recurses per character, which long records do not survive.
int32_t HoleNumberOf(const std::string& samLine)
{
    // The leading tab ties the match to the start of a field, and 6 is the length of the searched
    // text. std::stoi stops at the next tab, so "\tzm:i:12\t" gives 12. A line without the tag
    // gives -1.
    const auto found = samLine.find("\tzm:i:");
    return found == std::string::npos ? -1 : std::stoi(samLine.substr(found + 6));
}

// The size test comes first because the unsigned subtraction would wrap when the text is shorter
// than the ending.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST(SimulatedRun, FilesAreReadableByIndependentReaders)
{
    TempDir dir;
    auto settings = SmallRunSettings(dir.File("run"));
    settings.twoAdapters = true;
    settings.pulses = true;
    settings.baseQVs = true;
    SimulateRun(settings);

    const auto primaryBam = dir.File("run.subreads.bam");
    const auto scrapsBam = dir.File("run.scraps.bam");
    // With -u quickcheck accepts files whose header lists no reference sequences, as is usual for
    // unmapped reads. With -v it names the failing files on standard output, so that is part of
    // the message.
    const auto quickcheck =
        RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", "-u", "-v", primaryBam, scrapsBam});
    EXPECT_EQ(quickcheck.exitStatus, 0) << quickcheck.out << quickcheck.err;
    // Without a schema argument this checks only that the XML is well formed; --noout suppresses
    // the echoed document.
    const auto xmllint = RunCommand(XMLLINT_EXECUTABLE, {"--noout", dir.File("run.subreadset.xml")});
    EXPECT_EQ(xmllint.exitStatus, 0) << xmllint.err;

    // Every record the model cuts is there, in hole-number order, with the
    // writer's trailing tags.
    const ZmwSimulator simulator{settings};
    // The hole numbers come from the writer itself, so the loop visits the ZMWs of the run in the
    // order its truth table must have.
    const auto holes = RunWriter::HoleNumbers(settings);
    size_t primaryPieces = 0;
    size_t scrapsPieces = 0;
    std::string truth = TruthHeaderLine() + '\n';
    for (const auto hole : holes) {
        const auto zmw = simulator.Simulate(hole);
        for (const auto& piece : CutRead(zmw, false, settings.minSubreadLength))
            ++(piece.IsPrimary() ? primaryPieces : scrapsPieces);
        truth += TruthRow(zmw) + '\n';
    }
    // Compared as one text, so a missing row, a changed order or a different final newline also
    // fails.
    EXPECT_EQ(ReadFile(dir.File("run.truth.tsv")), truth);

    const auto primaryId = Zelvor::BAM::MakeReadGroupId(settings.movieName, "SUBREAD");
    const auto scrapsId = Zelvor::BAM::MakeReadGroupId(settings.movieName, "SCRAP");
    const auto primary = Lines(SamtoolsView(primaryBam));
    const auto scraps = Lines(SamtoolsView(scrapsBam));
    EXPECT_EQ(primary.size(), primaryPieces);
    EXPECT_EQ(scraps.size(), scrapsPieces);
    // Starts below the hole numbers of the run. The order check is GE rather than GT because the
    // pieces cut from one ZMW share its hole number.
    int32_t last = -1;
    for (const auto& line : primary) {
        EXPECT_TRUE(EndsWith(line, "\tRG:Z:" + primaryId)) << line.substr(0, 200);
        EXPECT_NE(line.find("\tcx:i:"), std::string::npos) << line.substr(0, 200);
        EXPECT_GE(HoleNumberOf(line), last);
        last = HoleNumberOf(line);
    }
    last = -1;
    for (const auto& line : scraps) {
        const auto fields = Zelvor::BAM::Split(line, '\t');
        // Fatal, because the checks below index back from the end as far as n - 3.
        ASSERT_GT(fields.size(), 3u);
        const auto n = fields.size();
        EXPECT_EQ(fields[n - 3], "RG:Z:" + scrapsId);
        // The size is tested first so that reading character 5, the one after "sc:A:", stays
        // within the field.
        EXPECT_TRUE(fields[n - 2].size() == 6 && fields[n - 2].substr(0, 5) == "sc:A:" &&
                    std::string("ABFL").find(fields[n - 2][5]) != std::string::npos)
            << fields[n - 2];
        EXPECT_TRUE(fields[n - 1] == "sz:A:N" || fields[n - 1] == "sz:A:C") << fields[n - 1];
        EXPECT_GE(HoleNumberOf(line), last);
        last = HoleNumberOf(line);
    }

    // The dataset names the pair with their indexes, relative to itself.
    const Zelvor::BAM::DataSet dataset{dir.File("run.subreadset.xml")};
    const auto& resources = dataset.Root().ExternalResources();
    // Fatal, because the lines below take the first element.
    ASSERT_EQ(resources.Size(), 1u);
    const auto& top = resources[0];
    EXPECT_EQ(top.MetaType(), "Zelvor.SubreadFile.SubreadBamFile");
    // Resource ids may be relative, so they are resolved against the dataset before being compared
    // with full paths.
    EXPECT_EQ(dataset.ResolvePath(top.ResourceId()), primaryBam);
    ASSERT_GE(top.ExternalResources().Size(), 2u);
    EXPECT_EQ(top.ExternalResources()[0].MetaType(), "Zelvor.SubreadFile.ScrapsBamFile");
    EXPECT_EQ(dataset.ResolvePath(top.ExternalResources()[0].ResourceId()), scrapsBam);
    EXPECT_EQ(top.ExternalResources()[1].MetaType(), "Zelvor.SubreadFile.AdapterFastaFile");
    for (const auto& file : dataset.AllFiles()) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::exists(dir.File("run.barcodes.fasta")));
}

// Runs a and b differ in prefix and thread count (3 against 1) and must agree; run c differs from
// b in prefix and seed and must not. Comparing samtools text leaves out the headers, which may
// differ between runs.
TEST(SimulatedRun, SameSeedGivesSameRecords)
{
    TempDir dir;
    const auto view = [&](const std::string& prefix) {
        return SamtoolsView(dir.File(prefix + ".subreads.bam")) +
               SamtoolsView(dir.File(prefix + ".scraps.bam"));
    };
    auto settings = SmallRunSettings(dir.File("a"));
    SimulateRun(settings);
    settings.outputPrefix = dir.File("b");
    settings.threads = 1;  // the threads must not matter
    SimulateRun(settings);
    settings.outputPrefix = dir.File("c");
    settings.seed = 2;
    SimulateRun(settings);

    EXPECT_EQ(view("a"), view("b"));
    EXPECT_EQ(ReadFile(dir.File("a.truth.tsv")), ReadFile(dir.File("b.truth.tsv")));
    EXPECT_NE(view("a"), view("c"));
}

// With hqRegionFiles set, the main BAM is run.hqregions.bam and the dataset must name the
// HQ-region types. Lossless frames show in the header as the plain "Frames" form of the two
// kinetics tags.
TEST(SimulatedRun, HqRegionConvention)
{
    TempDir dir;
    auto settings = SmallRunSettings(dir.File("run"));
    settings.hqRegionFiles = true;
    settings.losslessFrames = true;
    SimulateRun(settings);

    const auto header = RunCommand(SAMTOOLS_EXECUTABLE, {"view", "-H", dir.File("run.hqregions.bam")});
    EXPECT_NE(header.out.find("DS:READTYPE=HQREGION;Ipd:Frames=ip;PulseWidth:Frames=pw;"), std::string::npos)
        << header.out;
    EXPECT_EQ(RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", "-u", dir.File("run.hqregions.bam")}).exitStatus,
              0);
    // One record per ZMW with an HQ region that is not a control.
    const auto records = Lines(SamtoolsView(dir.File("run.hqregions.bam")));
    size_t expected = 0;
    const ZmwSimulator simulator{settings};
    for (const auto hole : RunWriter::HoleNumbers(settings)) {
        const auto zmw = simulator.Simulate(hole);
        // The condition adds 0 or 1, so a control ZMW adds nothing even when it has an HQ region.
        expected += zmw.hasHqRegion && !zmw.isControl;
    }
    EXPECT_EQ(records.size(), expected);
    for (const auto& line : records) EXPECT_EQ(line.find("\tcx:"), std::string::npos);

    const Zelvor::BAM::DataSet dataset{dir.File("run.subreadset.xml")};
    const auto& top = dataset.Root().ExternalResources()[0];
    EXPECT_EQ(top.MetaType(), "Zelvor.SubreadFile.HqRegionBamFile");
    EXPECT_EQ(top.ExternalResources()[0].MetaType(), "Zelvor.SubreadFile.HqScrapsBamFile");
}

// Each case pairs arguments with a text that the error output must contain. All but the first give
// -o, so that its absence is not what gets reported.
TEST(SimulatedRun, RefusesBadCommandLines)
{
    TempDir dir;
    const auto out = dir.File("x");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--zmws", "3"}, "option -o is required"},
        {{"-o", out, "--zmws", "three"}, "option --zmws: invalid value: 'three'"},
        {{"-o", out, "--chemistry", "Oak-1"}, "unknown chemistry: Oak-1"},
        {{"-o", out, "--insertionRate", "0.9"}, "error rates must be between 0 and 0.3"},
        {{"-o", out, "--platform", "NIMRA"}, "invalid choice"},
        {{"-o", out, "extra"}, "unexpected argument: extra"},
    };
    for (const auto& [args, message] : cases) {
        const auto result = RunCommand(SimulateRunBinary(), args);
        EXPECT_EQ(result.exitStatus, 2) << message;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
    // The output prefix lies in this directory, so an empty directory shows that the arguments
    // were refused before an output file was left there.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}
