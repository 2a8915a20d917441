#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/DamagedInputs.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/support/BamFileChecks.h"

using namespace Zelvor::Test;

namespace {

const std::string keptCalls = "Adapter finding: none without --adapters; the input's adapter calls are kept";

// The header text of a BAM file without its @PG lines, which hold the command line.
std::string HeaderWithoutPrograms(const std::string& path)
{
    std::string kept;
    const std::string header = ReadSam(path).header;
    size_t start = 0;
    while (start < header.size()) {
        const size_t end = std::min(header.find('\n', start), header.size());
        if (header.compare(start, 4, "@PG\t") != 0) kept += header.substr(start, end + 1 - start);
        start = end + 1;
    }
    return kept;
}

// The adapter-finding options only steer the search that --adapters asks
// for: without it the run writes what it writes with none of them, --adpqc
// included, also from an input whose subreads carry an adapter QC text of
// their own.
TEST(AdapterOptions, WithoutAdaptersTheyChangeNothing)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "8", "--seed", "12"});
    // Both written the same way, so that they differ by the tag alone.
    const std::string plain = dir.File("plain.subreads.bam");
    RewriteBam(input.primary, plain, Same, SameRecords);
    const std::string withQc = dir.File("qc.subreads.bam");
    RewriteBam(input.primary, withQc, Same, [](std::vector<std::string> lines) {
        for (auto& line : lines) line += "\tad:Z:0,0.9,80;.";
        return lines;
    });

    const std::vector<std::vector<std::string>> options = {
        {},
        {"--adpqc"},
        {"--adpqc", "--minSoftAccuracy", "0.9", "--minHardAccuracy", "0.8", "--minFlankingScore", "30",
         "--flankLength", "10", "--globalAlnFlanking", "--disableAdapterCorrection"},
    };
    // The records of a run without options, and the header of each input's.
    std::vector<std::string> baseline;
    for (const std::string& primary : {plain, withQc}) {
        std::string baseHeaders;
        for (size_t k = 0; k < options.size(); ++k) {
            SCOPED_TRACE(primary + " with " + std::to_string(options[k].size()) + " options");
            const std::string prefix = dir.File("out" + std::to_string(k) + (primary == withQc ? "qc" : ""));
            std::vector<std::string> args = {"-o", prefix, "--silent"};
            args.insert(args.end(), options[k].begin(), options[k].end());
            args.insert(args.end(), {primary, input.scraps});
            const auto r = Morvane(args);
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            // The input's own adapter QC text is not carried, and the run says so.
            EXPECT_EQ(r.err, primary == withQc
                                 ? "WARNING: Tags the outputs do not carry were left out: ad (" +
                                       std::to_string(ReadSam(withQc).records.size()) +
                                       " records). The outputs carry the per-base and per-pulse "
                                       "data and zm, qs, qe, RG, np, cx, sc, sz, sn, bc, bq and rq "
                                       "(see the README)\n"
                                 : "");

            std::vector<std::string> records;
            std::string headers;
            for (const std::string kind : {".subreads.bam", ".scraps.bam"}) {
                headers += HeaderWithoutPrograms(prefix + kind);
                const auto written = RawRecords(prefix + kind);
                records.insert(records.end(), written.begin(), written.end());
            }
            if (baseline.empty()) baseline = records;
            if (baseHeaders.empty()) baseHeaders = headers;
            EXPECT_TRUE(records == baseline) << "the records differ from those of a run without options";
            EXPECT_EQ(headers, baseHeaders);
            for (const auto& line : ReadSam(prefix + ".subreads.bam").records) {
                EXPECT_EQ(FieldOf(line, "ad"), "") << line.substr(0, line.find('\t'));
            }
            const auto messages = LogMessages(prefix + ".trellan_1.log");
            EXPECT_NE(std::find(messages.begin(), messages.end(), keptCalls), messages.end());
        }
    }
    EXPECT_GT(baseline.size(), 20u);
}

// The log holds the settings the adapter search works with, right after the
// inputs it read: the platform's defaults where no option or one of 0 or
// less was given, and every option that was.
TEST(AdapterOptions, TheLogRecordsTheSettingsInEffect)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "4", "--seed", "3", "--platform", "OSTREL"});
    const std::string found = "Adapter finding: 1 adapter sequence of " + input.adapters + ", ";
    struct Case
    {
        std::string what;
        std::vector<std::string> options;
        std::string settings;
    };
    const std::vector<Case> cases = {
        {"the platform's defaults",
         {"--adapters", input.adapters},
         found + "soft accuracy 0.72, hard accuracy 0.55, flanking score 110, flank length 70 bases, local flank "
                 "alignment, adapter correction on, --adpqc off"},
        {"every option given",
         {"--adapters", input.adapters, "--minSoftAccuracy", "0.8", "--minHardAccuracy", "0", "--minFlankingScore",
          "50.5", "--flankLength", "30", "--globalAlnFlanking", "--disableAdapterCorrection", "--adpqc"},
         found + "soft accuracy 0.8, hard accuracy 0.55, flanking score 50.5, flank length 30 bases, global flank "
                 "alignment, adapter correction off, --adpqc on"},
        // Numbers written with a sign, blanks or an exponent are taken whole.
        {"numbers in other forms",
         {"--adapters", input.adapters, "--minSoftAccuracy", " +0.8 ", "--minHardAccuracy", "-0",
          "--minFlankingScore", "1e2", "--flankLength", "+30"},
         found + "soft accuracy 0.8, hard accuracy 0.55, flanking score 100, flank length 30 bases, local flank "
                 "alignment, adapter correction on, --adpqc off"},
        {"no adapters", {"--minSoftAccuracy", "0.8", "--adpqc"}, keptCalls},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string prefix = dir.File("out" + std::to_string(k));
        std::vector<std::string> args = {"-o", prefix, "--silent"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {input.primary, input.scraps});
        const auto r = Morvane(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;

        const auto messages = LogMessages(prefix + ".trellan_1.log");
        const auto lastInput = std::find_if(messages.rbegin(), messages.rend(), [](const std::string& message) {
            return message.rfind("Input ", 0) == 0;
        });
        ASSERT_NE(lastInput, messages.rend());
        ASSERT_NE(lastInput, messages.rbegin());
        EXPECT_EQ(*std::prev(lastInput), c.settings);
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& m) { return m.rfind("Adapter finding:", 0) == 0; }),
                  1);
    }
}

}  // namespace
