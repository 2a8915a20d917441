#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;

// Names in the directory that start with the prefix's name.
std::vector<std::string> FilesOf(const fs::path& dir, const std::string& name)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(name + ".", 0) == 0) names.push_back(file);
    }
    return names;
}

bool LogHasError(const std::string& log, const std::string& text)
{
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" -|- ERROR    -|- ") != std::string::npos && line.find(text) != std::string::npos) return true;
    }
    ADD_FAILURE() << "no ERROR record with '" << text << "' in " << log;
    return false;
}

// The first SIGINT, SIGTERM or SIGHUP goes through the run's abort path: an
// ERROR record names it, nothing is published (an earlier run's outputs stay
// as they were), the run's temporary files are removed and the status is 128
// + the signal's number.
TEST(Signals, StopTheRunWithoutPublishingAnything)
{
    TempDir dir;
    const auto earlier = Simulate(dir, "a", {"--zmws", "20", "--seed", "2"});
    const auto input = Simulate(dir, "b", {"--zmws", "1500", "--seed", "3", "--readLengthMean", "8000",
                                           "--insertLengthMean", "2000"});
    struct Case
    {
        int signal;
        std::string name;
    };
    const std::vector<Case> cases = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "out" + c.name;
        const std::string prefix = dir.File(name);
        ASSERT_EQ(Morvane({"-o", prefix, "--silent", earlier.primary, earlier.scraps}).exitStatus, 0);
        std::map<std::string, std::string> earlierFiles;
        for (const auto& file : FilesOf(dir.Path(), name)) earlierFiles[file] = ReadFile(dir.File(file));

        BackgroundCommand run(MorvaneBinary(), {"-o", prefix, "--silent", "-j", "2", input.primary, input.scraps},
                              prefix + ".out", prefix + ".err");
        ASSERT_TRUE(StopMidRun(run, prefix)) << "the run ended before it could be stopped: make its input larger";
        run.Signal(c.signal);
        run.Signal(SIGCONT);
        EXPECT_EQ(run.Wait(), 128 + c.signal);

        const std::string err = ReadFile(prefix + ".err");
        EXPECT_EQ(err, "Exception caught: Stopped by " + c.name + "; no output was published\n");
        EXPECT_TRUE(LogHasError(prefix + ".trellan_2.log", "Received " + c.name + ": stopping the run"));
        // The log tells what was done instead of the steps of a completed run.
        const std::string log = ReadFile(prefix + ".trellan_2.log");
        EXPECT_EQ(log.find("Writing ZVI files"), std::string::npos) << log;
        EXPECT_EQ(log.find("ZVIs written"), std::string::npos) << log;
        EXPECT_NE(log.find("The run was stopped; its temporary files are removed"), std::string::npos) << log;
        EXPECT_NE(log.find("BAM files closed; no output was published"), std::string::npos) << log;
        EXPECT_EQ(LastErrorRecord(prefix + ".trellan_2.log"), "Stopped by " + c.name + "; no output was published");
        // Only the earlier run's files, as they were, and the two logs.
        std::vector<std::string> expected;
        for (const auto& [file, content] : earlierFiles) {
            expected.push_back(file);
            EXPECT_EQ(ReadFile(dir.File(file)), content) << file;
        }
        expected.push_back(name + ".trellan_2.log");
        expected.push_back(name + ".out");
        expected.push_back(name + ".err");
        std::sort(expected.begin(), expected.end());
        auto files = FilesOf(dir.Path(), name);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, expected);
    }
}

// Lets a run held by STOP_AT_RENAMES_TO go on, past every later hold, to its end.
int ContinueToEnd(BackgroundCommand& run)
{
    while (true) {
        run.Signal(SIGCONT);
        if (!run.WaitUntilStopped(120)) return run.Wait();
    }
}

// Where the first message holding `text` is; -1 when none does.
long Position(const std::vector<std::string>& messages, const std::string& text)
{
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].find(text) != std::string::npos) return static_cast<long>(i);
    }
    return -1;
}

// An earlier run's outputs under the prefix, and a later run on it held at
// its first move onto a name ending with `holdAt`: once the moves into place
// have begun, every output is the later run's, whatever signals come.
struct PublicationRace
{
    explicit PublicationRace(const std::string& holdAt)
    {
        const auto earlier = Simulate(dir, "a", {"--zmws", "20", "--seed", "21"});
        input = Simulate(dir, "b", {"--zmws", "40", "--seed", "22"});
        prefix = dir.File("out");
        EXPECT_EQ(Morvane({"-o", prefix, "--silent", earlier.primary, earlier.scraps}).exitStatus, 0);
        for (const auto& file : finals) earlierFiles[file] = ReadFile(prefix + file);
        run = MorvaneWithFaults({{"STOP_AT_RENAMES_TO", holdAt}},
                                {"-o", prefix, "--silent", input.primary, input.scraps}, prefix + ".out",
                                prefix + ".err");
    }

