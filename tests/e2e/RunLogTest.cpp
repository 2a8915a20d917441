/*
 * Runs the tool on simulated inputs and checks the run log it leaves behind, from the version near
 * the start to the elapsed time at the end. A table of cases pairs arguments with the input
 * messages expected. For each case the log is read back and its totals are compared with a
 * separate tally of the records in the output BAM files, so a count that is wrong in the log alone
 * shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "tests/e2e/EndToEndFixture.h"

using namespace Zelvor::Test;

namespace {

// A completed run's log tells which tool wrote it, what it read (each file
// with its movie, platform and read type, as its own header declares them),
// what it wrote, counted as the output files hold it, and how long it took.
TEST(RunLog, ACompletedRunRecordsItsVersionInputsCountsAndTime)
{
    TempDir dir;
    // Movie name and platform differ here from what the two later inputs get without these
    // options, so a log that printed fixed values instead of the header's would fail.
    const auto subreads = Simulate(dir, "sub", {"--zmws", "12", "--seed", "8", "--movieName", "mz0007_260102_090000",
                                                "--platform", "OSTREL"});
    const auto hqRegions = Simulate(dir, "hq", {"--zmws", "9", "--seed", "9", "--hqRegions"});
    // Control ZMWs come back whole, their adapters passed through, not called.
    const auto controls = Simulate(dir, "ctl", {"--zmws", "20", "--seed", "10", "--controlFraction", "0.3"});
    const std::string d = dir.Path().string();

    struct Case
    {
        std::string what;
        std::vector<std::string> inputs;
        // In log order: a dataset is named first, then the files it led to.
        std::vector<std::string> inputRecords;
        std::string mainKind;  // the main file's suffix and what the counts call its records
        std::string mainNoun;
        size_t zmws;
        // Whether the output must hold adapters inside control ZMWs; cases without controls leave
        // it out.
        bool withControls = false;
    };
    const std::vector<Case> cases = {
        {"subreads and scraps, adapters called",
         {"--adapters", subreads.adapters, subreads.primary, subreads.scraps},
         {"Input " + subreads.primary + ": movie mz0007_260102_090000, platform OSTREL, read type SUBREAD",
          "Input " + subreads.scraps + ": movie mz0007_260102_090000, platform OSTREL, read type SCRAP"},
         "subreads",
         "subreads",
         12},
        {"dataset of HQ regions",
         {hqRegions.dataset},
         {"Input dataset " + hqRegions.dataset,
          "Input " + hqRegions.primary +
              ": movie mz0001_260101_120000, platform OSTRELII, read type HQREGION",
          "Input " + hqRegions.scraps + ": movie mz0001_260101_120000, platform OSTRELII, read type SCRAP"},
         "hqregions",
         "HQ regions",
         9},
        {"control ZMWs among them, adapters called",
         {"--adapters", controls.adapters, controls.primary, controls.scraps},
         {"Input " + controls.primary + ": movie mz0001_260101_120000, platform OSTRELII, read type SUBREAD",
          "Input " + controls.scraps + ": movie mz0001_260101_120000, platform OSTRELII, read type SCRAP"},
         "subreads",
         "subreads",
         20,
         true},
        {"control ZMWs among them, the input's calls kept",
         {controls.primary, controls.scraps},
         {"Input " + controls.primary + ": movie mz0001_260101_120000, platform OSTRELII, read type SUBREAD",
          "Input " + controls.scraps + ": movie mz0001_260101_120000, platform OSTRELII, read type SCRAP"},
         "subreads",
         "subreads",
         20,
         true},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        // A prefix of its own for each case keeps the log number at 1; a second run on the same
        // prefix would log to number 2.
        const std::string prefix = d + "/out" + std::to_string(k);
        std::vector<std::string> args = {"-o", prefix, "--silent"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const auto r = Morvane(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;

        const std::string log = prefix + ".trellan_1.log";
        const auto messages = LogMessages(log);
        // Keeps the fixed positions read below, the second message and the last three, inside the
        // list and apart from each other.
        ASSERT_GE(messages.size(), 5u);
        EXPECT_EQ(messages[1], "morvane version " + std::string(Zelvor::Build::VersionText));
        std::vector<std::string> inputRecords;
        for (const auto& message : messages) {
            if (message.rfind("Input ", 0) == 0) inputRecords.push_back(message);
        }
        // Compares the whole list, so an extra, missing or reordered input message fails too.
        EXPECT_EQ(inputRecords, c.inputRecords);

        // Counted independently from what the files hold.
        const auto zmws = ReadZmws(prefix + "." + c.mainKind + ".bam", prefix + ".scraps.bam");
        size_t mainRecords = 0;
        size_t scraps = 0;
        size_t adapters = 0;
        size_t controlAdapters = 0;
        for (const auto& zmw : zmws) {
            // One piece with sz equal to C marks the whole ZMW as a control.
            const bool control = std::any_of(zmw.pieces.begin(), zmw.pieces.end(), [](const Piece& piece) {
                const auto sz = piece.values.find("sz");
                return sz != piece.values.end() && sz->second == std::vector<std::string>{"C"};
            });
            for (const auto& piece : zmw.pieces) {
                // S stands for a record of the main file, HQ regions included. A ZMW with pieces L
                // S A S L adds 2 main records, 3 scraps and 1 adapter; if it is a control, the 3
                // scraps still count but its adapter goes to controlAdapters.
                if (piece.kind == 'S') {
                    ++mainRecords;
                } else {
                    ++scraps;
                    if (piece.kind == 'A') ++(control ? controlAdapters : adapters);
                }
            }
        }
        // Makes sure the control cases really contain adapters to leave out; otherwise the total
        // below would match even if the tool counted them.
        EXPECT_EQ(controlAdapters > 0, c.withControls);
        EXPECT_EQ(zmws.size(), c.zmws);
        // Nothing counted that could pass as zero by accident.
        EXPECT_GT(mainRecords, 0u);
        EXPECT_GT(scraps, 0u);
        // HQ-region output must hold no adapter at all, so its log has to say 0 adapters called.
        EXPECT_EQ(adapters > 0, c.mainKind == "subreads");
        const size_t n = messages.size();
        EXPECT_EQ(messages[n - 3], "BAM files closed and ZVIs written");
        // Each step is told as it happens: the read indexes are written
        // before the outputs are moved into place.
        const auto step = [&messages](const std::string& text) {
            // A message that is not found gives the list's size, which is why the last comparison
            // with n proves presence: a missing step fails either there or as the left side of an
            // earlier check.
            return std::find(messages.begin(), messages.end(), text) - messages.begin();
        };
        EXPECT_LT(step("Closing BAM files"), step("Writing ZVI files"));
        EXPECT_LT(step("Writing ZVI files"), step("[ResultWriter] Every output is in place"));
        EXPECT_LT(step("[ResultWriter] Every output is in place"), n);
        EXPECT_EQ(messages[n - 2], "Wrote " + std::to_string(zmws.size()) + " ZMWs: " + std::to_string(mainRecords) +
                                       " " + c.mainNoun + ", " + std::to_string(scraps) + " scraps, " +
                                       std::to_string(adapters) + " adapters called");
        // The whole message must match, for example "Elapsed time 0:00:01.3 (1.3 s)".
        EXPECT_TRUE(std::regex_match(messages[n - 1], std::regex(R"(Elapsed time \d+:\d\d:\d\d\.\d \(\d+\.\d s\))")))
            << messages[n - 1];
        EXPECT_EQ(LastErrorRecord(log), "");
    }
}

}  // namespace
