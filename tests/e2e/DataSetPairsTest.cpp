#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/DamagedInputs.h"
#include "tests/e2e/EndToEndFixture.h"

using namespace Zelvor::Test;

namespace {

std::string ChildResource(const std::string& metaType, const std::string& path)
{
    return "<ExternalResource MetaType=\"" + metaType + "\" ResourceId=\"" + path + "\"/>";
}

// The primary file's resource with the given child resources (by default its
// scraps file alone).
std::string Resource(const SimulatedInput& input, const std::optional<std::string>& children = std::nullopt)
{
    const bool hq = input.primary.find(".hqregions.") != std::string::npos;
    return std::string{"<ExternalResource MetaType=\"Zelvor.SubreadFile."} +
           (hq ? "HqRegionBamFile" : "SubreadBamFile") + "\" ResourceId=\"" + input.primary +
           "\"><ExternalResources>" +
           children.value_or(ChildResource("Zelvor.SubreadFile.ScrapsBamFile", input.scraps)) +
           "</ExternalResources></ExternalResource>";
}

// A SubreadSet naming the file pairs in this order, written as another
// program might: no namespaces, no indexes, no metadata.
void WriteDataSet(const std::string& path, const std::vector<SimulatedInput>& pairs)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SubreadSet><ExternalResources>";
    for (const auto& pair : pairs) xml += Resource(pair);
    WriteFile(path, xml + "</ExternalResources></SubreadSet>\n");
}

// The records of every pair of a dataset are written under the read group of
// the first pair: a pair from another run (another movie, instrument, frame
// rate, chemistry, or other per-base data) would come out relabelled, and its
// tags undeclared or declared in another encoding. Such a dataset is refused
// before any output exists; pairs of one run convert together.
TEST(DataSetPairs, APairFromAnotherRunIsRefusedBeforeAnyOutput)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const auto reference = Simulate(dir, "ref", {"--zmws", "10", "--seed", "3"});

    struct Case
    {
        std::string what;
        std::vector<std::string> simulation;
        // Empty when the two pairs agree and the run converts both.
        std::string message;
        bool otherFirst = false;
        bool callAdapters = false;
    };
    const std::string features = "Base features differ!";
    // Followed by the dataset's name and "hold different read types".
    const std::string readTypes = "file pairs of the dataset " + d + "/two";
    const std::vector<Case> cases = {
        {"the same run", {}, ""},
        {"another movie", {"--movieName", "mz0002_260102_130000"}, "MovieNames differ!"},
        {"another platform", {"--platform", "OSTREL"}, "Platforms differ!"},
        {"another frame rate", {"--frameRate", "80"}, "FrameRateHz differ!"},
        {"another chemistry", {"--chemistry", "Elm-2"}, "BasecallerVersion differ!"},
        {"base QVs in the second pair only", {"--baseQVs"}, features},
        {"base QVs in the first pair only", {"--baseQVs"}, features, true},
        {"frames stored lossless", {"--losslessFrames"}, features},
        {"pulse data in the second pair only", {"--pulses"}, features},
        // Converted as one, either kind would come out as the other.
        {"HQ regions in the second pair", {"--hqRegions"}, readTypes},
        {"HQ regions in the first pair", {"--hqRegions"}, readTypes, true},
        {"HQ regions in the second pair, adapters called", {"--hqRegions"}, readTypes, false, true},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        // Later hole numbers, so that only the headers can stand in the way.
        std::vector<std::string> simulation = {"--zmws", "10", "--seed", "4", "--firstHoleNumber", "1000"};
        simulation.insert(simulation.end(), c.simulation.begin(), c.simulation.end());
        const auto other = Simulate(dir, "other" + std::to_string(k), simulation);
        const std::string dataset = d + "/two" + std::to_string(k) + ".subreadset.xml";
        WriteDataSet(dataset, c.otherFirst ? std::vector{other, reference} : std::vector{reference, other});

        const std::string name = "out" + std::to_string(k);
        std::vector<std::string> args = {"-o", d + "/" + name, "--silent", dataset};
        if (c.callAdapters) args.insert(args.end(), {"--adapters", reference.adapters});
        const auto r = Morvane(args);
        if (c.message.empty()) {
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            std::set<int32_t> holes;
            for (const auto& zmw : ReadZmws(d + "/" + name + ".subreads.bam", d + "/" + name + ".scraps.bam"))
                holes.insert(zmw.holeNumber);
            EXPECT_EQ(holes.size(), ReadZmws(reference.primary, reference.scraps).size() +
                                        ReadZmws(other.primary, other.scraps).size());
            EXPECT_TRUE(holes.count(0) && holes.count(1000));
            continue;
        }
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err.rfind("Exception caught: " + c.message, 0), 0u) << r.err;
        {
            // Both files are named, so the user knows which pair to take out.
            EXPECT_NE(r.err.find(reference.primary), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(other.primary), std::string::npos) << r.err;
        }
        if (c.message == readTypes) {
            EXPECT_NE(r.err.find(" is SUBREAD"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(" is HQREGION"), std::string::npos) << r.err;
        }
        EXPECT_EQ(FinalOutputs(d, name), std::vector<std::string>{}) << r.err;
        std::cout << "[ message  ] " << c.what << ": " << r.err;
    }
}

