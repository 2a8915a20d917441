#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DamagedInputs.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tools/simulate_run/ShapedRun.h"

using namespace Zelvor::Test;
using namespace Zelvor::Simulation;

namespace {

// ZMWs per input; SHAPED_ZMWS asks for more in a run by hand.
int32_t ZmwsPerInput()
{
    const char* text = std::getenv("SHAPED_ZMWS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 300;
}

std::string Kinds(const std::vector<ExpectedRecord>& records)
{
    std::string text;
    for (const auto& r : records) {
        text += std::string{r.kind} + "[" + std::to_string(r.begin) + "," + std::to_string(r.end) + ") ";
    }
    return text;
}

// Where a run's output of the ZMWs differs from what the cutting rules make of
// them, an empty text; else the first difference. With adapters called anew
// only the bases are compared: each written once, in one record each.
std::string Difference(const std::vector<ShapedZmw>& input, const std::vector<RawZmw>& output,
                       const bool hqRegionFiles, const int32_t minSubreadLength, const bool callsAdapters)
{
    std::map<int32_t, const RawZmw*> written;
    for (const auto& zmw : output) written[zmw.holeNumber] = &zmw;
    if (written.size() != input.size()) {
        return std::to_string(written.size()) + " ZMWs written of " + std::to_string(input.size());
    }
    for (const auto& shaped : input) {
        const std::string zmw = "ZMW " + std::to_string(shaped.zmw.holeNumber) + ": ";
        const auto found = written.find(shaped.zmw.holeNumber);
        if (found == written.end()) return zmw + "not written";
        const auto& pieces = found->second->pieces;
        std::vector<ExpectedRecord> records;
        int32_t at = 0;
        for (const auto& piece : pieces) {
            records.push_back({piece.kind, piece.begin, piece.end});
            const std::string bases = shaped.zmw.bases.substr(static_cast<size_t>(piece.begin),
                                                              static_cast<size_t>(piece.end - piece.begin));
            if (piece.begin != at || piece.bases != bases) return zmw + "bases moved: " + Kinds(records);
            at = piece.end;
        }
        if (at != shaped.zmw.ReadLength()) return zmw + "bases left out: " + Kinds(records);
        if (callsAdapters) continue;
        const auto expected = ExpectedRecords(shaped, hqRegionFiles, minSubreadLength);
        if (records != expected) return zmw + "expected " + Kinds(expected) + "found " + Kinds(records);
    }
    return {};
}

}  // namespace

// Random ZMWs of the shapes the file conventions allow, subreads and
// HQ-region input, with and without barcodes, run through the tool with the
// input's region calls at several minimum subread lengths and with adapters
// called anew: none is refused, and every ZMW comes out as the cutting rules
// say (with adapters called anew: every base once, in read order).
TEST(ValidShapes, EveryZmwIsWrittenAsTheCuttingRulesSay)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const int32_t numZmws = ZmwsPerInput();
    struct Input
    {
        std::string name;
        ShapeSettings settings;
        ShapedRun run;
    };
    std::vector<Input> inputs;
    struct Run
    {
        size_t input;
        int32_t minSubreadLength;
        bool callsAdapters;
        std::string out;
    };
    std::vector<Run> runs;
    for (const bool hqRegions : {false, true}) {
        for (const int32_t barcodes : {0, 8}) {
            // Adapters called anew are given inserts of 100 bases and more:
            // adapter calling on shorter ones is not what this test is about.
            for (const bool callsAdapters : {false, true}) {
                Input input;
                input.name = std::string{hqRegions ? "hqregions" : "subreads"} +
                             (barcodes ? "-barcoded" : "") + (callsAdapters ? "-adapters" : "");
                input.settings.hqRegionFiles = hqRegions;
                input.settings.numBarcodes = barcodes;
                input.settings.shortestInsert = callsAdapters ? 100 : 1;
                const std::string folder = d + "/" + input.name;
                std::filesystem::create_directories(folder);
                input.run = WriteShapedRun(input.settings, folder + "/movie", numZmws,
                                           static_cast<uint64_t>(inputs.size() + 17));
                if (callsAdapters) {
                    runs.push_back({inputs.size(), 50, true, folder + "/out"});
                } else {
                    for (const int32_t minimum : {30, 50, 100}) {
                        runs.push_back(
                            {inputs.size(), minimum, false, folder + "/min" + std::to_string(minimum)});
                    }
                }
                inputs.push_back(std::move(input));
            }
        }
    }
    std::vector<CommandResult> results(runs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> runners;
    for (int t = 0; t < 4; ++t) {
        runners.emplace_back([&] {
            for (size_t k; (k = next++) < runs.size();) {
                const Run& run = runs[k];
                const ShapedRun& input = inputs[run.input].run;
                std::vector<std::string> args = {"-o", run.out, "--silent", "-j", "1", "-b", "1"};
                // 50 is the default: that run is given no option at all.
                if (run.minSubreadLength != 50) {
                    args.insert(args.end(), {"--minSubLength", std::to_string(run.minSubreadLength)});
                }
                if (run.callsAdapters) args.insert(args.end(), {"--adapters", input.adapters});
                args.insert(args.end(), {input.primaryBam, input.scrapsBam});
                results[k] = MorvaneBounded({}, args);
            }
        });
    }
    for (auto& runner : runners) runner.join();

    for (size_t k = 0; k < runs.size(); ++k) {
        const Run& run = runs[k];
        const Input& input = inputs[run.input];
        SCOPED_TRACE(input.name + " --minSubLength " + std::to_string(run.minSubreadLength) +
                     (run.callsAdapters ? " --adapters" : ""));
        ASSERT_EQ(results[k].exitStatus, 0) << results[k].err;
        const bool hqOutput = input.settings.hqRegionFiles && !run.callsAdapters;
        const auto output =
            ReadZmws(run.out + (hqOutput ? ".hqregions.bam" : ".subreads.bam"), run.out + ".scraps.bam");
        EXPECT_EQ(Difference(input.run.zmws, output, input.settings.hqRegionFiles, run.minSubreadLength,
                             run.callsAdapters),
                  "");
    }
}
