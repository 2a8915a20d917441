#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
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

}  // namespace
}  // namespace Zelvor::Test