// The records of a run's outputs, byte for byte, in file order.
std::vector<std::string> OutputRecords(const std::string& prefix)
{
    auto records = RawRecords(prefix + ".subreads.bam");
    const auto scraps = RawRecords(prefix + ".scraps.bam");
    records.insert(records.end(), scraps.begin(), scraps.end());
    return records;
}

// A run delivered in chunks (one movie, ranges of hole numbers one after
// another) may be listed in any order: the chunks are read by hole number,
// and the output is the same as for the chunks listed in order. Chunks that
// share ZMWs (a chunk named twice through a copy or a link, ranges that
// interleave) would put ZMWs in the output twice, or out of order: the run
// fails with both files named and publishes nothing.
TEST(DataSetPairs, ChunksOfOneRunAreReadInHoleOrderAndEachZmwOnce)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const auto low = Simulate(dir, "low", {"--zmws", "6", "--seed", "11"});
    const auto middle = Simulate(dir, "middle", {"--zmws", "6", "--seed", "12", "--firstHoleNumber", "100"});
    const auto high = Simulate(dir, "high", {"--zmws", "6", "--seed", "13", "--firstHoleNumber", "65536"});
    // Starts inside the range of "low".
    const auto inside = Simulate(dir, "inside", {"--zmws", "6", "--seed", "14", "--firstHoleNumber", "3"});

    const auto twin = [&](const SimulatedInput& of, const std::string& name, bool hardLink) {
        SimulatedInput copy = of;
        std::filesystem::create_directories(d + "/" + name);
        copy.primary = d + "/" + name + "/movie.subreads.bam";
        copy.scraps = d + "/" + name + "/movie.scraps.bam";
        if (hardLink) {
            std::filesystem::create_hard_link(of.primary, copy.primary);
            std::filesystem::create_hard_link(of.scraps, copy.scraps);
        } else {
            std::filesystem::copy_file(of.primary, copy.primary);
            std::filesystem::copy_file(of.scraps, copy.scraps);
        }
        return copy;
    };
    const auto middleCopy = twin(middle, "middleCopy", false);
    const auto middleLink = twin(middle, "middleLink", true);

    const auto run = [&](const std::string& name, const std::vector<SimulatedInput>& pairs) {
        const std::string dataset = d + "/listing-" + name + ".subreadset.xml";
        WriteDataSet(dataset, pairs);
        return Morvane({"-o", d + "/" + name, "--silent", dataset});
    };
    const auto inOrder = run("inOrder", {low, middle, high});
    ASSERT_EQ(inOrder.exitStatus, 0) << inOrder.err;
    const auto expected = OutputRecords(d + "/inOrder");
    std::vector<int32_t> holes;
    for (const auto& zmw : ReadZmws(d + "/inOrder.subreads.bam", d + "/inOrder.scraps.bam"))
        holes.push_back(zmw.holeNumber);
    ASSERT_EQ(holes.size(), 18u);
    EXPECT_TRUE(std::is_sorted(holes.begin(), holes.end()));
    EXPECT_EQ(std::set<int32_t>(holes.begin(), holes.end()).size(), holes.size());

    struct Case
    {
        std::string what;
        std::vector<SimulatedInput> pairs;
        // Empty when the run converts the chunks; else the two primary
        // files the message names and a part of its text.
        std::string message = {};
        std::vector<std::string> named = {};
    };
    const std::string repeated = "is in two file pairs of the dataset";
    const std::vector<Case> cases = {
        {"high chunk first", {high, middle, low}},
        {"middle chunk last", {low, high, middle}},
        {"a copy of a chunk",
         {low, middle, middleCopy, high},
         repeated,
         {middle.primary, middleCopy.primary}},
        {"a copy of a chunk listed apart",
         {middleCopy, low, high, middle},
         repeated,
         {middle.primary, middleCopy.primary}},
        {"a hard link to a chunk",
         {low, middle, middleLink},
         "more than once",
         {middle.primary, middleLink.primary}},
        {"interleaving ranges",
         {inside, low, middle},
         " overlap: ",
         {low.primary, inside.primary}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(k);
        const auto r = run(name, c.pairs);
        if (c.message.empty()) {
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_TRUE(OutputRecords(d + "/" + name) == expected);
            continue;
        }
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        for (const auto& file : c.named) EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
        // and the dataset they are listed in
        EXPECT_NE(r.err.find("dataset " + d + "/listing-" + name + ".subreadset.xml"), std::string::npos)
            << r.err;
        EXPECT_EQ(FinalOutputs(d, name), std::vector<std::string>{}) << r.err;
        std::cout << "[ message  ] " << c.what << ": " << r.err;
    }
}

