#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;

std::vector<int32_t> Holes(const std::string& primary, const std::string& scraps)
{
    std::vector<int32_t> holes;
    for (const auto& zmw : ReadZmws(primary, scraps)) holes.push_back(zmw.holeNumber);
    return holes;
}

// The log records of one severity.
std::vector<std::string> LogLines(const std::string& log, const std::string& severity)
{
    std::vector<std::string> found;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" -|- " + severity) != std::string::npos) found.push_back(line);
    }
    return found;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A large input: a run on it is still writing when the test acts on it.
SimulatedInput LargeInput(const TempDir& dir)
{
    return Simulate(dir, "large", {"--zmws", "1500", "--seed", "3", "--readLengthMean", "8000",
                                   "--insertLengthMean", "2000"});
}

// A run refused because another holds the prefix creates nothing and changes
// nothing; the lock goes with its holder, whatever file it leaves.
TEST(SharedPrefix, ASecondRunOnAPrefixInUseIsRefusedAtOnce)
{
    TempDir dir;
    const auto small = Simulate(dir, "small", {"--zmws", "20", "--seed", "4"});
    const auto large = LargeInput(dir);
    const std::string prefix = dir.File("out");
    const std::string refusal = "Exception caught: Another run is writing the output prefix " + prefix;

    // Held by another process (here the test itself), as a run holds it.
    {
        const int fd = ::open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const auto before = DirectoryContents(dir.Path());
        const auto r = Morvane({"-o", prefix, "--silent", small.primary, small.scraps});
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err.rfind(refusal, 0), 0u) << r.err;
        EXPECT_TRUE(DirectoryContents(dir.Path()) == before) << "files changed: " << r.err;
        ::close(fd);
    }
    // The lock file is left as a killed holder leaves it: no obstacle.
    ASSERT_TRUE(fs::exists(prefix + ".lock"));
    ASSERT_EQ(Morvane({"-o", prefix, "--silent", small.primary, small.scraps}).exitStatus, 0);
    EXPECT_FALSE(fs::exists(prefix + ".lock"));

    // Two runs of the tool: the second comes while the first is mid-run.
    BackgroundCommand first(MorvaneBinary(), {"-o", prefix, "--silent", "-j", "2", large.primary, large.scraps},
                            prefix + ".out", prefix + ".err");
    ASSERT_TRUE(StopMidRun(first, prefix)) << "the run ended before it could be held: make its input larger";
    const auto second = Morvane({"-o", prefix, "--silent", small.primary, small.scraps});
    EXPECT_EQ(second.exitStatus, 1) << second.err;
    EXPECT_EQ(second.err.rfind(refusal, 0), 0u) << second.err;
    first.Signal(SIGCONT);
    EXPECT_EQ(first.Wait(), 0) << ReadFile(prefix + ".err");
    // Every output is the first run's alone.
    EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(large.primary, large.scraps));
    EXPECT_TRUE(fs::exists(prefix + ".subreads.bam.zvi") && fs::exists(prefix + ".scraps.bam.zvi"));
    EXPECT_FALSE(fs::exists(prefix + ".lock"));
    EXPECT_FALSE(fs::exists(prefix + ".trellan_3.log")) << "the refused run made a log";
}

// Links planted at the temporary names of the outputs are removed, never
// written through: their targets stay as they were, nothing is created where
// a dangling one points, and every output published is a file of its own.
TEST(SharedPrefix, LinksAtTemporaryNamesAreNeverWrittenThrough)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "30", "--seed", "6"});
    const std::string prefix = dir.File("out");
    const std::string victim = dir.File("victim");
    const std::string dangling = dir.File("nowhere.xml");
    WriteFile(victim, "keep me");
    struct Planted
    {
        std::string temporary;
        bool hard;
        std::string target;
    };
    const std::vector<Planted> planted = {
        {prefix + ".subreads.bam.tmp", false, victim},
        {prefix + ".scraps.bam.tmp", true, victim},
        {prefix + ".subreads.bam.zvi.tmp", false, victim},
        {prefix + ".scraps.bam.zvi.tmp", true, victim},
        {prefix + ".subreadset.xml.tmp", false, dangling},
    };
    for (const auto& p : planted) {
        if (p.hard) {
            fs::create_hard_link(p.target, p.temporary);
        } else {
            fs::create_symlink(p.target, p.temporary);
        }
    }

    const auto r = Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    EXPECT_EQ(ReadFile(victim), "keep me");
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dangling)));
    for (const char* output : {".subreads.bam", ".subreads.bam.zvi", ".scraps.bam", ".scraps.bam.zvi", ".subreadset.xml"}) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(prefix + output)));
        EXPECT_EQ(fs::hard_link_count(prefix + output), 1u);
    }
    EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(input.primary, input.scraps));
    const auto warnings = LogLines(prefix + ".trellan_1.log", "WARN");
    for (const auto& p : planted) {
        EXPECT_TRUE(HasLine(warnings, "Removed " + p.temporary + ", left behind by an earlier run")) << p.temporary;
    }
}

// What a killed run leaves (its working files, the index builder's work
// file, the earlier files a publication keeps aside, its lock file) is
// removed by the next run on the prefix, each named in a WARN record;
// look-alikes and another prefix's files stay.
TEST(SharedPrefix, LeftoversOfAKilledRunAreRemovedByTheNext)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "30", "--seed", "8"});
    const std::string prefix = dir.File("out");

    // Killed once it writes both files and their indexes: the index
    // builders' work files, which the next run could not create again, stay
    // behind.
    auto killed = MorvaneWithFaults({{"STOP_AFTER_CREATING", ".scraps.bam.zvi.tmp.build"}},
                                    {"-o", prefix, "--silent", input.primary, input.scraps}, dir.File("killed.out"),
                                    dir.File("killed.err"));
    ASSERT_TRUE(killed->WaitUntilStopped(120)) << "the run never began to index its scraps file";
    killed->Signal(SIGKILL);
    EXPECT_EQ(killed->Wait(), 128 + SIGKILL);
    std::vector<std::string> leftovers = {prefix + ".subreads.bam.tmp", prefix + ".subreads.bam.zvi.tmp.build",
                                          prefix + ".scraps.bam.tmp", prefix + ".scraps.bam.zvi.tmp.build"};
    for (const auto& file : leftovers) ASSERT_TRUE(fs::exists(file)) << file;

    // As a publication cut short would leave them.
    for (const std::string kept : {".subreads.bam.prev", ".subreads.bam.zvi.prev.1", ".subreadset.xml.prev.12"}) {
        WriteFile(prefix + kept, "an earlier run's file");
        leftovers.push_back(prefix + kept);
    }
    const std::vector<std::string> lookAlikes = {prefix + ".subreads.bam.prevx", prefix + ".subreads.bam.prev.02",
                                                 prefix + ".notes.tmp", prefix + "x.subreads.bam.tmp",
                                                 prefix + ".subreads.bam.gzi.tmp"};
    for (const auto& file : lookAlikes) WriteFile(file, "not a leftover");

    const auto r = Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    const auto warnings = LogLines(prefix + ".trellan_2.log", "WARN");
    for (const auto& file : leftovers) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
        EXPECT_TRUE(HasLine(warnings, "Removed " + file + ", left behind by an earlier run")) << file;
    }
    EXPECT_EQ(warnings.size(), leftovers.size());
    for (const auto& file : lookAlikes) EXPECT_EQ(ReadFile(file), "not a leftover") << file;
    EXPECT_FALSE(fs::exists(prefix + ".lock"));
    EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(input.primary, input.scraps));
}

}  // namespace
}  // namespace Zelvor::Test
