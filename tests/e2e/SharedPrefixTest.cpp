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

#include "tests/e2e/DamagedInputs.h"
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

// The device and inode of a file, as a journal writes them.
std::string IdOf(const std::string& name)
{
    struct stat status
    {
    };
    if (::lstat(name.c_str(), &status) != 0) return "0:0";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// The staging folders beside a prefix.
std::vector<std::string> StagingFolders(const std::string& prefix)
{
    std::vector<std::string> found;
    const std::string start = fs::path(prefix).filename().string() + ".staging.";
    for (const auto& entry : fs::directory_iterator(fs::path(prefix).parent_path())) {
        if (entry.path().filename().string().rfind(start, 0) == 0 && fs::is_directory(fs::symlink_status(entry)))
            found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

const std::vector<std::string> finals = {".subreads.bam", ".subreads.bam.zvi", ".scraps.bam", ".scraps.bam.zvi",
                                         ".subreadset.xml"};

// Whatever is planted beside the prefix (a file, a hard or symbolic link, a
// pipe, a folder; at the names an earlier version wrote its working files
// and journal under, at the names earlier outputs were kept under, at names
// of staging folders), before a run or after a run was killed midway, is
// never removed, moved, written through or waited on: the run completes the
// killed run's publication, publishes its own, and every planted thing and
// what it leads to is as it was, byte for byte. What the run must take and
// cannot (its lock) is refused at once, naming it.
TEST(SharedPrefix, NothingPlantedBesideThePrefixIsTouchedOrWaitedOn)
{
    TempDir dir;
    const auto earlier = Simulate(dir, "a", {"--zmws", "4", "--seed", "5"});
    const auto input = Simulate(dir, "in", {"--zmws", "6", "--seed", "6"});
    const std::string victim = dir.File("victim");
    WriteFile(victim, "keep me");
    // The earlier run's outputs, copied beside each case's prefix.
    fs::create_directories(dir.File("template"));
    ASSERT_EQ(Morvane({"-o", dir.File("template/out"), "--silent", earlier.primary, earlier.scraps}).exitStatus, 0);
    using Plant = std::function<void(const std::string& at)>;
    const Plant file = [](const std::string& at) { WriteFile(at, "the user's"); };
    const Plant empty = [](const std::string& at) { WriteFile(at, ""); };
    const Plant hardLink = [&](const std::string& at) { fs::create_hard_link(victim, at); };
    const Plant symlink = [&](const std::string& at) { fs::create_symlink(victim, at); };
    const Plant dangling = [&](const std::string& at) { fs::create_symlink(dir.File("nowhere"), at); };
    const Plant pipe = [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); };
    const Plant folder = [](const std::string& at) {
        fs::create_directory(at);
        WriteFile(at + "/inside", "the user's");
    };
    // A killed run leaves its lock file, which is no obstacle; the pipe takes its place.
    const Plant lockPipe = [](const std::string& at) {
        fs::remove(at);
        ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
    };
    const Plant journalStart = [](const std::string& at) { WriteFile(at, "publ"); };
    const Plant header = [](const std::string& at) { WriteFile(at, "publication journal 3\n"); };
    struct Case
    {
        std::string name;
        Plant plant;
        // What the run says on standard error; empty: nothing of its own.
        std::string says = "";
        int status = 0;
        // Planted after a run was killed midway as well.
        bool afterAKill = false;
    };
    const std::string folderWarning = " holds no publication journal, so what it holds cannot be told to be a run's";
    const std::vector<Case> cases = {
        {".subreads.bam.tmp", symlink, "", 0, true},
        {".scraps.bam.tmp", hardLink, "", 0, true},
        {".subreads.bam.zvi.tmp", dangling},
        {".scraps.bam.zvi.tmp.build", folder},
        {".subreadset.xml.tmp", pipe},
        {".subreads.bam.gzi", file},
        {".subreads.bam.prev", hardLink},
        {".scraps.bam.prev.1", pipe, "", 0, true},
        {".journal", file, "", 0, true},
        {".journal", pipe},
        {".journal", symlink},
        {".journal.tmp", empty},
        {".journal.tmp", journalStart},
        {".journal.tmp", header},
        {".journal.tmp", pipe, "", 0, true},
        {".staging.Ab12Cd", file},
        {".staging.Ab12Cd", pipe},
        {".staging.Ab12Cd", symlink},
        {".staging.Ab12Cd", folder, folderWarning, 0, true},
        {".staging", folder},
        {".lock", lockPipe, "lock file is not a regular file", 1, true},
    };
    int k = 0;
    for (const bool afterAKill : {false, true}) {
        for (const auto& c : cases) {
            if (afterAKill && !c.afterAKill) continue;
            SCOPED_TRACE(c.name + " (case " + std::to_string(k) + ")" + (afterAKill ? ", after a kill" : ""));
            const std::string name = "out" + std::to_string(k++);
            const std::string prefix = dir.File(name);
            for (const auto& final : finals) fs::copy_file(dir.File("template/out") + final, prefix + final);
            if (afterAKill) {
                auto killed = MorvaneWithFaults({{"STOP_AT_RENAMES_TO", ".scraps.bam"}},
                                                {"-o", prefix, "--silent", input.primary, input.scraps},
                                                dir.File("killed.out"), dir.File("killed.err"));
                ASSERT_TRUE(killed->WaitUntilStopped(120)) << ReadFile(dir.File("killed.err"));
                killed->Signal(SIGKILL);
                ASSERT_EQ(killed->Wait(), 128 + SIGKILL);
            }
            c.plant(prefix + c.name);
            // What the run may change: its final names, logs and lock, and
            // the staging folder of the run killed.
            const auto mayChange = [&](const std::string& file) {
                if (file.rfind("killed.", 0) == 0) return true;
                if (file.rfind(name + ".", 0) != 0) return false;
                const std::string rest = file.substr(name.size());
                return std::find(finals.begin(), finals.end(), rest) != finals.end() ||
                       rest.rfind(".trellan_", 0) == 0 || rest == ".lock" ||
                       (rest.rfind(".staging.", 0) == 0 && rest.rfind(".staging.Ab12Cd", 0) != 0);
            };
            const auto unchanging = [&](std::map<std::string, std::string> contents) {
                for (auto it = contents.begin(); it != contents.end();)
                    it = mayChange(it->first) ? contents.erase(it) : std::next(it);
                return contents;
            };
            const auto before = unchanging(DirectoryContents(dir.Path()));

            const auto r = MorvaneBounded({}, {"-o", prefix, "--silent", input.primary, input.scraps});
            EXPECT_EQ(r.exitStatus, c.status) << r.err;
            if (!c.says.empty()) {
                EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            } else if (!afterAKill) {
                EXPECT_EQ(r.err, "");
            }
            EXPECT_TRUE(unchanging(DirectoryContents(dir.Path())) == before)
                << "a file the run did not make changed: " << r.err;
            if (c.status != 0) continue;
            EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(input.primary, input.scraps));
            std::vector<std::string> folders;
            if (c.name == ".staging.Ab12Cd" && fs::is_directory(fs::symlink_status(prefix + c.name)))
                folders.push_back(prefix + c.name);
            EXPECT_EQ(StagingFolders(prefix), folders);
        }
    }
    EXPECT_EQ(ReadFile(victim), "keep me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("nowhere"))));
}

// A journal that an earlier version of the tool left beside the outputs is
// not settled by this one: the run refuses, naming it and what to do, and
// changes nothing. A file of the user's at that name is the user's.
TEST(SharedPrefix, AJournalOfAnEarlierVersionIsRefusedAndChangesNothing)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "7"});
    const std::string prefix = dir.File("out");
    ASSERT_EQ(Morvane({"-o", prefix, "--silent", input.primary, input.scraps}).exitStatus, 0);
    WriteFile(prefix + ".subreads.bam.tmp", "an earlier version's working file");
    const auto withoutLogs = [](std::map<std::string, std::string> contents) {
        for (auto it = contents.begin(); it != contents.end();)
            it = it->first.find(".trellan_") != std::string::npos ? contents.erase(it) : std::next(it);
        return contents;
    };
    for (const std::string version : {"1", "2"}) {
        SCOPED_TRACE("version " + version);
        WriteFile(prefix + ".journal", "publication journal " + version + "\nown .subreads.bam.tmp\n");
        const auto before = withoutLogs(DirectoryContents(dir.Path()));
        const auto r = Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err.rfind("Exception caught: " + prefix + ".journal was left by an earlier version of morvane, " +
                                  "which ended while it wrote this output prefix; this version does not act on " +
                                  "it, and nothing was changed. Run that version once more",
                              0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find("then remove " + prefix + ".journal; or choose another output prefix (-o)"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(withoutLogs(DirectoryContents(dir.Path())) == before) << "files changed";
    }
    WriteFile(prefix + ".journal", "my notes\n");
    const auto r = Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(prefix + ".journal"), "my notes\n");
    EXPECT_EQ(ReadFile(prefix + ".subreads.bam.tmp"), "an earlier version's working file");
}

