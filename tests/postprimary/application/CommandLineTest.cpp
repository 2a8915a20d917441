/*
 * Builds an argument vector as a real start would have it, parses it, fills a UserParameters from
 * the result and compares fields, status and the exact error text. The tests go through Fill,
 * which parses first and then asks the same CommandLine for its positional arguments. Accepted
 * input gives status 0; refused input gives 1 and one line per problem, closed by a single pointer
 * to --help. Most input names belong to no file, since these checks come before a run; just the
 * tests for identical inputs create one on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "postprimary/application/CommandLine.h"
#include "postprimary/application/UserParameters.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::Primary::Postprimary;
using namespace Zelvor::Test;

namespace {

// Keeps the outcome together, so that a test can look at the status and the error text of a
// refusal as well as at the fields of an accepted command line.
struct Filled
{
    int status;
    std::string err;
    std::unique_ptr<UserParameters> params;
};

// What main does before it starts the run, for arguments that parse.
Filled Fill(std::vector<std::string> args)
{
    // The program name takes the place of argv[0]. It also shows up in the expected command line
    // texts, which begin with "morvane".
    args.insert(args.begin(), "morvane");
    // These pointers lead into the strings of args, so they are collected after the insert above,
    // which may move the strings, and args must stay unchanged until the fill is done.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());

    CommandLine commandLine;
    const auto values = commandLine.Parse(static_cast<int>(argv.size()), argv.data());
    Filled filled;
    filled.params = std::make_unique<UserParameters>(static_cast<int>(argv.size()), argv.data());
    std::ostringstream err;
    // Errors go to a string stream instead of the process's error output, so the tests can compare
    // them character by character.
    filled.status = FillUserParameters(values, commandLine.PositionalArguments(), *filled.params, err);
    filled.err = err.str();
    return filled;
}

TEST(CommandLine, DefaultsAndFixedSettings)
{
    const auto f = Fill({"-o", "out", "in.subreads.bam", "in.scraps.bam"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.err, "");
    const UserParameters& p = *f.params;
    // Each argument is followed by a blank, the last one too, hence the blank before the closing
    // quote.
    EXPECT_EQ(p.commandLine, "morvane -o out in.subreads.bam in.scraps.bam ");
    EXPECT_EQ(p.primaryInputFile, "in.subreads.bam");
    EXPECT_EQ(p.scrapsInputFile, "in.scraps.bam");
    EXPECT_EQ(p.outputPrefix, "out");
    EXPECT_EQ(p.threads, 1);
    EXPECT_EQ(p.bamThreads, 4);
    EXPECT_EQ(p.minSubreadLength, 50);
    EXPECT_EQ(p.minPolymeraseReadLength, 1);
    // The values of -1 here and below mean "not given": 0 or less leaves the platform's own
    // default in effect.
    EXPECT_EQ(p.flankLength, -1);
    EXPECT_EQ(p.minSoftAccuracy, -1.0f);
    EXPECT_EQ(p.minHardAccuracy, -1.0f);
    EXPECT_EQ(p.minFlankingScore, -1.0f);
    // 3.75 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(p.minSnr, 3.75f);
    EXPECT_EQ(p.adapters, "");
    EXPECT_TRUE(p.localAlnFlanking);
    EXPECT_TRUE(p.correctAdapters);
    EXPECT_TRUE(p.saveScraps && p.createZvi && p.hqRegionFromInput && p.computeSubreadMetrics);
    EXPECT_FALSE(p.polymeraseReadMode || p.hqRegionMode || p.noBam);
    EXPECT_TRUE(p.inputControlFlags);
    EXPECT_FALSE(p.outputFasta || p.outputFastq || p.adpqc || p.silent || p.inlineZvi);
    EXPECT_TRUE(p.whiteListZmwNumbers.Empty());
}

TEST(CommandLine, EveryOptionReachesItsField)
{
    // Mixes the ways to write an option: short with a separate value, long with "=", long with a
    // separate value, and a bare switch. The values differ from the defaults, so an option that
    // failed to reach its field would show.
    const auto f = Fill({"-o",
                         "p",
                         "-j",
                         "8",
                         "--bamThreads=2",
                         "--silent",
                         "--adapters",
                         "ad.fa",
                         "--globalAlnFlanking",
                         "--flankLength",
                         "30",
                         "--minSoftAccuracy",
                         "0.5",
                         "--minHardAccuracy",
                         "0.25",
                         "--minFlankingScore",
                         "7.5",
                         "--disableAdapterCorrection",
                         "--adpqc",
                         "--minAdapterScore",
                         "abc",
                         "--minSubLength",
                         "100",
                         "--whitelistZmwNum",
                         "1,4-6",
                         "in.subreads.bam",
                         "in.scraps.bam"});
    // The value "abc" of --minAdapterScore is no number, yet the fill must still succeed; no field
    // is compared for that option.
    ASSERT_EQ(f.status, 0) << f.err;
    const UserParameters& p = *f.params;
    EXPECT_EQ(p.primaryInputFile, "in.subreads.bam");
    EXPECT_EQ(p.scrapsInputFile, "in.scraps.bam");
    EXPECT_EQ(p.threads, 8);
    EXPECT_EQ(p.bamThreads, 2);
    EXPECT_TRUE(p.silent);
    EXPECT_EQ(p.adapters, "ad.fa");
    EXPECT_FALSE(p.localAlnFlanking);
    EXPECT_EQ(p.flankLength, 30);
    EXPECT_EQ(p.minSoftAccuracy, 0.5f);
    EXPECT_EQ(p.minHardAccuracy, 0.25f);
    EXPECT_EQ(p.minFlankingScore, 7.5f);
    EXPECT_FALSE(p.correctAdapters);
    EXPECT_TRUE(p.adpqc);
    EXPECT_EQ(p.minSubreadLength, 100);
    // The list is held as a map from the first to the last number of each range: "1" becomes 1 to
    // 1, and "4-6" becomes 4 to 6.
    EXPECT_EQ(p.whiteListZmwNumbers.Ranges(), (std::map<int32_t, int32_t>{{1, 1}, {4, 6}}));
}

// A sign and blanks around the number are the only extras a value may carry.
TEST(CommandLine, SignsAndBlanksAroundANumberKeepItsValue)
{
    // "-0" must be read as the value of the option before it, not as an option of its own. It
    // counts as 0, which lies inside the 0 to 64 allowed for -b, and "+1e2" shows that an exponent
    // is taken for a fraction.
    const auto f = Fill({"-o", "p", "-j", " 5", "-b", "-0", "--minSubLength", "+7 ", "--flankLength", "-0",
                         "--minSoftAccuracy", " 0.75", "--minFlankingScore", "+1e2", "a.bam", "b.bam"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.params->threads, 5);
    EXPECT_EQ(f.params->bamThreads, 0);
    EXPECT_EQ(f.params->minSubreadLength, 7);
    EXPECT_EQ(f.params->flankLength, 0);
    EXPECT_EQ(f.params->minSoftAccuracy, 0.75f);
    EXPECT_EQ(f.params->minFlankingScore, 100.0f);
}

TEST(CommandLine, ADatasetIsTheInputWhenOneNameIsGiven)
{
    const auto f = Fill({"-o", "p", "in.subreadset.xml"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.params->primaryInputFile, "in.subreadset.xml");  // not a BAM file: the dataset
    EXPECT_EQ(f.params->scrapsInputFile, "");
}

// The switch is accepted without an error, but the field stays false and bamThreads keeps its
// default of 4.
TEST(CommandLine, InlineIndexSwitchAloneChangesNothing)
{
    const auto f = Fill({"-o", "p", "--inlineZvi", "a.bam", "b.bam"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_FALSE(f.params->inlineZvi);
    EXPECT_EQ(f.params->bamThreads, 4);
}

TEST(CommandLine, ValuesOutOfTheirRangeAreRefusedNamingTheOptionAndTheRange)
{
    const std::string help = "Please see --help\n";
    const std::string bamThreads = "ERROR: -b --bamThreads must be from 0 to 64, found ";
    // The found value is passed as text because the message repeats it as it was typed, so 1.01 is
    // not rounded or reformatted.
    const auto fraction = [](const std::string& option, const std::string& found) {
        return "ERROR: " + option +
               " must be a fraction from 0 to 1 (0 or less keeps the platform's default), "
               "found " +
               found + "\n";
    };
    // The upper limit depends on the machine running the test, so the expected text and the first
    // value beyond the limit are both computed from it.
    const std::string maxThreads = std::to_string(MaxWorkerThreads());
    const std::string threads = "ERROR: -j --nProcs must be from 1 to " + maxThreads +
                                " (the larger of 64 and the machine's hardware threads), found ";
    // Marks a value in a message that the user did not type, so that a conflict with a default can
    // be understood.
    const std::string inEffect = " (the platform's default, in effect when it is not given or 0 or less)";
    // Two faults are reported together, -j before -b, with the help line once at the end. The
    // limit for --minFlankingScore follows from the flank length in effect: 70 x 5 = 350 by
    // default, and 20 x 5 = 100 for --flankLength 20. The default score of 110 is above 100, so
    // that short flank is refused even though no score was given.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-j", "0"}, threads + "0\n" + help},
        {{"--nProcs=-2"}, threads + "-2\n" + help},
        {{"-j", std::to_string(MaxWorkerThreads() + 1)},
         threads + std::to_string(MaxWorkerThreads() + 1) + "\n" + help},
        {{"-j", "2147483647"}, threads + "2147483647\n" + help},
        {{"-b", "-1"}, bamThreads + "-1\n" + help},
        {{"-b", "65"}, bamThreads + "65\n" + help},
        {{"-j", "0", "-b", "-1"}, threads + "0\n" + bamThreads + "-1\n" + help},
        {{"--minSubLength", "-1"}, "ERROR: --minSubLength must be at least 0, found -1\n" + help},
        {{"--minSoftAccuracy", "1.01"}, fraction("--minSoftAccuracy", "1.01") + help},
        {{"--minSoftAccuracy", "0.7", "--minHardAccuracy", "0.71"},
         "ERROR: --minHardAccuracy must not be above --minSoftAccuracy, found --minHardAccuracy 0.71 and "
         "--minSoftAccuracy 0.7\n" +
             help},
        // The thresholds in effect: one given beside the platform's default for the other.
        {{"--minHardAccuracy", "0.9"},
         "ERROR: --minHardAccuracy must not be above --minSoftAccuracy, found --minHardAccuracy 0.9 and "
         "--minSoftAccuracy 0.72" +
             inEffect + "\n" + help},
        {{"--minSoftAccuracy", "0.5", "--minHardAccuracy", "-1"},
         "ERROR: --minHardAccuracy must not be above --minSoftAccuracy, found --minHardAccuracy 0.55" +
             inEffect + " and --minSoftAccuracy 0.5\n" + help},
        {{"--flankLength", "2000000000"},
         "ERROR: --flankLength must be from 10 to 1000 bases (0 or less keeps the platform's default), found "
         "2000000000\n" +
             help},
        {{"--flankLength", "9"},
         "ERROR: --flankLength must be from 10 to 1000 bases (0 or less keeps the platform's default), found "
         "9\n" +
             help},
        {{"--minFlankingScore", "1e30"},
         "ERROR: --minFlankingScore must be at most 350, the score of two 70-base flanks that match base for "
         "base "
         "(5 per base), found --minFlankingScore 1e30 with --flankLength 70" +
             inEffect + "\n" + help},
        {{"--flankLength", "20"},
         "ERROR: --minFlankingScore must be at most 100, the score of two 20-base flanks that match base for "
         "base "
         "(5 per base), found --minFlankingScore 110" +
             inEffect + " with --flankLength 20\n" + help},
    };
    for (const auto& [options, err] : cases) {
        SCOPED_TRACE(options.front());
        // The options under test come after the two input names, so each case also relies on
        // options being taken behind positional arguments.
        std::vector<std::string> args = {"-o", "p", "a.bam", "b.bam"};
        args.insert(args.end(), options.begin(), options.end());
        const auto f = Fill(args);
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.err, err);
    }

    // The ends of each range, and thresholds that keep the platform's own.
    const std::vector<std::vector<std::string>> accepted = {
        {"-j", "1"},
        {"-j", maxThreads},
        {"-b", "0"},
        {"-b", "64"},
        {"--minSubLength", "0"},
        {"--minSoftAccuracy", "1", "--minHardAccuracy", "1"},
        {"--minSoftAccuracy", "0", "--minHardAccuracy", "0.72"},
        {"--minSoftAccuracy", "0.55"},
        {"--minSoftAccuracy", "-5", "--minHardAccuracy", "-7"},
        {"--flankLength", "10", "--minFlankingScore", "50"},
        {"--flankLength", "1000", "--minFlankingScore", "5000"},
        {"--flankLength", "22"},
        {"--flankLength", "-1", "--minFlankingScore", "350"},
        {"--flankLength", "0", "--minFlankingScore", "-3"},
    };
    // Limits are inclusive, and defaults fill in for 0 or less. A soft accuracy of 0 means 0.72,
    // so a hard one of 0.72 is just allowed; a soft one of 0.55 equals the default hard one.
    // Flanks of 22 bases are the shortest that the default score of 110 permits, as 22 x 5 = 110.
    // The trace reads a second element, so each row needs at least two.
    for (const auto& options : accepted) {
        SCOPED_TRACE(options.front() + " " + options.at(1));
        std::vector<std::string> args = {"-o", "p", "a.bam", "b.bam"};
        args.insert(args.end(), options.begin(), options.end());
        const auto f = Fill(args);
        EXPECT_EQ(f.status, 0) << f.err;
    }
    EXPECT_EQ(Fill({"-o", "p", "-b", "0", "a.bam", "b.bam"}).params->bamThreads,
              0);  // one compression thread per hardware thread
}

// Covers rules that span several arguments or concern the characters in them, where no single
// number is out of range.
TEST(CommandLine, CombinationsTheRunCannotTakeAreRefusedBeforeItStarts)
{
    TempDir dir;
    // The same file is reached by three names: its plain path, a path with "/./" in it, and a hard
    // link. Comparing the names as text would miss the last two, so the check has to identify the
    // file itself. It must be written before the link is made, since a hard link needs an existing
    // target.
    const std::string bam = dir.File("in.subreads.bam");
    WriteFile(bam, "not read here");
    std::filesystem::create_hard_link(bam, dir.File("linked.scraps.bam"));
    const std::string dot = dir.Path().string() + "/./in.subreads.bam";
    const std::string help = "Please see --help\n";
    const std::string controls =
        "a control character (a tab, a line break, an escape, any byte below 32, or DEL), which the log, the "
        "output headers' command line (@PG CL) and the dataset XML cannot hold; found ";
    // A control character in -o is reported against that option with its value alone; anywhere
    // else the whole command line is quoted, including its closing blank. In both cases the
    // character is shown as an escape, so the message itself stays on one line. The literal for
    // a\x01b is split because the compiler would otherwise read the b as part of the hexadecimal
    // escape.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-o", "p", "--whitelistZmwNum", "3", "in.subreadset.xml"},
         "ERROR: --whitelistZmwNum cannot be used with dataset input (in.subreadset.xml); give the primary "
         "and "
         "the scraps BAM file instead\n" +
             help},
        {{"-o", "p", bam, dot},
         "ERROR: Input files are identical! " + bam + " and " + dot +
             " are the same file, given as the primary BAM file and as its scraps BAM file\n" + help},
        {{"-o", "p", bam, dir.File("linked.scraps.bam")},
         "ERROR: Input files are identical! " + bam + " and " + dir.File("linked.scraps.bam") +
             " are the same file, given as the primary BAM file and as its scraps BAM file\n" + help},
        {{"-o", "out\nrun", "a.bam", "b.bam"}, "ERROR: -o must not hold " + controls + "out\\nrun\n" + help},
        {{"-o", "out\trun\r", "a.bam", "b.bam"}, "ERROR: -o must not hold " + controls + "out\\trun\\r\n" + help},
        {{"-o", "a\x01" "b", "a.bam", "b.bam"}, "ERROR: -o must not hold " + controls + "a\\x01b\n" + help},
        {{"-o", "out\x1b[1m\x7f", "a.bam", "b.bam"},
         "ERROR: -o must not hold " + controls + "out\\x1B[1m\\x7F\n" + help},
        {{"-o", "out", "a\tb.bam", "b.bam"},
         "ERROR: an argument holds " + controls + "morvane -o out a\\tb.bam b.bam \n" + help},
        {{"-o", "out", "--adapters", "ad\x1f.fasta", "a.bam", "b.bam"},
         "ERROR: an argument holds " + controls + "morvane -o out --adapters ad\\x1F.fasta a.bam b.bam \n" + help},
    };
    // Names the dataset XML holds must be text an XML reader takes.
    const auto notUtf8 = [&help](const std::string& option, const std::string& found, int byte,
                                 const std::string& value) {
        // The byte position counts from 1: in "caf\xE9" the bad byte has index 3 and is reported
        // as byte 4.
        return "ERROR: " + option +
               " must be UTF-8 text, as the dataset XML names a file after it and no XML reader takes other "
               "bytes; found " +
               found + " (byte " + std::to_string(byte) + ", " + value +
               ", begins no UTF-8 character that XML can hold)\n" + help;
    };
    // For a sequence that is cut short, the position is that of its first byte, not of the place
    // where the next one is lacking: "cut\xE2\x88" gives byte 4 and 0xE2.
    const std::pair<std::vector<std::string>, std::string> names[] = {
        {{"-o", "caf\xE9", "a.bam", "b.bam"}, notUtf8("-o", "caf\\xE9", 4, "0xE9")},
        {{"-o", "x\xC0\xAF", "a.bam", "b.bam"}, notUtf8("-o", "x\\xC0\\xAF", 2, "0xC0")},  // overlong '/'
        {{"-o", "\xED\xA0\x80", "a.bam", "b.bam"}, notUtf8("-o", "\\xED\\xA0\\x80", 1, "0xED")},  // a surrogate
        {{"-o", "cut\xE2\x88", "a.bam", "b.bam"}, notUtf8("-o", "cut\\xE2\\x88", 4, "0xE2")},
        {{"-o", "p", "--adapters", "\xEF\xBF\xBE.fa", "a.bam", "b.bam"},
         notUtf8("--adapters", "\\xEF\\xBF\\xBE.fa", 1, "0xEF")},  // U+FFFE
    };
    for (const auto& [args, err] : names) {
        SCOPED_TRACE(args.at(1) + " " + args.at(2));
        const auto f = Fill(args);
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.err, err);
    }
    // Non-ASCII names are accepted in both options as long as they are well-formed UTF-8, here a
    // two-byte and a three-byte character.
    EXPECT_EQ(Fill({"-o", "caf\xC3\xA9", "--adapters", "\xE2\x88\x9E.fa", "a.bam", "b.bam"}).status, 0);
    for (const auto& [args, err] : cases) {
        // Rows have no description of their own, so the first option's value and the argument
        // after it identify a failing one.
        SCOPED_TRACE(args.at(1) + " " + args.at(2));
        const auto f = Fill(args);
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.err, err);
    }
    // An empty white list is none, also beside a dataset; names of two files are two inputs.
    EXPECT_EQ(Fill({"-o", "p", "--whitelistZmwNum", "", "in.subreadset.xml"}).status, 0);
    // The form with "=" and nothing behind it must count as an empty list too, not as a missing
    // value.
    EXPECT_EQ(Fill({"-o", "p", "--whitelistZmwNum=", "in.subreadset.xml"}).status, 0);
    // The second name leads to no file, so it cannot be the same file as the first. The fill
    // accepts it and does not report that it is missing.
    EXPECT_EQ(Fill({"-o", "p", bam, dir.File("missing.scraps.bam")}).status, 0);
}

}  // namespace
