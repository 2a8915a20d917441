/*
 * Exercises how a run's log file is picked, opened and filled. Some tests ask only for the next
 * free file name and look at what appeared on disk; the others attach a file sink, send records
 * through the logging macro and read the file back, often while the sink is still attached. The
 * sink sits in the logging core shared by the whole process, so a record reaches whatever sinks
 * are attached at that moment, and a test that opens several logs must detach each one itself.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// A newline at the end of the text adds no empty last element, so "a\nb\n" gives two lines and the
// size equals the number of records written.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Directory iteration has no fixed order, so the names are sorted before tests compare them with a
// literal list.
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
    // Checked once at the end, so none of the four calls below may print a warning.
    std::ostringstream err;
    const std::string prefix = dir_.File("out/run");  // out/ does not exist yet
    EXPECT_EQ(RunLog::CreateLogFile(prefix, err), prefix + ".trellan_1.log");
    EXPECT_TRUE(fs::is_regular_file(prefix + ".trellan_1.log"));

    // Number 3 is taken while 2 is still free: the next call must fill the gap with 2, and the one
    // after must step over 3 and take 4.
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
    // Opening the log through the dangling link would have created its target, so the target must
    // still be absent.
    EXPECT_FALSE(fs::exists(dir_.File("nowhere")));
    EXPECT_EQ(err.str(), "");
}

TEST_F(RunLogFile, WarnsOnceWhenTheFirst998NumbersAreTaken)
{
    const std::string prefix = dir_.File("busy");
    // Numbers 1 to 998 exist, which leaves 999: the name is still returned, but the message goes
    // to the error stream as well.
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
    // The log shows the kernel's thread number, which std::thread::id does not give, so the worker
    // asks for it itself. The join makes the value ready to read here.
    std::thread worker([&workerTid] {
        workerTid = static_cast<long>(::syscall(SYS_gettid));
        ZV_LOG(CRITICAL) << "from worker";
    });
    worker.join();

    // The last byte stays zero, so the name is terminated even if it fills the buffer.
    char host[1024] = {};
    ::gethostname(host, sizeof host - 1);
    // Bars are escaped because a plain one means "or" in a regular expression. The text ends at
    // "T:" so that each line can append its own thread number.
    const std::string ids =
        Zelvor::Logging::ShortHostName(host) + "\\|P:" + std::to_string(::getpid()) + "\\|T:";
    const std::string time = R"(\d{8} \d{2}:\d{2}:\d{2}\.\d{3})";
    const auto lines = Lines(ReadFile(name));  // written and flushed by the logging thread itself
    ASSERT_EQ(lines.size(), 2u);
    // The level is padded to eight characters, the length of CRITICAL. On Linux the main thread's
    // number equals the process number, so getpid() serves for both here.
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(">\\|> " + time + " -\\|- INFO     -\\|- ZVLogger -\\|- " +
                                              ids + std::to_string(::getpid()) + " -\\|- from main")))
        << lines[0];
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex(">\\|> " + time + " -\\|- CRITICAL -\\|- ZVLogger -\\|- " +
                                              ids + std::to_string(workerTid) + " -\\|- from worker")))
        << lines[1];
    // Without this, a logger that wrote the process number in place of the thread number could
    // pass both matches.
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

// A long run's log grows past any size a rotation would act on. The sink
// must keep writing through the file it opened, not close and reopen it by
// name for every record: a reopened name can be another file by then, and
// the earlier content must stay. The file is made large without writing it
// (a sparse file), and moved away once the sink has it open.
TEST_F(RunLogFile, ALargeLogKeepsItsContentAndItsOpenFile)
{
    std::ostringstream out;
    const std::string name = RunLog::InitLogToDisk(dir_.File("run"), true, out);
    WriteFile(name, "earlier line\n");
    // 200 shifted left by 20 is 209,715,200 bytes, or 200 MiB.
    const std::uintmax_t earlier = std::uintmax_t{200} << 20;  // past every size a rotation uses
    fs::resize_file(name, earlier);

    // Record 0 is written before the rename, so the sink surely has the file open by then; records
    // 1 to 3 must follow it to the new name.
    ZV_LOG(INFO) << "record 0";
    const std::string moved = dir_.File("moved.log");
    fs::rename(name, moved);
    for (int i = 1; i < 4; ++i) ZV_LOG(INFO) << "record " << i;
    boost::log::core::get()->remove_all_sinks();

    // A sink that reopened its file by name would have left a second file here.
    EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{"moved.log"});
    std::ifstream in(moved, std::ios::binary);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "earlier line");
    // Skips the zero-filled gap. The records must start exactly at the old end of the file, which
    // holds only if the sink appends.
    in.seekg(static_cast<std::streamoff>(earlier));
    const std::string added{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto lines = Lines(added);
    ASSERT_EQ(lines.size(), 4u) << added;
    for (int i = 0; i < 4; ++i) {
        const std::string tail = " -|- record " + std::to_string(i);
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
    }
}

TEST_F(RunLogFile, PercentSignsInThePrefixAreNotPlaceholders)
{
    // Its name is the part of the prefix "e%q" that comes before the percent sign; its content is
    // compared again at the end.
    WriteFile(dir_.File("e"), "unrelated\n");
    // In Boost.Log file name patterns %N is a counter, %Y the year and %% a single percent sign,
    // yet each prefix must reach the disk letter for letter.
    for (const std::string prefix : {"run%N%Y", "e%q", "a%%b"}) {
        std::ostringstream out;
        const std::string name = RunLog::InitLogToDisk(dir_.File(prefix), true, out);
        EXPECT_EQ(name, dir_.File(prefix) + ".trellan_1.log");
        ZV_LOG(INFO) << "into " << prefix;
        const auto lines = Lines(ReadFile(name));
        ASSERT_EQ(lines.size(), 1u) << prefix;
        EXPECT_NE(lines[0].find(" -|- into " + prefix), std::string::npos);
        // TearDown runs only after the whole loop, so without this the next prefix's record would
        // also go to this file.
        boost::log::core::get()->remove_all_sinks();
    }
    EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"a%%b.trellan_1.log", "e", "e%q.trellan_1.log",
                                                              "run%N%Y.trellan_1.log"}));
    EXPECT_EQ(ReadFile(dir_.File("e")), "unrelated\n");
}
