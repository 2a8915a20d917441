#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;

// The exit status of morvane run with its standard output a pipe whose
// reader has gone, as under `morvane ... | head -0`; standard error goes to
// `errFile`.
int RunWithClosedStandardOutput(const std::vector<std::string>& args, const std::string& errFile)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    ::close(pipeEnds[0]);
    std::vector<char*> argv{const_cast<char*>(MORVANE_BINARY)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || ::dup2(pipeEnds[1], 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) throw std::runtime_error("could not run morvane");
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Standard output only tells where the log goes: a reader that went away
// changes nothing of the run, which completes, publishes and tidies up.
TEST(RunEnds, AClosedStandardOutputDoesNotEndTheRun)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "41"});
    const std::string prefix = dir.File("out");
    EXPECT_EQ(RunWithClosedStandardOutput({"-o", prefix, input.primary, input.scraps}, dir.File("err")), 0)
        << ReadFile(dir.File("err"));
    EXPECT_EQ(ReadFile(dir.File("err")), "");
    EXPECT_EQ(FinalOutputs(dir.Path().string(), "out").size(), 5u);
    EXPECT_FALSE(fs::exists(prefix + ".lock"));
    const auto messages = LogMessages(prefix + ".trellan_1.log");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind("Elapsed time", 0), 0u);
}

// A log that cannot be written is said on standard error, with its reason,
// at the first record lost; the run itself goes on and ends as it would
// have, whether it succeeds or fails.
TEST(RunEnds, ALogThatCannotBeWrittenIsSaidOnStandardError)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "42"});
    const std::string prefix = dir.File("out");
    const auto fullDisk = WithFailingFiles({{"FAIL_WRITES_TO", ".trellan_"}});
    const auto lost = [&](int n) {
        return "WARNING: could not write the run log '" + prefix + ".trellan_" + std::to_string(n) +
               ".log': No space left on device; the log holds nothing from here on, and the run goes on " +
               "without it\n";
    };

    const auto done =
        RunCommand(MorvaneBinary(), {"-o", prefix, "--silent", input.primary, input.scraps}, fullDisk);
    EXPECT_EQ(done.exitStatus, 0) << done.err;
    EXPECT_EQ(done.err, lost(1));
    EXPECT_EQ(FinalOutputs(dir.Path().string(), "out").size(), 5u);

    const auto failed = RunCommand(
        MorvaneBinary(), {"-o", prefix, "--silent", input.primary, dir.File("missing.bam")}, fullDisk);
    EXPECT_EQ(failed.exitStatus, 1) << failed.err;
    EXPECT_EQ(failed.err, lost(2) + "Exception caught: could not open BAM file: '" + dir.File("missing.bam") +
                              "': No such file or directory\n");
    EXPECT_FALSE(fs::exists(prefix + ".lock"));
}

// A worker that cannot be started (the system's limit of threads reached)
// ends the run as any failure does: status 1, the reason on standard error
// and at the end of the log, every thread joined, nothing published.
TEST(RunEnds, AWorkerThatCannotStartEndsTheRunWithItsReason)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "43"});
    const std::string prefix = dir.File("out");
    const auto r = RunCommand(MorvaneBinary(),
                              {"-o", prefix, "--silent", "-b", "1", "-j", "64", input.primary, input.scraps},
                              WithFailingFiles({{"FAIL_THREADS_FROM", "16"}}));
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    const std::string caught = "Exception caught: ";
    ASSERT_EQ(r.err.rfind(caught + "could not start worker thread ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" of 64: Resource temporarily unavailable\n"), std::string::npos) << r.err;
    EXPECT_EQ(LastErrorRecord(prefix + ".trellan_1.log") + "\n", r.err.substr(caught.size()));
    EXPECT_EQ(FinalOutputs(dir.Path().string(), "out"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(prefix + ".lock"));
}

}  // namespace
}  // namespace Zelvor::Test