    // Every final name holds the later run's file.
    void ExpectEveryOutputNew() const
    {
        for (const auto& file : finals) {
            EXPECT_TRUE(fs::exists(prefix + file) && ReadFile(prefix + file) != earlierFiles.at(file))
                << file << " is not the later run's";
        }
        std::vector<int32_t> got;
        for (const auto& zmw : ReadZmws(prefix + ".subreads.bam", prefix + ".scraps.bam")) got.push_back(zmw.holeNumber);
        std::vector<int32_t> expected;
        for (const auto& zmw : ReadZmws(input.primary, input.scraps)) expected.push_back(zmw.holeNumber);
        EXPECT_EQ(got, expected);
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find(".prev") == std::string::npos)
                << name << " left behind";
        }
    }

    const std::vector<std::string> finals = {".subreads.bam", ".subreads.bam.zvi", ".scraps.bam",
                                             ".scraps.bam.zvi", ".subreadset.xml"};
    TempDir dir;
    SimulatedInput input;
    std::string prefix;
    std::map<std::string, std::string> earlierFiles;
    std::unique_ptr<BackgroundCommand> run;
};

// A signal that comes once the outputs are being moved into place is too late
// to stop the run: the moves finish, the run completes with status 0, and the
// log says just that, with no record of a stop that did not happen.
TEST(Signals, ASignalWhileTheOutputsMoveIntoPlaceIsTooLateAndTheLogSaysSo)
{
    // Held before the first move of all.
    PublicationRace race(".subreads.bam");
    ASSERT_TRUE(race.run->WaitUntilStopped(120)) << "the run never moved its main file into place";
    race.run->Signal(SIGTERM);
    EXPECT_EQ(ContinueToEnd(*race.run), 0) << ReadFile(race.prefix + ".err");
    EXPECT_EQ(ReadFile(race.prefix + ".err"), "");
    race.ExpectEveryOutputNew();

    const auto messages = LogMessages(race.prefix + ".trellan_2.log");
    const long tooLate = Position(
        messages, "Received SIGTERM while the outputs were being moved into place: too late to stop the run, which completes");
    EXPECT_GE(tooLate, 0);
    EXPECT_GE(Position(messages, "Every output is in place"), 0);
    EXPECT_GE(Position(messages, "BAM files closed and ZVIs written"), 0);
    for (const std::string wrong : {"no output will be published", "stopping the run", "no output was published",
                                    "Stopped", "undone"}) {
        EXPECT_EQ(Position(messages, wrong), -1) << "the log says '" << wrong << "'";
    }
}

// A second signal while the outputs move into place ends the process only
// once every move is done: never a new file beside an earlier run's.
TEST(Signals, ASecondSignalWhileTheOutputsMoveIntoPlaceWaitsForTheLastMove)
{
    // Held half way: the main file and its index are in place already.
    PublicationRace race(".scraps.bam");
    ASSERT_TRUE(race.run->WaitUntilStopped(120)) << "the run never moved its scraps file into place";
    race.run->Signal(SIGINT);
    race.run->Signal(SIGTERM);
    const int status = ContinueToEnd(*race.run);
    race.ExpectEveryOutputNew();

    // Taken one after the other, in an order the system picks; the process
    // ends by the second.
    const auto messages = LogMessages(race.prefix + ".trellan_2.log");
    ASSERT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << status;
    const std::string second = status == 128 + SIGINT ? "SIGINT" : "SIGTERM";
    const std::string first = status == 128 + SIGINT ? "SIGTERM" : "SIGINT";
    const long tooLate =
        Position(messages, "Received " + first + " while the outputs were being moved into place: too late");
    const long inPlace = Position(messages, "Every output is in place");
    EXPECT_GE(tooLate, 0);
    EXPECT_GT(inPlace, tooLate);
    // Noted while the moves go on, the second signal ends the process when
    // they are done; the record of its end is the last.
    const long deferred = Position(messages, "Received " + second + " again while the outputs are being moved " +
                                                 "into place: ending as soon as that is done");
    if (deferred >= 0) {
        EXPECT_LT(deferred, inPlace);
        EXPECT_EQ(messages.back(), "Ending at once, as " + second + " asked");
    } else {
        EXPECT_EQ(messages.back(), "Received " + second + " again: ending at once");
    }
    EXPECT_EQ(Position(messages, "no output will be published"), -1);
}

}  // namespace
}  // namespace Zelvor::Test
