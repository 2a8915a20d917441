#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

// An input large enough that a run on it is still writing when the test acts
// on it: its output passes the 100 kB the test waits for about halfway
// through. No larger: under the sanitizers the test's time grows with it.
SimulatedInput LargeInput(const TempDir& dir)
{
    return Simulate(dir, "large", {"--zmws", "500", "--seed", "3", "--readLengthMean", "8000",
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

// A file the tool did not make at a name a run writes its temporary files
// under (a user's file, a link planted there) is never removed, replaced or
// written through: the run refuses at once, naming it, before it makes any
// file of its own (its log included), and the earlier run's outputs stay as
// they were.
TEST(SharedPrefix, AFileTheToolDidNotMakeAtATemporaryNameIsLeftAlone)
{
    TempDir dir;
    const auto earlier = Simulate(dir, "a", {"--zmws", "20", "--seed", "5"});
    const auto input = Simulate(dir, "in", {"--zmws", "30", "--seed", "6"});
    const std::string victim = dir.File("victim");
    WriteFile(victim, "keep me");
    struct Case
    {
        std::string name;
        std::function<void(const std::string& at)> plant;
    };
    const std::vector<Case> cases = {
        {".subreadset.xml.tmp", [](const std::string& at) { WriteFile(at, "the user's draft"); }},
        {".subreads.bam.tmp", [&](const std::string& at) { fs::create_symlink(victim, at); }},
        {".scraps.bam.tmp", [&](const std::string& at) { fs::create_hard_link(victim, at); }},
        {".subreads.bam.zvi.tmp", [&](const std::string& at) { fs::create_symlink(dir.File("nowhere"), at); }},
        {".scraps.bam.zvi.tmp.build", [](const std::string& at) { fs::create_directory(at); }},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "out" + std::to_string(k++);
        const std::string prefix = dir.File(name);
        ASSERT_EQ(Morvane({"-o", prefix, "--silent", earlier.primary, earlier.scraps}).exitStatus, 0);
        c.plant(prefix + c.name);
        const auto before = DirectoryContents(dir.Path());

        const auto r = Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err, "Exception caught: The file " + prefix + c.name + " is in the way: this run writes a " +
                             "temporary file there, and no run on this output prefix recorded that file as its " +
                             "own, so it is left alone; move it away, or choose another output prefix (-o)\n");
        EXPECT_TRUE(DirectoryContents(dir.Path()) == before) << "files changed";
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("nowhere"))));
    }
    EXPECT_EQ(ReadFile(victim), "keep me");
    EXPECT_EQ(fs::hard_link_count(victim), 2u);

    // Nor is a file at the journal's name taken for a journal.
    const std::string prefix = dir.File("notes");
    WriteFile(prefix + ".journal", "my notes\n");
    const auto r = Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "Exception caught: What an earlier run on the output prefix " + prefix + " left could not " +
                         "be settled: a publication journal is expected at '" + prefix + ".journal', but it does " +
                         "not start as one. See to the files of the prefix, then move " + prefix + ".journal " +
                         "away; or choose another output prefix (-o)\n");
    EXPECT_EQ(ReadFile(prefix + ".journal"), "my notes\n");
    EXPECT_EQ(FinalOutputs(dir.Path().string(), "notes"), std::vector<std::string>{});
}

