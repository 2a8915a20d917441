#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::vector<std::string> finals = {".subreads.bam", ".subreads.bam.zvi", ".scraps.bam", ".scraps.bam.zvi",
                                         ".subreadset.xml"};

// Where the run is killed: before each of its moves into place, and after
// the last one, before it removes the first earlier file it kept aside.
const std::vector<std::pair<std::string, std::string>> killPoints = {
    {"STOP_AT_RENAMES_TO", ".subreads.bam"}, {"STOP_AT_RENAMES_TO", ".subreads.bam.zvi"},
    {"STOP_AT_RENAMES_TO", ".scraps.bam"},   {"STOP_AT_RENAMES_TO", ".scraps.bam.zvi"},
    {"STOP_AT_RENAMES_TO", ".subreadset.xml"}, {"STOP_AT_UNLINKS_OF", ".subreads.bam.prev"},
};

// What the final names hold.
Files Outputs(const std::string& prefix)
{
    Files files;
    for (const auto& final : finals) {
        if (fs::exists(prefix + final)) files[final] = ReadFile(prefix + final);
    }
    return files;
}

// The killed run's complete set, wherever each file of it is.
Files KilledRunsSet(const std::string& prefix)
{
    Files files;
    for (const auto& final : finals) {
        const std::string staged = prefix + final + ".tmp";
        files[final] = ReadFile(fs::exists(staged) ? staged : prefix + final);
    }
    return files;
}

// The names whose content differs between the two sets, for a failure
// message: the contents themselves are binary.
std::string Differences(const Files& got, const Files& expected)
{
    std::string names;
    for (const auto& final : finals) {
        const auto a = got.find(final);
        const auto b = expected.find(final);
        if ((a == got.end()) != (b == expected.end()) || (a != got.end() && a->second != b->second)) {
            names += " " + final;
        }
    }
    return names.empty() ? "none" : names;
}

std::vector<int32_t> Holes(const std::string& primary, const std::string& scraps)
{
    std::vector<int32_t> holes;
    for (const auto& zmw : ReadZmws(primary, scraps)) holes.push_back(zmw.holeNumber);
    return holes;
}

std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An earlier run's outputs under the prefix, a later run killed at each step
// of moving its own into place (a mix of both runs' files at the final
// names), then another run on the prefix: whether it fails at once on a
// missing input or succeeds, it first completes the killed run's
// publication, says so, and leaves one run's complete set and nothing else
// of either run; a backup of the user's at a name the tool keeps earlier
// files under is never touched.
void KillAtEveryMoveThenRunAgain(bool hardLinks)
{
    TempDir dir;
    const auto earlier = Simulate(dir, "a", {"--zmws", "20", "--seed", "31"});
    const auto killed = Simulate(dir, "b", {"--zmws", "30", "--seed", "32"});
    const auto next = Simulate(dir, "c", {"--zmws", "25", "--seed", "33"});
    const std::string templatePrefix = dir.File("template/out");
    fs::create_directories(dir.File("template"));
    ASSERT_EQ(Morvane({"-o", templatePrefix, "--silent", earlier.primary, earlier.scraps}).exitStatus, 0);
    const Files earlierSet = Outputs(templatePrefix);
    ASSERT_EQ(earlierSet.size(), finals.size());

    int k = 0;
    for (const auto& [setting, at] : killPoints) {
        for (const bool nextFails : {true, false}) {
            SCOPED_TRACE(setting + "=" + at + (nextFails ? ", then a run that fails" : ", then one that succeeds"));
            const fs::path folder = dir.Path() / ("case" + std::to_string(k++));
            fs::create_directories(folder);
            const std::string prefix = (folder / "out").string();
            for (const auto& [final, content] : earlierSet) WriteFile(prefix + final, content);
            WriteFile(prefix + ".scraps.bam.prev", "the user's backup");

            std::map<std::string, std::string> faults{{setting, at}};
            if (!hardLinks) faults["FAIL_LINKS"] = "1";
            const std::string out = folder.string() + ".out";
            auto run = MorvaneWithFaults(faults, {"-o", prefix, "--silent", killed.primary, killed.scraps}, out,
                                         folder.string() + ".err");
            ASSERT_TRUE(run->WaitUntilStopped(120)) << ReadFile(folder.string() + ".err");
            const Files killedSet = KilledRunsSet(prefix);
            run->Signal(SIGKILL);
            ASSERT_EQ(run->Wait(), 128 + SIGKILL);
            ASSERT_TRUE(fs::exists(prefix + ".journal"));

            const auto r = nextFails
                               ? Morvane({"-o", prefix, "--silent", killed.primary, dir.File("missing.scraps.bam")})
                               : Morvane({"-o", prefix, "--silent", next.primary, next.scraps});
            const std::string settled = "WARNING: An earlier run on the output prefix " + prefix +
                                        " ended while it moved its outputs into place; its moves are now completed";
            EXPECT_EQ(r.err.rfind(settled, 0), 0u) << r.err;
            EXPECT_EQ(LogMessages(prefix + ".trellan_2.log").at(2).rfind(settled.substr(9), 0), 0u);
            if (nextFails) {
                EXPECT_EQ(r.exitStatus, 1) << r.err;
                EXPECT_NE(r.err.find("missing.scraps.bam"), std::string::npos) << r.err;
                EXPECT_TRUE(Outputs(prefix) == killedSet) << "differing:" << Differences(Outputs(prefix), killedSet);
            } else {
                EXPECT_EQ(r.exitStatus, 0) << r.err;
                const Files now = Outputs(prefix);
                ASSERT_EQ(now.size(), finals.size());
                for (const auto& final : finals) {
                    EXPECT_TRUE(now.at(final) != killedSet.at(final) && now.at(final) != earlierSet.at(final))
                        << final << " is not the last run's";
                }
                EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(next.primary, next.scraps));
            }
            EXPECT_EQ(ReadFile(prefix + ".scraps.bam.prev"), "the user's backup");
            EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"out.scraps.bam", "out.scraps.bam.prev",
                                                                 "out.scraps.bam.zvi", "out.subreads.bam",
                                                                 "out.subreads.bam.zvi", "out.subreadset.xml",
                                                                 "out.trellan_1.log", "out.trellan_2.log"}));
        }
    }
}

TEST(KilledPublication, IsCompletedByTheNextRun) { KillAtEveryMoveThenRunAgain(true); }

// Without hard links the earlier file is moved aside, so a kill can leave a
// final name empty, its earlier file only under the kept name.
TEST(KilledPublication, IsCompletedByTheNextRunWithoutHardLinks) { KillAtEveryMoveThenRunAgain(false); }

}  // namespace
}  // namespace Zelvor::Test
