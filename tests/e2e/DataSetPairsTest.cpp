#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"

using namespace Zelvor::Test;

namespace {

std::string Resource(const SimulatedInput& input)
{
    return "<ExternalResource MetaType=\"Zelvor.SubreadFile.SubreadBamFile\" ResourceId=\"" + input.primary +
           "\"><ExternalResources><ExternalResource MetaType=\"Zelvor.SubreadFile.ScrapsBamFile\" "
           "ResourceId=\"" +
           input.scraps + "\"/></ExternalResources></ExternalResource>";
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
    };
    const std::string features = "Base features differ!";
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
        const auto r = Morvane({"-o", d + "/" + name, "--silent", dataset});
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
        if (c.message == features) {
            // Both files are named, so the user knows which pair to take out.
            EXPECT_NE(r.err.find(reference.primary), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(other.primary), std::string::npos) << r.err;
        }
        EXPECT_EQ(FinalOutputs(d, name), std::vector<std::string>{}) << r.err;
        std::cout << "[ message  ] " << c.what << ": " << r.err;
    }
}

}  // namespace