// What a killed run leaves (its working files, the index builder's work
// file, its lock file) is what it recorded as its own: the next run on the
// prefix removes those, each named in a WARN record, and nothing else. A
// user's backup at a name the tool keeps earlier outputs under, look-alikes
// and another prefix's files stay, and the publication works around them.
TEST(SharedPrefix, OnlyWhatAKilledRunRecordedAsItsOwnIsRemovedByTheNext)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "30", "--seed", "8"});
    const std::string prefix = dir.File("out");
    ASSERT_EQ(Morvane({"-o", prefix, "--silent", input.primary, input.scraps}).exitStatus, 0);

    // Killed once it writes both files and their indexes: the index
    // builders' work files, which the next run could not create again, stay
    // behind.
    auto killed = MorvaneWithFaults({{"STOP_AFTER_CREATING", ".scraps.bam.zvi.tmp.build"}},
                                    {"-o", prefix, "--silent", input.primary, input.scraps}, dir.File("killed.out"),
                                    dir.File("killed.err"));
    ASSERT_TRUE(killed->WaitUntilStopped(120)) << "the run never began to index its scraps file";
    killed->Signal(SIGKILL);
    EXPECT_EQ(killed->Wait(), 128 + SIGKILL);
    const std::vector<std::string> leftovers = {prefix + ".subreads.bam.tmp", prefix + ".subreads.bam.zvi.tmp.build",
                                                prefix + ".scraps.bam.tmp", prefix + ".scraps.bam.zvi.tmp.build"};
    for (const auto& file : leftovers) ASSERT_TRUE(fs::exists(file)) << file;

    // Names a publication cut short could have left, but this one did not.
    const std::vector<std::string> notTheTools = {
        prefix + ".subreads.bam.prev",   prefix + ".subreads.bam.zvi.prev.1", prefix + ".subreadset.xml.prev.12",
        prefix + ".subreads.bam.prevx",  prefix + ".subreads.bam.prev.02",    prefix + ".notes.tmp",
        prefix + "x.subreads.bam.tmp",   prefix + ".subreads.bam.gzi.tmp",
    };
    for (const auto& file : notTheTools) WriteFile(file, "the user's");

    const auto r = Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const auto warnings = LogLines(prefix + ".trellan_3.log", "WARN");
    for (const auto& file : leftovers) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
        EXPECT_TRUE(HasLine(warnings, "Removed " + file + ", left behind by an earlier run")) << file;
    }
    EXPECT_EQ(warnings.size(), leftovers.size());
    for (const auto& file : notTheTools) EXPECT_EQ(ReadFile(file), "the user's") << file;
    EXPECT_FALSE(fs::exists(prefix + ".lock"));
    EXPECT_FALSE(fs::exists(prefix + ".journal"));
    EXPECT_FALSE(fs::exists(prefix + ".subreads.bam.prev.1"));
    EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(input.primary, input.scraps));
}