// Every ZMW of a dataset is in one of its file pairs: a primary file whose
// scraps file is missing from its resource, is named under a kind the tool
// does not know, or is one of two, would leave ZMWs out of the run without a
// word. The dataset is refused before anything is created, with the XML and
// the resource named.
TEST(DataSetPairs, AResourceWhoseZmwsWouldBeLeftOutIsRefused)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    std::vector<SimulatedInput> pairs;
    for (int k = 0; k < 4; ++k) {
        pairs.push_back(Simulate(dir, "chunk" + std::to_string(k),
                                 {"--zmws", "5", "--seed", std::to_string(40 + k), "--firstHoleNumber",
                                  std::to_string(100 * k)}));
    }
    const SimulatedInput& third = pairs[2];
    const std::string scraps = "Zelvor.SubreadFile.ScrapsBamFile";
    const std::string primaryKinds =
        "MetaType: expected Zelvor.SubreadFile.SubreadBamFile or Zelvor.SubreadFile.HqRegionBamFile (a "
        "primary "
        "BAM file with its scraps BAM file as child resource), or an adapter, control or reference FASTA or "
        "chip "
        "statistics file, found ";
    const std::string childKinds =
        "MetaType: expected Zelvor.SubreadFile.ScrapsBamFile or Zelvor.SubreadFile.HqScrapsBamFile (its "
        "scraps "
        "BAM file), or an adapter, control or reference FASTA or chip statistics file, found ";

    struct Case
    {
        std::string what;
        std::string thirdResource;  // in place of the third pair's
        std::string message;        // after "<xml>: resource "
    };
    const std::vector<Case> cases = {
        {"no child resource",
         Resource(third, ""),
         third.primary + ": expected a child resource of MetaType " + scraps +
             " (its scraps BAM file, without which its ZMWs cannot be rebuilt), found none"},
        {"a misspelt scraps kind",
         Resource(third, ChildResource("Zelvor.SubreadFile.ScrapBamFile", third.scraps)),
         third.primary + ": child resource " + third.scraps + ": " + childKinds +
             "'Zelvor.SubreadFile.ScrapBamFile'"},
        {"a second scraps file",
         Resource(third, ChildResource(scraps, third.scraps) + ChildResource(scraps, pairs[3].scraps)),
         third.primary + ": expected one scraps BAM file among its child resources, found a second: " +
             pairs[3].scraps + " (beside " + third.scraps + ")"},
        {"a misspelt primary kind",
         Replace(Resource(third), "SubreadBamFile", "SubreadsBamFile"),
         third.primary + ": " + primaryKinds + "'Zelvor.SubreadFile.SubreadsBamFile'"},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SubreadSet><ExternalResources>";
        for (size_t p = 0; p < pairs.size(); ++p) xml += p == 2 ? c.thirdResource : Resource(pairs[p]);
        const std::string dataset = d + "/case" + std::to_string(k) + ".subreadset.xml";
        WriteFile(dataset, xml + "</ExternalResources></SubreadSet>\n");

        const std::string name = "out" + std::to_string(k);
        const auto r = Morvane({"-o", d + "/" + name, "--silent", dataset});
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err, "Exception caught: " + dataset + ": resource " + c.message + "\n");
        EXPECT_EQ(FinalOutputs(d, name), std::vector<std::string>{});
    }
}

}  // namespace

