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

struct KillPoint
{
    std::string setting;
    std::string at;
    // Whether the run had begun its moves into place.
    bool moving;
};

// Where the run is killed: as its journal comes into being, once it has made
// a file it has not yet recorded, before each of its moves into place, and
// after the last one, before it removes the first earlier file it kept aside.
const std::vector<KillPoint> killPoints = {
    {"STOP_AFTER_CREATING", ".journal.tmp", false},
    {"STOP_AT_RENAMES_TO", ".journal", false},
    {"STOP_AFTER_CREATING", ".subreads.bam.tmp", false},
    {"STOP_AFTER_CREATING", ".scraps.bam.zvi.tmp.build", false},
    {"STOP_AT_RENAMES_TO", ".subreads.bam", true},
    {"STOP_AT_RENAMES_TO", ".subreads.bam.zvi", true},
    {"STOP_AT_RENAMES_TO", ".scraps.bam", true},
    {"STOP_AT_RENAMES_TO", ".scraps.bam.zvi", true},
    {"STOP_AT_RENAMES_TO", ".subreadset.xml", true},
    {"STOP_AT_UNLINKS_OF", ".subreads.bam.prev", true},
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

// The staging folders beside the prefix.
std::vector<std::string> StagingFolders(const std::string& prefix)
{
    std::vector<std::string> found;
    const std::string start = fs::path(prefix).filename().string() + ".staging.";
    for (const auto& entry : fs::directory_iterator(fs::path(prefix).parent_path())) {
        if (entry.path().filename().string().rfind(start, 0) == 0) found.push_back(entry.path().string());
    }
    return found;
}

// The journal in the run's staging folder, if there is one.
bool HasJournal(const std::string& prefix)
{
    const auto folders = StagingFolders(prefix);
    return folders.size() == 1 && fs::exists(folders[0] + "/" + fs::path(prefix).filename().string() + ".journal");
}

// The killed run's complete set, wherever each file of it is.
Files KilledRunsSet(const std::string& prefix)
{
    const auto folders = StagingFolders(prefix);
    Files files;
    for (const auto& final : finals) {
        const std::string staged =
            folders.empty() ? "" : folders[0] + "/" + fs::path(prefix).filename().string() + final + ".tmp";
        files[final] = ReadFile(!staged.empty() && fs::exists(staged) ? staged : prefix + final);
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
// names) or before, then another run on the prefix: whether it fails at once
// on a missing input or succeeds, it first completes the killed run's
// publication, if begun, says so, and leaves one run's complete set and
// nothing else of either run; the user's files beside the outputs are never
// touched.
void KillAtEveryMoveThenRunAgain(bool exchanges)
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
    for (const auto& [setting, at, moving] : killPoints) {
        for (const bool nextFails : {true, false}) {
            SCOPED_TRACE(setting + "=" + at + (nextFails ? ", then a run that fails" : ", then one that succeeds"));
            const fs::path folder = dir.Path() / ("case" + std::to_string(k++));
            fs::create_directories(folder);
            const std::string prefix = (folder / "out").string();
            for (const auto& [final, content] : earlierSet) WriteFile(prefix + final, content);
            WriteFile(prefix + ".scraps.bam.prev", "the user's backup");

            std::map<std::string, std::string> faults{{setting, at}};
            if (!exchanges) faults["FAIL_EXCHANGES"] = "1";
            const std::string out = folder.string() + ".out";
            auto run = MorvaneWithFaults(faults, {"-o", prefix, "--silent", killed.primary, killed.scraps}, out,
                                         folder.string() + ".err");
            ASSERT_TRUE(run->WaitUntilStopped(120)) << ReadFile(folder.string() + ".err");
            const Files killedSet = moving ? KilledRunsSet(prefix) : earlierSet;
            run->Signal(SIGKILL);
            ASSERT_EQ(run->Wait(), 128 + SIGKILL);
            ASSERT_EQ(HasJournal(prefix), at != ".journal.tmp" && at != ".journal");

            const auto r = nextFails
                               ? Morvane({"-o", prefix, "--silent", killed.primary, dir.File("missing.scraps.bam")})
                               : Morvane({"-o", prefix, "--silent", next.primary, next.scraps});
            const std::string settled = "WARNING: An earlier run on the output prefix " + prefix +
                                        " ended while it moved its outputs into place; its moves are now completed";
            if (moving) {
                EXPECT_EQ(r.err.rfind(settled, 0), 0u) << r.err;
                EXPECT_EQ(LogMessages(prefix + ".trellan_2.log").at(2).rfind(settled.substr(9), 0), 0u);
            } else {
                EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
            }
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
                if (!moving) {
                    EXPECT_EQ(r.err, "");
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

// Where two names cannot be swapped in one step the earlier file is moved
// aside first, so a kill can leave a final name empty, its earlier file only
// in the staging folder.
TEST(KilledPublication, IsCompletedByTheNextRunWithoutExchanges) { KillAtEveryMoveThenRunAgain(false); }

// A run whose journal cannot be written (a full disk) at any one of its
// writes, the first included, fails or completes, and leaves no journal that
// stands in the way: the next run on the prefix succeeds, with one run's
// complete set and nothing else, the user's backup untouched.
TEST(KilledPublication, AFailingJournalWriteAtAnyStepLeavesNoObstacle)
{
    TempDir dir;
    const auto earlier = Simulate(dir, "a", {"--zmws", "20", "--seed", "41"});
    const auto failing = Simulate(dir, "b", {"--zmws", "30", "--seed", "42"});
    const auto next = Simulate(dir, "c", {"--zmws", "25", "--seed", "43"});
    bool completed = false;
    for (int write = 1; !completed && write < 40; ++write) {
        SCOPED_TRACE("journal write " + std::to_string(write) + " fails");
        const fs::path folder = dir.Path() / ("case" + std::to_string(write));
        fs::create_directories(folder);
        const std::string prefix = (folder / "out").string();
        ASSERT_EQ(Morvane({"-o", prefix, "--silent", earlier.primary, earlier.scraps}).exitStatus, 0);
        WriteFile(prefix + ".scraps.bam.prev", "the user's backup");
        const Files earlierSet = Outputs(prefix);

        const auto r =
            RunCommand(MorvaneBinary(), {"-o", prefix, "--silent", failing.primary, failing.scraps},
                       WithFailingFiles({{"FAIL_WRITES_TO", "/out.journal"},
                                         {"FAIL_WRITES_FROM", std::to_string(write)}}));
        completed = r.exitStatus == 0;
        if (!completed) {
            EXPECT_EQ(r.exitStatus, 1) << r.err;
            // The file that could not be written is the journal, whatever was being made.
            EXPECT_TRUE(r.err.find("/out.journal': No space left on device") != std::string::npos ||
                        r.err.find("/out.journal.tmp': No space left on device") != std::string::npos)
                << r.err;
            EXPECT_TRUE(Outputs(prefix) == earlierSet)
                << "differing:" << Differences(Outputs(prefix), earlierSet);
        }
        const auto again = Morvane({"-o", prefix, "--silent", next.primary, next.scraps});
        ASSERT_EQ(again.exitStatus, 0) << again.err;
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(next.primary, next.scraps));
        EXPECT_EQ(ReadFile(prefix + ".scraps.bam.prev"), "the user's backup");
        EXPECT_EQ(NamesIn(folder),
                  (std::vector<std::string>{"out.scraps.bam", "out.scraps.bam.prev", "out.scraps.bam.zvi",
                                            "out.subreads.bam", "out.subreads.bam.zvi", "out.subreadset.xml",
                                            "out.trellan_1.log", "out.trellan_2.log", "out.trellan_3.log"}));
    }
    EXPECT_TRUE(completed) << "every journal write failed the run";
}

// A folder copied while a run was killed between its moves (by the library,
// cp -a or tar) holds every file under another identity: the journal no
// longer matches it, and a run on the copy refuses, naming the journal and
// the folder to see to, and changes nothing, rather than undo half of the
// set. A folder moved whole keeps its files, and the next run completes the
// publication there.
TEST(KilledPublication, ACopiedFolderIsRefusedWholeAndAMovedOneSettled)
{
    TempDir dir;
    const auto killed = Simulate(dir, "b", {"--zmws", "30", "--seed", "52"});
    const fs::path folder = dir.Path() / "run";
    fs::create_directories(folder);
    const std::string prefix = (folder / "out").string();
    auto run = MorvaneWithFaults({{"STOP_AT_RENAMES_TO", ".scraps.bam"}},
                                 {"-o", prefix, "--silent", killed.primary, killed.scraps}, dir.File("k.out"),
                                 dir.File("k.err"));
    ASSERT_TRUE(run->WaitUntilStopped(120)) << ReadFile(dir.File("k.err"));
    run->Signal(SIGKILL);
    ASSERT_EQ(run->Wait(), 128 + SIGKILL);
    const Files killedSet = KilledRunsSet(prefix);

    const std::string d = dir.Path().string();
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"copied by the library", ""},
        {"copied with cp -a", "cp -a '" + folder.string() + "' '" + d + "/copy1'"},
        {"copied with tar", "mkdir '" + d + "/copy2' && tar -C '" + folder.string() + "' -cf - . | tar -C '" + d +
                                "/copy2' -xpf -"},
    };
    for (size_t k = 0; k < copies.size(); ++k) {
        SCOPED_TRACE(copies[k].first);
        const fs::path copy = dir.Path() / ("copy" + std::to_string(k));
        if (copies[k].second.empty()) {
            fs::copy(folder, copy, fs::copy_options::recursive);
        } else {
            ASSERT_EQ(RunCommand("/bin/sh", {"-c", copies[k].second}).exitStatus, 0);
        }
        const std::string copied = (copy / "out").string();
        const auto folders = StagingFolders(copied);
        ASSERT_EQ(folders.size(), 1u);
        // The killed run's lock file, which the system no longer holds, goes with the next run's lock.
        auto before = DirectoryContents(copy);
        before.erase("out.lock");

        const auto r = Morvane({"-o", copied, "--silent", killed.primary, dir.File("missing.scraps.bam")});
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err.rfind("Exception caught: What an earlier run on the output prefix " + copied +
                                  " left could not be settled: the publication that '" + folders[0] +
                                  "/out.journal' tells of cannot be settled: '" + copy.string() + "/out.",
                              0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("then remove " + folders[0] + " (or have its owner remove it)"), std::string::npos)
            << r.err;
        auto after = DirectoryContents(copy);
        EXPECT_EQ(after.erase("out.trellan_2.log"), 1u);
        EXPECT_TRUE(after == before) << "files changed";
    }

    const fs::path moved = dir.Path() / "moved";
    fs::rename(folder, moved);
    const std::string movedPrefix = (moved / "out").string();
    const auto r = Morvane({"-o", movedPrefix, "--silent", killed.primary, dir.File("missing.scraps.bam")});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err.rfind("WARNING: An earlier run on the output prefix " + movedPrefix +
                              " ended while it moved its outputs into place; its moves are now completed",
                          0),
              0u)
        << r.err;
    EXPECT_TRUE(Outputs(movedPrefix) == killedSet) << "differing:" << Differences(Outputs(movedPrefix), killedSet);
    EXPECT_TRUE(StagingFolders(movedPrefix).empty());
}

// A file another program puts at a final name while the outputs move into
// place, or while the next run completes a killed run's moves, is never
// lost: what comes off the final name is checked before it is let go, put
// back when it is not the file expected, and the run stops, naming the
// name; the other final names hold again what they held before. The next
// run settles what is left and publishes its own outputs.
TEST(KilledPublication, AFileSwappedOntoAFinalNameMidMoveIsPutBack)
{
    TempDir dir;
    const auto earlier = Simulate(dir, "a", {"--zmws", "20", "--seed", "71"});
    const auto later = Simulate(dir, "b", {"--zmws", "30", "--seed", "72"});
    for (const bool settling : {false, true}) {
        SCOPED_TRACE(settling ? "while settling a killed run" : "while publishing");
        const fs::path folder = dir.Path() / (settling ? "settling" : "publishing");
        fs::create_directories(folder);
        const std::string prefix = (folder / "out").string();
        ASSERT_EQ(Morvane({"-o", prefix, "--silent", earlier.primary, earlier.scraps}).exitStatus, 0);
        const Files earlierSet = Outputs(prefix);
        if (settling) {
            auto killed = MorvaneWithFaults({{"STOP_AT_RENAMES_TO", ".scraps.bam"}},
                                            {"-o", prefix, "--silent", later.primary, later.scraps},
                                            dir.File("k.out"), dir.File("k.err"));
            ASSERT_TRUE(killed->WaitUntilStopped(120)) << ReadFile(dir.File("k.err"));
            killed->Signal(SIGKILL);
            ASSERT_EQ(killed->Wait(), 128 + SIGKILL);
        }
        auto run = MorvaneWithFaults({{"STOP_AT_RENAMES_TO", ".scraps.bam"}},
                                     {"-o", prefix, "--silent", later.primary, later.scraps}, dir.File("r.out"),
                                     dir.File("r.err"));
        ASSERT_TRUE(run->WaitUntilStopped(120)) << ReadFile(dir.File("r.err"));
        WriteFile(prefix + ".swapped", "the user's");
        fs::rename(prefix + ".swapped", prefix + ".scraps.bam");
        run->Signal(SIGCONT);
        EXPECT_EQ(run->Wait(), 1);
        const std::string err = ReadFile(dir.File("r.err"));
        EXPECT_NE(err.find(".scraps.bam.tmp' to '" + prefix +
                           ".scraps.bam': the file there changed while the outputs were moved into place, and it "
                           "is left as it is"),
                  std::string::npos)
            << err;
        EXPECT_EQ(ReadFile(prefix + ".scraps.bam"), "the user's");
        Files expected = earlierSet;
        expected[".scraps.bam"] = "the user's";
        EXPECT_TRUE(Outputs(prefix) == expected) << "differing:" << Differences(Outputs(prefix), expected);

        const auto next = Morvane({"-o", prefix, "--silent", later.primary, later.scraps});
        EXPECT_EQ(next.exitStatus, 0) << next.err;
        EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(later.primary, later.scraps));
        EXPECT_TRUE(StagingFolders(prefix).empty());
    }
}

// When the folder cannot be synced to disk once the outputs are in place, the
// run still succeeds, says so on standard error and in its log, naming the
// folder and the reason, and tidies up as after any success.
TEST(KilledPublication, AFolderThatCannotBeSyncedIsWarnedOf)
{
    TempDir dir;
    const auto earlier = Simulate(dir, "a", {"--zmws", "20", "--seed", "61"});
    const auto later = Simulate(dir, "b", {"--zmws", "30", "--seed", "62"});
    const fs::path folder = dir.Path() / "run";
    fs::create_directories(folder);
    const std::string prefix = (folder / "out").string();
    ASSERT_EQ(Morvane({"-o", prefix, "--silent", earlier.primary, earlier.scraps}).exitStatus, 0);
    // The first sync makes the journal's own name durable; the next come once the outputs are in place.
    const auto r = RunCommand(MorvaneBinary(), {"-o", prefix, "--silent", later.primary, later.scraps},
                              WithFailingFiles({{"FAIL_FOLDER_SYNCS", "2"}}));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string warning = "The outputs are in place, but the folder " + folder.string() +
                                " could not be synced to disk (Input/output error)";
    EXPECT_EQ(r.err.rfind("WARNING: " + warning, 0), 0u) << r.err;
    bool logged = false;
    for (const auto& message : LogMessages(prefix + ".trellan_2.log"))
        logged |= message.rfind(warning, 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_EQ(Holes(prefix + ".subreads.bam", prefix + ".scraps.bam"), Holes(later.primary, later.scraps));
    EXPECT_EQ(NamesIn(folder),
              (std::vector<std::string>{"out.scraps.bam", "out.scraps.bam.zvi", "out.subreads.bam",
                                        "out.subreads.bam.zvi", "out.subreadset.xml", "out.trellan_1.log",
                                        "out.trellan_2.log"}));
}

}  // namespace
}  // namespace Zelvor::Test