// The device and inode of a file, as a journal writes them.
std::string IdOf(const std::string& name)
{
    struct stat status
    {
    };
    if (::lstat(name.c_str(), &status) != 0) return "0:0";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// A journal planted beside an earlier run's outputs, one that names what no
// run of the tool made in the role it gives it, or that the user running the
// tool did not write alone, or whose identities do not match the folder: the
// next run refuses, naming the journal and what to do, and changes no file.
TEST(SharedPrefix, APlantedJournalIsRefusedAndChangesNothing)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "12"});
    struct Case
    {
        std::string what;
        std::string lines;
        std::function<void(const std::string& journal)> after;
    };
    const auto none = [](const std::string&) {};
    const std::vector<Case> cases = {
        {"a user's file as the owner's", "own .notes\n", none},
        {"a user's file as a move's final name",
         "own .subreads.bam.tmp\nmove .subreads.bam.tmp .notes {id:.notes} "
         ".notes.prev {id:.notes}\nmoving\n",
         none},
        {"a user's file as a move's new file",
         "move .notes .subreads.bam {id:.notes} .subreads.bam.prev.1 "
         "{id:.subreads.bam}\nmoving\n",
         none},
        {"a user's file as a kept name",
         "move .subreads.bam.tmp .subreads.bam 1:2 .subreads.bam.prev.1 "
         "{id:.subreads.bam}\nkeep 0 .notes\nundoing\n",
         none},
        {"a user's file as made", "own .subreads.bam.tmp\nmade .notes {id:.notes}\n", none},
        {"another prefix's file", "own .x.subreads.bam\n", none},
        {"a final name as the owner's", "own .subreads.bam\nown .subreadset.xml\n", none},
        {"a move onto itself", "move .subreads.bam .subreads.bam {id:.subreads.bam} - -\nmoving\n", none},
        {"the lock", "own .lock\n", none},
        {"a log", "own .trellan_1.log\n", none},
        {"a kept name of a user's", "own .subreads.bam.prev\n", none},
        {"another owner", "own .scraps.bam.tmp\n",
         [](const std::string& journal) { ASSERT_EQ(::chown(journal.c_str(), 4321, 4321), 0); }},
        {"writable by others", "own .scraps.bam.tmp\n",
         [](const std::string& journal) { ASSERT_EQ(::chmod(journal.c_str(), 0666), 0); }},
        {"a file made that is not the one recorded", "own .scraps.bam.tmp\nmade .scraps.bam.tmp 1:2\n", none},
        {"moves whose identities do not match",
         "move .subreads.bam.tmp .subreads.bam 1:2 .subreads.bam.prev.1 "
         "1:3\nmoving\n",
         none},
    };
    int k = 0;
    for (const auto& c : cases) {
        if (c.what == "another owner" && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.what);
        const std::string name = "run" + std::to_string(k++);
        const std::string prefix = dir.File(name);
        ASSERT_EQ(Morvane({"-o", prefix, "--silent", input.primary, input.scraps}).exitStatus, 0);
        WriteFile(prefix + ".notes", "the user's notes");
        WriteFile(prefix + ".x.subreads.bam", "another prefix's");
        WriteFile(prefix + ".subreads.bam.prev", "the user's backup");
        WriteFile(prefix + ".scraps.bam.tmp", "the user's draft");
        std::string text = "publication journal 2\n" + c.lines;
        for (size_t at; (at = text.find("{id:")) != std::string::npos;) {
            const size_t end = text.find('}', at);
            text.replace(at, end + 1 - at, IdOf(prefix + text.substr(at + 4, end - at - 4)));
        }
        const std::string journal = prefix + ".journal";
        WriteFile(journal, text);
        ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
        c.after(journal);
        const auto before = DirectoryContents(dir.Path());

        for (const bool mistyped : {true, false}) {
            const auto r = mistyped
                               ? Morvane({"-o", prefix, "--silent", input.primary, dir.File("missing.bam")})
                               : Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
            EXPECT_EQ(r.exitStatus, 1) << r.err;
            EXPECT_EQ(r.err.rfind("Exception caught: What an earlier run on the output prefix " + prefix +
                                      " left could not be settled: ",
                                  0),
                      0u)
                << r.err;
            EXPECT_NE(r.err.find("'" + journal + "'"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("then move " + journal + " away"), std::string::npos) << r.err;
        }
        auto after = DirectoryContents(dir.Path());
        EXPECT_EQ(after.erase(name + ".trellan_2.log"), 1u);
        EXPECT_EQ(after.erase(name + ".trellan_3.log"), 1u);
        EXPECT_TRUE(after == before) << "files changed";
    }
}

// An earlier run of another output kind (HQ regions) leaves its main file
// and index, which no run of this kind writes: they stay, and a run of
// subreads on the prefix names them in a warning, since its dataset does not.
TEST(SharedPrefix, AnEarlierRunsOtherOutputKindIsNamed)
{
    TempDir dir;
    const auto hq = Simulate(dir, "hq", {"--zmws", "20", "--seed", "9", "--hqRegions"});
    const std::string prefix = dir.File("out");
    const auto first = Morvane({"-o", prefix, "--silent", hq.primary, hq.scraps});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const std::string hqFile = ReadFile(prefix + ".hqregions.bam");

    const auto r = Morvane({"-o", prefix, "--silent", "--adapters", hq.adapters, hq.primary, hq.scraps});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string warning = prefix + ".hqregions.bam, " + prefix + ".hqregions.bam.zvi of an earlier run " +
                                "stay beside this run's outputs; " + prefix + ".subreadset.xml names only this " +
                                "run's files";
    EXPECT_EQ(r.err, "WARNING: " + warning + "\n");
    EXPECT_TRUE(HasLine(LogLines(prefix + ".trellan_2.log", "WARN"), warning));
    EXPECT_EQ(ReadFile(prefix + ".hqregions.bam"), hqFile);
    EXPECT_TRUE(fs::exists(prefix + ".subreads.bam") && fs::exists(prefix + ".hqregions.bam.zvi"));
    EXPECT_EQ(ReadFile(prefix + ".subreadset.xml").find("hqregions"), std::string::npos);
}

}  // namespace
}  // namespace Zelvor::Test
