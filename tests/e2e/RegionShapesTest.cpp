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

// The seed of the first input; SHAPED_SEED draws other ZMWs in a run by hand.
uint64_t FirstSeed()
{
    const char* text = std::getenv("SHAPED_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 17;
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
TEST(RegionShapes, RandomValidShapesAreWrittenAsTheCuttingRulesSay)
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
            for (const bool callsAdapters : {false, true}) {
                Input input;
                input.name = std::string{hqRegions ? "hqregions" : "subreads"} +
                             (barcodes ? "-barcoded" : "") + (callsAdapters ? "-adapters" : "");
                input.settings.hqRegionFiles = hqRegions;
                input.settings.numBarcodes = barcodes;
                const std::string folder = d + "/" + input.name;
                std::filesystem::create_directories(folder);
                input.run = WriteShapedRun(input.settings, folder + "/movie", numZmws,
                                           FirstSeed() + inputs.size());
                for (const int32_t minimum : {30, 50, 100}) {
                    runs.push_back(
                        {inputs.size(), minimum, callsAdapters, folder + "/min" + std::to_string(minimum)});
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

namespace {

const std::string movie = ShapeSettings{}.movieName;

// The records of a one-ZMW output as "S0-65 L65-85", in read order.
std::string Written(const std::string& primary, const std::string& scraps)
{
    std::string text;
    for (const auto& zmw : ReadZmws(primary, scraps)) {
        for (const auto& piece : zmw.pieces) {
            text += (text.empty() ? "" : " ") + std::string{piece.kind} + std::to_string(piece.begin) + "-" +
                    std::to_string(piece.end);
        }
    }
    return text;
}

}  // namespace

// Shapes the cutting rules move on purpose, one ZMW each, run without
// --adapters: what each is written as.
TEST(RegionShapes, MovesOfTheCuttingRulesThroughTheTool)
{
    TempDir dir;
    const struct
    {
        std::string shape;
        bool hqRegions;
        int32_t minSubreadLength;
        std::string written;
    } rows[] = {
        // Without adapters the HQ region is one read, filtered on its whole
        // length: a filtered stretch that passes only with its barcodes
        // comes back with them.
        {"B16 F49", false, 50, "S0-65"},
        {"B16 F80 B16", false, 50, "S0-112"},
        {"F80 B16", false, 50, "S0-96"},
        {"L20 F80 B16 L20", false, 50, "L0-20 S20-116 L116-136"},
        {"B16 F10 B16", false, 50, "F0-42"},
        {"F80 B16", false, 100, "F0-96"},
        {"B16 S300 B16", false, 50, "S0-332"},
        // Between adapters the barcodes are cut off the read, which is
        // filtered anew on its own length.
        {"L30 B16 S200 B16 A54 B16 F40 B16 A54 B16 S300 L30", false, 50,
         "L0-30 B30-46 S46-246 B246-262 A262-316 B316-332 F332-372 B372-388 A388-442 B442-458 S458-758 "
         "L758-788"},
        {"L30 B16 S200 B16 A54 B16 F40 B16 A54 B16 S300 L30", false, 30,
         "L0-30 B30-46 S46-246 B246-262 A262-316 B316-332 S332-372 B372-388 A388-442 B442-458 S458-758 "
         "L758-788"},
        // An HQ-region input's HQ region is written whole, over the scraps
        // inside it; a ZMW all in the scraps is read as its HQ region.
        {"L50 H200 H200 L50", true, 50, "L0-50 S50-450 L450-500"},
        {"L20 H100 A30 H100 L20", true, 50, "L0-20 S20-250 L250-270"},
        {"L40 F300 L40", true, 50, "L0-40 S40-340 L340-380"},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        const auto& row = rows[k];
        SCOPED_TRACE(row.shape + " --minSubLength " + std::to_string(row.minSubreadLength));
        ShapeSettings settings;
        settings.hqRegionFiles = row.hqRegions;
        settings.numBarcodes = 2;
        Random random{k + 1};
        const std::string prefix = dir.File("in" + std::to_string(k));
        const ShapedRun run = WriteShapedZmws(settings, prefix, {ZmwOfShape(row.shape, random, 7)});
        const std::string out = dir.File("out" + std::to_string(k));
        const auto r =
            MorvaneBounded({}, {"-o", out, "--silent", "--minSubLength", std::to_string(row.minSubreadLength),
                                run.primaryBam, run.scrapsBam});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(Written(out + (row.hqRegions ? ".hqregions.bam" : ".subreads.bam"), out + ".scraps.bam"),
                  row.written);
    }
}

// Inputs of shapes no writer makes, or whose records contradict one
// another or the file order: refused, naming the file and the record (or
// the ZMW) at fault and the cause.
TEST(RegionShapes, ShapesNoWriterMakesAreRefusedNamingTheFileAtFault)
{
    TempDir dir;
    const auto write = [&dir](const std::string& name, const bool hqRegions,
                              const std::vector<std::string>& shapes) {
        ShapeSettings settings;
        settings.hqRegionFiles = hqRegions;
        Random random{3};
        std::vector<ShapedZmw> zmws;
        for (size_t k = 0; k < shapes.size(); ++k) {
            zmws.push_back(ZmwOfShape(shapes[k], random, static_cast<int32_t>(k + 1)));
        }
        return WriteShapedZmws(settings, dir.File(name), std::move(zmws));
    };
    // 30 ZMWs with records in both files.
    const std::vector<std::string> plain(30, "L50 S400 A54 S400 L50");
    const ShapedRun subreads = write("subreads", false, plain);
    const SamText primary = ReadSam(subreads.primaryBam);
    const SamText scraps = ReadSam(subreads.scrapsBam);
    const auto edited = [&dir](const std::string& name, const SamText& sam) {
        WriteSam(dir.File(name), sam);
        return dir.File(name);
    };
    const auto withZm = [](SamText sam, const size_t line, const int32_t zm) {
        sam.records[line] = WithField(sam.records[line], "zm", "zm:i:" + std::to_string(zm));
        return sam;
    };
    SamText noScraps = scraps;
    noScraps.records.clear();
    // The first 20 ZMWs' subreads moved to the end of the file.
    SamText rotated = primary;
    std::rotate(rotated.records.begin(), rotated.records.begin() + 40, rotated.records.end());

    const std::string hqMessage =
        "tag sc: expected L (an HQ-region input's scraps hold only low-quality stretches and whole-ZMW "
        "scraps), "
        "found ";
    struct Row
    {
        std::string what;
        std::vector<std::string> args;
        std::string message;
        // Another message the run may end with: the order of the records is
        // found by the reader, or the records it leaves out by a worker,
        // whichever comes first.
        std::string orMessage = "";
    };
    std::vector<Row> rows = {
        {"a zm that its name contradicts",
         {edited("zm.subreads.bam", withZm(primary, 2, 3)), subreads.scrapsBam},
         dir.File("zm.subreads.bam") + ": record " + movie +
             "/2/50_450: tag zm: expected 2 as its name says, found 3"},
        {"a scraps record with a zm that its name contradicts",
         {subreads.primaryBam, edited("zm.scraps.bam", withZm(scraps, 3, 3))},
         dir.File("zm.scraps.bam") + ": record " + movie +
             "/2/0_50: tag zm: expected 2 as its name says, found 3"},
        {"a scraps file without records",
         {subreads.primaryBam, edited("none.scraps.bam", noScraps)},
         dir.File("none.scraps.bam") + ": ZMW " + movie +
             "/1: expected a record of bases 0 to 50 (before record " + movie + "/1/50_450 of " +
             subreads.primaryBam + "), found no record of hole 1: the file holds no records"},
        {"a subreads file rotated by 20 ZMWs",
         {edited("rotated.subreads.bam", rotated), subreads.scrapsBam},
         dir.File("rotated.subreads.bam") + ": ZMW " + movie +
             "/1: expected a record of bases 50 to 450 (between record " + movie + "/1/0_50 and record " +
             movie + "/1/450_504 of " + subreads.scrapsBam +
             "), found no record of hole 1: the file starts at hole 21: is it sorted by hole number, and "
             "whole?",
         "BAM file is not sorted by hole number: " + dir.File("rotated.subreads.bam") +
             " has hole number 1 after 30"},
    };
    // The stretch after the HQ region relabelled; the HQ region record moved
    // into the scraps as an adapter.
    for (const char letter : {'A', 'B', 'F'}) {
        const ShapedRun hq = write(std::string{"hq"} + letter, true,
                                   {"L100 H400 L100", "L100 H2000 " + std::string{letter} + "236"});
        for (const bool adapters : {false, true}) {
            std::vector<std::string> args = {hq.primaryBam, hq.scrapsBam};
            if (adapters) args.insert(args.begin(), {"--adapters", hq.adapters});
            rows.push_back(
                {std::string{letter} + " after an HQ region" + (adapters ? " with --adapters" : ""), args,
                 hq.scrapsBam + ": record " + movie + "/2/2100_2336: " + hqMessage + letter +
                     " after the HQ region " + movie + "/2/100_2100 of " + hq.primaryBam});
        }
    }
    const ShapedRun moved = write("hqmoved", true, {"L100 H400 L100", "L100 A2000 L236"});
    rows.push_back(
        {"an HQ region record moved into the scraps as an adapter",
         {moved.primaryBam, moved.scrapsBam},
         moved.scrapsBam + ": record " + movie +
             "/2/100_2100: tag sc: expected L or F (an HQ-region input's scraps hold only low-quality "
             "stretches and whole-ZMW scraps), found A, in a ZMW with no HQ region record in " +
             moved.primaryBam});

    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"-o", dir.File("refused" + std::to_string(k)), "--silent"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const auto r = MorvaneBounded({}, args);
        EXPECT_EQ(r.exitStatus, 1);
        if (!row.orMessage.empty() && r.err == "Exception caught: " + row.orMessage + "\n") continue;
        EXPECT_EQ(r.err, "Exception caught: " + row.message + "\n");
    }
}
