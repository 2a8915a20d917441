#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/log/core/core.hpp>
#include <boost/log/utility/setup/from_settings.hpp>

#include "common/api/logging/LogAttributes.h"
#include "common/api/logging/ZVLogger.h"
#include "postprimary/application/RunLog.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using Zelvor::Primary::Postprimary::RunLog;
using Zelvor::Test::ReadFile;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteFile;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> FilesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The file sink stays in the logging core; take it out after each test so
// that the next one writes only to its own file.
class RunLogFile : public testing::Test
{
protected:
    void TearDown() override { boost::log::core::get()->remove_all_sinks(); }
    TempDir dir_;
};

}  // namespace

TEST_F(RunLogFile, TakesTheFirstFreeNumberAndNeverReusesAFileOrLink)
{
    std::ostringstream err;
    const std::string prefix = dir_.File("out/run");  // out/ does not exist yet
    EXPECT_EQ(RunLog::CreateLogFile(prefix, err), prefix + ".trellan_1.log");
    EXPECT_TRUE(fs::is_regular_file(prefix + ".trellan_1.log"));

    WriteFile(prefix + ".trellan_3.log", "kept");
    EXPECT_EQ(RunLog::CreateLogFile(prefix, err), prefix + ".trellan_2.log");
    EXPECT_EQ(RunLog::CreateLogFile(prefix, err), prefix + ".trellan_4.log");
    EXPECT_EQ(ReadFile(prefix + ".trellan_3.log"), "kept");

    // A link in the way is skipped, whether or not its target exists.
    const std::string other = dir_.File("other");
    WriteFile(dir_.File("victim"), "victim");
    fs::create_symlink(dir_.File("victim"), other + ".trellan_1.log");
    fs::create_symlink(dir_.File("nowhere"), other + ".trellan_2.log");
    EXPECT_EQ(RunLog::CreateLogFile(other, err), other + ".trellan_3.log");
    EXPECT_EQ(ReadFile(dir_.File("victim")), "victim");
    EXPECT_FALSE(fs::exists(dir_.File("nowhere")));
    EXPECT_EQ(err.str(), "");
}

TEST_F(RunLogFile, WarnsOnceWhenTheFirst998NumbersAreTaken)
{
    const std::string prefix = dir_.File("busy");
    for (int n = 1; n <= 998; ++n) WriteFile(prefix + ".trellan_" + std::to_string(n) + ".log", "");
    std::ostringstream err;
    EXPECT_EQ(RunLog::CreateLogFile(prefix, err), prefix + ".trellan_999.log");
    EXPECT_EQ(err.str(), "Cannot write log file with prefix " + prefix + ".trellan_\n");
}

TEST_F(RunLogFile, LinesFromEveryThreadFollowTheFixedFormat)
{
    std::ostringstream out;
    const std::string name = RunLog::InitLogToDisk(dir_.File("run"), false, out);
    EXPECT_EQ(name, dir_.File("run") + ".trellan_1.log");
    EXPECT_EQ(out.str(), "Writing log to: " + name + "\n");

    ZV_LOG(INFO) << "from main";
    long workerTid = 0;
    std::thread worker([&workerTid] {
        workerTid = static_cast<long>(::syscall(SYS_gettid));
        ZV_LOG(CRITICAL) << "from worker";
    });
    worker.join();

    char host[1024] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string ids =
        Zelvor::Logging::ShortHostName(host) + "\\|P:" + std::to_string(::getpid()) + "\\|T:";
    const std::string time = R"(\d{8} \d{2}:\d{2}:\d{2}\.\d{3})";
    const auto lines = Lines(ReadFile(name));  // written and flushed by the logging thread itself
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(">\\|> " + time + " -\\|- INFO     -\\|- ZVLogger -\\|- " +
                                              ids + std::to_string(::getpid()) + " -\\|- from main")))
        << lines[0];
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex(">\\|> " + time + " -\\|- CRITICAL -\\|- ZVLogger -\\|- " +
                                              ids + std::to_string(workerTid) + " -\\|- from worker")))
        << lines[1];
    EXPECT_NE(workerTid, static_cast<long>(::getpid()));
}

TEST_F(RunLogFile, SilentRunStillWritesTheLog)
{
    std::ostringstream out;
    const std::string name = RunLog::InitLogToDisk(dir_.File("quiet"), true, out);
    ZV_LOG(INFO) << "recorded";
    EXPECT_EQ(out.str(), "");
    const auto lines = Lines(ReadFile(name));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" -|- recorded"), std::string::npos);
}

TEST_F(RunLogFile, RotationBySizeKeepsEveryRecordInTheOneFile)
{
    Zelvor::Logging::ZVLogger::InitZVLogging();
    std::ostringstream err;
    const std::string name = RunLog::CreateLogFile(dir_.File("run"), err);
    WriteFile(name, "earlier line\n");
    boost::log::init_from_settings(RunLog::FileSinkSettings(name, 300));
    for (int i = 0; i < 40; ++i) ZV_LOG(INFO) << "record " << i;

    const auto lines = Lines(ReadFile(name));
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], "earlier line");
    for (int i = 0; i < 40; ++i) {
        const std::string tail = " -|- record " + std::to_string(i);
        EXPECT_EQ(lines[i + 1].substr(lines[i + 1].size() - tail.size()), tail);
    }
    EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{"run.trellan_1.log"});
}

TEST_F(RunLogFile, PercentSignsInThePrefixAreNotPlaceholders)
{
    WriteFile(dir_.File("e"), "unrelated\n");
    for (const std::string prefix : {"run%N%Y", "e%q", "a%%b"}) {
        std::ostringstream out;
        const std::string name = RunLog::InitLogToDisk(dir_.File(prefix), true, out);
        EXPECT_EQ(name, dir_.File(prefix) + ".trellan_1.log");
        ZV_LOG(INFO) << "into " << prefix;
        const auto lines = Lines(ReadFile(name));
        ASSERT_EQ(lines.size(), 1u) << prefix;
        EXPECT_NE(lines[0].find(" -|- into " + prefix), std::string::npos);
        boost::log::core::get()->remove_all_sinks();
    }
    EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"a%%b.trellan_1.log", "e", "e%q.trellan_1.log",
                                                              "run%N%Y.trellan_1.log"}));
    EXPECT_EQ(ReadFile(dir_.File("e")), "unrelated\n");
}