namespace {

// Files of the kinds a run keeps beside its reads (the adapter and control
// sequences, a reference, the chip statistics) hold no ZMW: listed at the top
// of a dataset they are passed over, each named in the log, and the run
// writes what it writes without them.
TEST(DataSetPairs, ResourcesThatHoldNoReadsArePassedOver)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const auto input = Simulate(dir, "in", {"--zmws", "8", "--seed", "12"});
    const std::vector<std::pair<std::string, std::string>> readless = {
        {"Zelvor.SubreadFile.ChipStatsFile", d + "/run.sts.xml"},
        {"Zelvor.ReferenceFile.ReferenceFastaFile", d + "/reference.fasta"},
        {"Zelvor.SubreadFile.AdapterFastaFile", input.adapters},
        {"Zelvor.SubreadFile.ControlFastaFile", d + "/controls.fasta"},
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SubreadSet><ExternalResources>";
    xml += ChildResource(readless[0].first, readless[0].second) +
           ChildResource(readless[1].first, readless[1].second);
    xml += Resource(input);
    xml += ChildResource(readless[2].first, readless[2].second) +
           ChildResource(readless[3].first, readless[3].second);
    const std::string dataset = d + "/listed.subreadset.xml";
    WriteFile(dataset, xml + "</ExternalResources></SubreadSet>\n");

    const auto plain = Morvane({"-o", d + "/plain", "--silent", input.primary, input.scraps});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    const auto r = Morvane({"-o", d + "/with", "--silent", dataset});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<std::string> passedOver;
    for (const auto& message : LogMessages(d + "/with.trellan_1.log")) {
        if (message.rfind("Passed over ", 0) == 0) passedOver.push_back(message);
    }
    std::vector<std::string> expected;
    for (const auto& [metaType, path] : readless)
        expected.push_back("Passed over dataset resource " + path + " (" + metaType + "): it holds no reads");
    EXPECT_EQ(passedOver, expected);
    // The records as a run of the pair alone writes them; the headers differ
    // only by the command line.
    for (const std::string file : {".subreads.bam", ".scraps.bam"}) {
        EXPECT_EQ(ReadSam(d + "/with" + file).records, ReadSam(d + "/plain" + file).records) << file;
    }
}

}  // namespace
