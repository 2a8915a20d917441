/*
 * Runs the morvane program as a separate process and compares its exit status, standard output and
 * standard error with the expected texts. The outcomes tell how far a command line got: an error
 * of the option parser prints the usage and ends with 2, a failed check of the parsed values ends
 * with 1 and its own message, and a command line that passes both reaches the run driver, which
 * here ends with 1 and "Exception caught: " because its inputs are unusable. ExpectOutcomes runs
 * the tables with complete error texts, while the tests that reach the run driver compare just the
 * start. Texts that depend on the build or the machine are put together at run time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "BuildInfo.h"
#include "tests/support/RunCommand.h"
#include "tests/support/SamtoolsFixture.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::Test;

namespace {

// The largest -j: the larger of 64 and the machine's hardware threads.
int MaxWorkerThreads()
{
    // hardware_concurrency() may return 0 when the number is unknown; the maximum then gives 64.
    // With 8 hardware threads the limit is 64 as well, with 128 it is 128.
    return std::max(64, static_cast<int>(std::thread::hardware_concurrency()));
}

const std::string usage =
    "Usage: -o outputPrefix [options] input.(subreads|hqregion).bam input.scraps.bam\n\n";
const std::string pleaseSeeHelp = "Please see --help\n";
// The found part is the one that varies: no input, a count followed by the names, or a single BAM
// file with its path.
std::string PositionalError(const std::string& found)
{
    return "ERROR: Incorrect number or bam files!\n       Expected a primary BAM file (subreads or hqregions) and "
           "its scraps BAM file, or one SubreadSet dataset XML; found " +
           found + "\n       Consult " + Zelvor::Build::HelpReference + "\n";
}
// Fits just those command lines whose inputs are exactly a, b and c, since the names are part of
// the message.
const std::string positionalError = PositionalError("3 inputs: a b c");
const std::string noOutput = "ERROR: No output provided -o\n";
const std::string conflict = "Cannot specify -b --bamThreads if specifying --inlineZvi\n";

std::string ExpectedHelp(const std::string& goldenFile)
{
    // The golden file is read from the source tree, through a directory that the build passes in
    // as a macro, so the test does not depend on the working directory.
    std::string text = ReadFile(std::string(TEST_SOURCE_DIR) + "/postprimary/application/" + goldenFile);
    const std::string marker = "@VERSION@";
    // If the marker is missing, find returns npos and replace throws std::out_of_range, so a
    // golden file without it fails the test. One occurrence is replaced; a second would stay in
    // the text.
    text.replace(text.find(marker), marker.size(), Zelvor::Build::VersionText);
    // The range of -j fits the machine.
    const std::string threads = "@MAXTHREADS@";
    text.replace(text.find(threads), threads.size(), std::to_string(MaxWorkerThreads()));
    return text;
}

TEST(Morvane, VersionIsPrintedToStandardOutput)
{
    const auto r = RunCommand(MorvaneBinary(), {"--version"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, std::string(Zelvor::Build::VersionText) + "\n");
    // The line above compares the program with the build's own text and would pass for any
    // version; this one pins the start of the number and has to be changed along with it.
    EXPECT_EQ(r.out.rfind("7.1.0.", 0), 0u);
    EXPECT_EQ(r.err, "");
}

TEST(Morvane, HelpFollowsTheTerminalWidth)
{
    // An empty COLUMNS must give the same text as 80, so the width falls back to a default.
    const std::pair<std::string, std::string> cases[] = {
        {"80", "help-80.txt"}, {"", "help-80.txt"}, {"132", "help-132.txt"}};
    for (const auto& [columns, golden] : cases) {
        const auto r = RunCommand(MorvaneBinary(), {"--help"}, {{"COLUMNS", columns}});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, ExpectedHelp(golden)) << "COLUMNS=" << columns;
        EXPECT_EQ(r.err, "");
    }
    // Options before --help are applied, the rest is never looked at.
    const auto r = RunCommand(MorvaneBinary(), {"-j", "2", "-h", "-j", "x"}, {{"COLUMNS", "80"}});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, ExpectedHelp("help-80.txt"));
}

// One run of the program: its arguments, the complete text expected on standard error, and the
// exit status.
struct Case
{
    std::vector<std::string> args;
    std::string err;
    int status;
};

// Expects standard output to be empty for each case, so the table is for command lines that fail,
// not for --help or --version.
void ExpectOutcomes(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        // The joined arguments serve to name the command line when a check fails.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        const auto r = RunCommand(MorvaneBinary(), c.args);
        EXPECT_EQ(r.exitStatus, c.status) << line;
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(r.out, "") << line;
    }
}

TEST(Morvane, OptionErrorsEndWithTheUsageAndStatusTwo)
{
    // The parser stops at the first error, so --bogus before --help is refused and no help
    // appears. An option is named as it was typed: the unambiguous beginning --nProc works and is
    // reported in that form, while --min fits five options and is refused. 5000000000 is a whole
    // number but beyond the 2147483647 of a 32-bit int. The bytes E2 80 94 are an em dash in
    // UTF-8, as left behind when a word processor joins two hyphens.
    ExpectOutcomes({
        {{"--bogus"}, usage + "morvane: error: no such option: --bogus\n", 2},
        {{"--bogus", "--help"}, usage + "morvane: error: no such option: --bogus\n", 2},
        {{"-o", "x", "-j", "x"}, usage + "morvane: error: option -j: invalid integer value: 'x'\n", 2},
        {{"--nProc", "x"}, usage + "morvane: error: option --nProc: invalid integer value: 'x'\n", 2},
        {{"-j", "5000000000"}, usage + "morvane: error: option -j: invalid integer value: '5000000000'\n", 2},
        {{"--minSoftAccuracy", "high"},
         usage + "morvane: error: option --minSoftAccuracy: invalid floating-point value: 'high'\n",
         2},
        {{"-o"}, usage + "morvane: error: -o option requires an argument\n", 2},
        {{"--nProcs"}, usage + "morvane: error: --nProcs option requires an argument\n", 2},
        {{"-o", "out", "--whitelistZmwNum"},
         usage + "morvane: error: --whitelistZmwNum option requires an argument\n",
         2},
        // A switch takes no value: "--silent=no" would switch it on.
        {{"-o", "out", "--silent=yes"}, usage + "morvane: error: --silent option does not take a value\n", 2},
        {{"-o", "out", "--adpqc="}, usage + "morvane: error: --adpqc option does not take a value\n", 2},
        {{"--min", "3"},
         usage +
             "morvane: error: ambiguous option: --min (minAdapterScore, minFlankingScore, minHardAccuracy, "
             "minSoftAccuracy, minSubLength?)\n",
         2},
        {{"-o", "x", "\xE2\x80\x94nProcs", "4"},
         usage +
             "morvane: error: argument \"\xE2\x80\x94nProcs\" starts with em-dash or en-dash. Replace with "
             "hyphen(s) please.\n",
         2},
    });
}

// A numeric option takes its value only when the whole text is a number of
// its type (blanks around it aside): read up to its first odd character, 1e2
// would pass a range check as 100 and run as 1. What it takes is checked as
// the run will use it.
TEST(Morvane, NumericOptionsTakeOnlyNumbersOfTheirType)
{
    // The order is tied to the outcomes below: entry k of a row belongs to text k. " 5" and "+5"
    // are taken as 5, and "-0" as 0.
    const std::vector<std::string> texts = {"1e2", "10.9", "1.5", "2abc", "0x10", " 5", "+5", "-0"};
    // For each text in that order: "type" when the parser refuses it as not
    // of the option's type, "runs" when every check passes, otherwise the
    // range the value in effect is outside of.
    struct Row
    {
        std::string option;
        bool integer;
        std::vector<std::string> outcomes;
    };
    // Built at run time, because the upper limit depends on the machine that runs the test.
    const std::string threads = "-j --nProcs must be from 1 to " + std::to_string(MaxWorkerThreads()) +
                                " (the larger of 64 and the machine's hardware threads)";
    const std::string flank = "--flankLength must be from 10 to 1000 bases (0 or less keeps the platform's default)";
    const std::string soft = "--minSoftAccuracy must be a fraction from 0 to 1 (0 or less keeps the platform's default)";
    const std::string hard = "--minHardAccuracy must be a fraction from 0 to 1 (0 or less keeps the platform's default)";
    const std::string type = "type";
    const std::string runs = "runs";
    // Read a row by column. For --minSoftAccuracy 1e2 is 100, 10.9 and 1.5 are above 1 and so is
    // 5, hence the range message; 2abc and 0x10 are no numbers of the type, and -0 keeps the
    // default. For --flankLength 5 is below 10, but 0 passes as the default. For -j a 0 is out of
    // range, while -b accepts it.
    const std::vector<Row> rows = {
        {"-j", true, {type, type, type, type, type, runs, runs, threads}},
        {"--nProcs", true, {type, type, type, type, type, runs, runs, threads}},
        {"-b", true, {type, type, type, type, type, runs, runs, runs}},
        {"--minSubLength", true, {type, type, type, type, type, runs, runs, runs}},
        {"--flankLength", true, {type, type, type, type, type, flank, flank, runs}},
        {"--minSoftAccuracy", false, {soft, soft, soft, type, type, soft, soft, runs}},
        {"--minHardAccuracy", false, {hard, hard, hard, type, type, hard, hard, runs}},
        {"--minFlankingScore", false, {runs, runs, runs, type, type, runs, runs, runs}},
    };
    TempDir dir;
    const std::string out = dir.File("out");
    for (const auto& row : rows) {
        // ASSERT, because the loop below indexes outcomes with the positions of texts and a
        // shorter row would be read past its end.
        ASSERT_EQ(row.outcomes.size(), texts.size());
        for (size_t k = 0; k < texts.size(); ++k) {
            const std::string& text = texts[k];
            const std::string& outcome = row.outcomes[k];
            SCOPED_TRACE(row.option + " '" + text + "'");
            // The rest of the command line is valid, with an output prefix and two inputs, so the
            // tested option alone decides the outcome up to the run driver.
            const auto r = RunCommand(MorvaneBinary(), {"-o", out, "--silent", row.option, text, "a.bam", "b.bam"});
            EXPECT_EQ(r.out, "");
            if (outcome == type) {
                EXPECT_EQ(r.exitStatus, 2);
                EXPECT_EQ(r.err, usage + "morvane: error: option " + row.option + ": invalid " +
                                     (row.integer ? "integer" : "floating-point") + " value: '" + text + "'\n");
            } else if (outcome == runs) {
                // Past every check: the run driver starts, and refuses the missing inputs.
                EXPECT_EQ(r.exitStatus, 1);
                EXPECT_EQ(r.err.rfind("Exception caught: ", 0), 0u) << r.err;
            } else {
                // The message quotes the text as typed and not the number it became: "+5" keeps
                // its sign and " 5" its blank.
                EXPECT_EQ(r.exitStatus, 1);
                EXPECT_EQ(r.err, "ERROR: " + outcome + ", found " + text + "\n" + pleaseSeeHelp);
            }
        }
    }
    // Too large for the float it is read back as, not a number at all, or glued to another.
    ExpectOutcomes({
        {{"-o", out, "--minHardAccuracy", "1e50", "a.bam", "b.bam"},
         usage + "morvane: error: option --minHardAccuracy: invalid floating-point value: '1e50'\n",
         2},
        {{"-o", out, "--minFlankingScore", "nan", "a.bam", "b.bam"},
         usage + "morvane: error: option --minFlankingScore: invalid floating-point value: 'nan'\n",
         2},
        {{"-o", out, "--minSoftAccuracy=-inf", "a.bam", "b.bam"},
         usage + "morvane: error: option --minSoftAccuracy: invalid floating-point value: '-inf'\n",
         2},
        {{"-o", out, "-j4x", "a.bam", "b.bam"}, usage + "morvane: error: option -j: invalid integer value: '4x'\n", 2},
        {{"-o", out, "--whitelistZmwNum", "1e3", "a.bam", "b.bam"}, "Error converting 1e3 to integer\n", 1},
    });
}

TEST(Morvane, RejectedCombinationsEndWithStatusOne)
{
    TempDir dir;
    // A genuine BAM file, so that the refusal of a single input is due to the lack of a second
    // file and not to an unreadable first one.
    const std::string bam = dir.File("in.subreads.bam");
    WriteWithSamtools(MinimalSamText(), bam);

    // Messages add up in a fixed order: the inputs, the output prefix, then the thread conflict or
    // the white list. The hint at --help ends the text unless a conflict or white list error does.
    // An empty -o counts as none. White list entries are split at the commas, so "1,,2" has an
    // empty entry number 2, and an entry is split at '-', which leaves an empty text before the 5
    // in "-5".
    ExpectOutcomes({
        {{}, PositionalError("no input") + noOutput + pleaseSeeHelp, 1},
        {{"-o", ""}, PositionalError("no input") + noOutput + pleaseSeeHelp, 1},
        {{"a", "b", "c"}, positionalError + noOutput + pleaseSeeHelp, 1},
        {{"-o", "out", "a", "b", "c"}, positionalError + pleaseSeeHelp, 1},
        // A single BAM file cannot be the input: its scraps are missing.
        {{"-o", "out", bam}, PositionalError("one BAM file alone: " + bam) + pleaseSeeHelp, 1},
        {{"-o", "out", "-b", "4", "--inlineZvi", "a.bam", "b.bam"}, conflict, 1},
        {{"--inlineZvi", "--bamThreads=4", "a", "b", "c"}, positionalError + noOutput + conflict, 1},
        {{"-o", "out", "-j", "0", "a.bam", "b.bam"},
         "ERROR: -j --nProcs must be from 1 to " + std::to_string(MaxWorkerThreads()) +
             " (the larger of 64 and the machine's hardware threads), found 0\n" + pleaseSeeHelp,
         1},
        {{"-o", "out", "-b", "-3", "a.bam", "b.bam"},
         "ERROR: -b --bamThreads must be from 0 to 64, found -3\n" + pleaseSeeHelp,
         1},
        {{"-o", "out", "--whitelistZmwNum", "1,,2", "a.bam", "b.bam"},
         "Error parsing token (an empty entry, number 2 in the list: two commas in a row, or a comma "
         "first)\n",
         1},
        {{"-o", "out", "--whitelistZmwNum", "-5", "a.bam", "b.bam"},
         "Error converting an empty text to integer in entry -5 (hole numbers are written without a sign, "
         "and a "
         "range needs a number on each side of '-')\n",
         1},
        {{"-o", "out", "--whitelistZmwNum", "1,abc,2", "a.bam", "b.bam"}, "Error converting abc to integer\n", 1},
        {{"-o", "out", "--whitelistZmwNum", "1-2-3", "a.bam", "b.bam"}, "Error parsing token 1-2-3\n", 1},
        {{"--whitelistZmwNum", "x", "a", "b", "c"},
         positionalError + noOutput + "Error converting x to integer\n",
         1},
    });
}

TEST(Morvane, AcceptedCommandLinesReachTheRunDriver)
{
    TempDir dir;
    const std::string xml = dir.File("in.subreadset.xml");
    // A SubreadSet without any resource: good enough for the checks of the command line, but with
    // nothing in it to convert, so the run driver has to refuse it.
    WriteFile(xml, "<?xml version=\"1.0\"?>\n<SubreadSet/>\n");
    // The run driver opens its log under this prefix before it fails, so the prefix must be
    // writable; inside the TempDir the log does not land in the working directory.
    const std::string out = dir.File("out");

    // Each command line got past every check of its own: the run driver
    // opens its log and then refuses the inputs.
    const std::vector<std::vector<std::string>> cases = {
        {"-o", out, xml},
        {"-o", out, dir.File("missing.xml")},
        {"in.subreads.bam", "-o", out, "in.scraps.bam", "--adapters", "adapters.fasta"},
        {"-o", out, "--inlineZvi", "--minAdapterScore", "high", "a.bam", "b.bam"},
        {"-o", out, "-j4", "-b", "0", "--silent", "--whitelistZmwNum", "5-,7-9", "a.bam", "b.bam"},
        {"-o", out, "--", "--help.xml"},
        // An empty white list is none, also beside a dataset.
        {"-o", out, "--whitelistZmwNum", "", xml},
        {"-o", out, "--whitelistZmwNum=", "a.bam", "b.bam"},
    };
    // Some accepted forms are easy to break. Options may stand between the inputs, "5-" is a range
    // without an upper end, and "--" ends the options, so "--help.xml" is an input and not a
    // request for help. The text "high" for --minAdapterScore also gets through, as no check of
    // the command line refuses it.
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        const auto r = RunCommand(MorvaneBinary(), args);
        EXPECT_EQ(r.exitStatus, 1) << line;
        // Just the start is compared, because the rest depends on the input that failed. The
        // status alone would not do: the rejected combinations end with 1 as well, and this prefix
        // is what tells the two apart.
        EXPECT_EQ(r.err.rfind("Exception caught: ", 0), 0u) << line << ": " << r.err;
    }
}

}  // namespace