// What a killed run leaves (its staging folder with its working files, the
// index builders' work files and its journal; its lock file) goes with the
// next run on the prefix, each file named in a WARN record, and nothing
// else: the user's files at names an earlier version worked or kept outputs
// under, look-alikes and another prefix's files stay.
TEST(SharedPrefix, OnlyWhatAKilledRunMadeIsRemovedByTheNext)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "30", "--seed", "8"});
    const std::string prefix = dir.File("out");
    ASSERT_EQ(Morvane({"-o", prefix, "--silent", input.primary, input.scraps}).exitStatus, 0);

    auto killed = MorvaneWithFaults({{"STOP_AFTER_CREATING", ".scraps.bam.zvi.tmp.build"}},
                                    {"-o", prefix, "--silent", input.primary, input.scraps}, dir.File("killed.out"),
                                    dir.File("killed.err"));
    ASSERT_TRUE(killed->WaitUntilStopped(120)) << "the run never began to index its scraps file";
    killed->Signal(SIGKILL);
    EXPECT_EQ(killed->Wait(), 128 + SIGKILL);
    const auto folders = StagingFolders(prefix);
    ASSERT_EQ(folders.size(), 1u);
    struct stat status
    {
    };
    ASSERT_EQ(::lstat(folders[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    const std::string staged = folders[0] + "/out";
    const std::vector<std::string> leftovers = {staged + ".scraps.bam.tmp", staged + ".scraps.bam.zvi.tmp.build",
                                                staged + ".subreads.bam.tmp", staged + ".subreads.bam.zvi.tmp.build"};
    for (const auto& file : leftovers) ASSERT_TRUE(fs::exists(file)) << file;

    const std::vector<std::string> notTheTools = {
        prefix + ".subreads.bam.prev",    prefix + ".subreads.bam.zvi.prev.1", prefix + ".subreadset.xml.prev.12",
        prefix + ".subreads.bam.tmp",     prefix + ".notes.tmp",               prefix + "x.subreads.bam.tmp",
        prefix + ".subreads.bam.gzi.tmp", prefix + ".journal.tmp",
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
    EXPECT_EQ(StagingFolders(prefix), std::vector<std::string>{});
    EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(input.primary, input.scraps));
}

// A staging folder, or a journal in one, that another user owns or that
// others may write (a group member after a routine chmod -R g+w, another
// user in a shared sticky folder) is refused, whatever its journal says,
// naming it and what to do; no file changes. So is a journal of the user's
// own that names what is no output of the prefix, or files that are not the
// ones it recorded.
TEST(SharedPrefix, APlantedStagingFolderIsRefusedAndChangesNothing)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "12"});
    using Change = std::function<int(const std::string& folder, const std::string& journal)>;
    struct Case
    {
        std::string what;
        std::string lines;
        Change change;
        std::string says;
    };
    const Change none = [](const std::string&, const std::string&) { return 0; };
    // Undone, this would take the user's dataset off its name.
    const std::string undo = "move .subreadset.xml {id:.subreadset.xml} -\nmoving\nundoing\n";
    const std::vector<Case> cases = {
        {"a journal its group may write", undo,
         [](const std::string&, const std::string& j) { return ::chmod(j.c_str(), 0664); },
         "may be written by its group"},
        {"a journal anyone may write", undo,
         [](const std::string&, const std::string& j) { return ::chmod(j.c_str(), 0666); },
         "may be written by any user"},
        {"a folder its group may write", undo,
         [](const std::string& f, const std::string&) { return ::chmod(f.c_str(), 0770); },
         "may be written by its group"},
        {"a folder another user owns", undo,
         [](const std::string& f, const std::string&) { return ::chown(f.c_str(), 65534, 65534); },
         "belongs to another user (uid 65534)"},
        {"a journal another user owns", undo,
         [](const std::string&, const std::string& j) { return ::chown(j.c_str(), 65534, 65534); },
         "belongs to another user (uid 65534)"},
        {"a user's file as a final name", "move .notes {id:.notes} -\nmoving\nundoing\n", none,
         "names a file that is no output of this prefix"},
        {"the lock", "move .lock 1:2 -\nmoving\n", none, "no output of this prefix"},
        {"a log", "move .trellan_1.log 1:2 -\nmoving\n", none, "no output of this prefix"},
        {"moves whose identities do not match", "move .subreads.bam 1:2 1:3\nmoving\n", none,
         "holds neither the new nor the earlier file"},
    };
    int k = 0;
    for (const auto& c : cases) {
        if (c.what.find("another user") != std::string::npos && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.what);
        const std::string name = "run" + std::to_string(k++);
        const std::string prefix = dir.File(name);
        ASSERT_EQ(Morvane({"-o", prefix, "--silent", input.primary, input.scraps}).exitStatus, 0);
        WriteFile(prefix + ".notes", "the user's notes");
        const std::string folder = prefix + ".staging.Xy34Zw";
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        std::string text = "publication journal 3\n" + c.lines;
        for (size_t at; (at = text.find("{id:")) != std::string::npos;) {
            const size_t end = text.find('}', at);
            text.replace(at, end + 1 - at, IdOf(prefix + text.substr(at + 4, end - at - 4)));
        }
        const std::string journal = folder + "/" + name + ".journal";
        WriteFile(journal, text);
        ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
        ASSERT_EQ(c.change(folder, journal), 0);
        const auto before = DirectoryContents(dir.Path());

        for (const bool mistyped : {true, false}) {
            const auto r = mistyped ? Morvane({"-o", prefix, "--silent", input.primary, dir.File("missing.bam")})
                                    : Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
            EXPECT_EQ(r.exitStatus, 1) << r.err;
            EXPECT_EQ(r.err.rfind("Exception caught: What an earlier run on the output prefix " + prefix +
                                      " left could not be settled: ",
                                  0),
                      0u)
                << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("then remove " + folder + " (or have its owner remove it); or choose another output "
                                 "prefix (-o)"),
                      std::string::npos)
                << r.err;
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
