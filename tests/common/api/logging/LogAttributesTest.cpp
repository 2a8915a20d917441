/*
 * Checks the attributes that the logging set-up attaches to records, the line format that renders
 * them, and what the set-up does when it is called again or after a failure. Scenarios that need
 * an untouched process run in EXPECT_EXIT children, which report through their exit code and
 * standard error. The other tests call InitZVLogging in the shared process, where a repeat after
 * success changes nothing, and look at records through a capturing sink, a text stream or a file.
 * Sinks that a test adds by hand must be removed by it, because the logging core outlives the
 * test.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>

#include <boost/log/attributes/constant.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <boost/log/utility/setup/from_stream.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "common/api/logging/LogAttributes.h"
#include "common/api/logging/ZVLogger.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::Logging;
using Zelvor::Test::CapturingSink;

namespace {

// The set-up scenarios need a process of their own: re-run the binary for them
// instead of forking one that earlier tests have already set up.
void UseFreshProcesses()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// Runs the test body with TZ set to UTC so that local time is predictable.
class UtcTime
{
public:
    UtcTime()
    {
        // The text is copied before setenv runs, since that call may invalidate the pointer getenv
        // returned.
        if (const char* tz = std::getenv("TZ")) saved_ = tz, hadTz_ = true;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~UtcTime()
    {
        // A TZ that was unset has to be removed again, because an empty TZ is not the same as
        // none. The tzset call afterwards makes the C library take up the change.
        if (hadTz_) {
            ::setenv("TZ", saved_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string saved_;
    bool hadTz_ = false;
};

std::string OwnShortHostName()
{
    // One byte less than the buffer is offered to gethostname, so the last zero stays as
    // terminator even if the name is cut.
    char name[1024] = {};
    ::gethostname(name, sizeof name - 1);
    return ShortHostName(name);
}

}  // namespace

TEST(LogAttributes, TimeStampIsLocalTimeWithTruncatedMilliseconds)
{
    // Must outlive the FormatTimeStamp calls below, because its destructor brings back the earlier
    // time zone.
    UtcTime utc;
    // 2024-02-29 is a leap day; 1709251199 is its last second in UTC.
    const std::vector<std::pair<timeval, std::string>> cases = {
        {{1709251199, 999500}, "20240229 23:59:59.999"},
        {{1709251199, 999999}, "20240229 23:59:59.999"},
        {{1709190189, 4900}, "20240229 07:03:09.004"},
        {{0, 0}, "19700101 00:00:00.000"},
    };
    // The microseconds are cut to milliseconds, not rounded: 999500 gives 999 and 4900 gives 004.
    // Rounding 999500 up would carry into the next second and here even into the next day.
    for (const auto& [when, expected] : cases) EXPECT_EQ(FormatTimeStamp(when), expected);
}

TEST(LogAttributes, HostNameIsCutAtFirstDot)
{
    // The dot itself is dropped as well, so "a." gives "a" and a name that starts with a dot gives
    // an empty text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"node17", "node17"}, {"node17.lab.example", "node17"}, {".hidden", ""}, {"", ""}, {"a.", "a"},
    };
    for (const auto& [full, expected] : cases) EXPECT_EQ(ShortHostName(full), expected);
}

// Set-up state is process-wide, so each scenario runs in a child process.
TEST(InitZVLogging, SecondCallIsSilentNoOp)
{
    UseFreshProcesses();
    // The pattern "^$" demands empty standard error, so a warning from the second call would fail
    // the test even with exit code 0.
    EXPECT_EXIT(
        {
            ZVLogger::InitZVLogging();
            ZVLogger::InitZVLogging();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(InitZVLogging, CallAfterFailureWarnsAndCompletesSetUp)
{
    UseFreshProcesses();
    // The anchored pattern allows the warning exactly once. The retry after the failed call prints
    // it, and the third call, which follows a success, prints nothing. The replaced function
    // pointer changes in the child alone, so the parent process keeps the real gethostname.
    EXPECT_EXIT(
        {
            Detail::gethostnameFunction = [](char*, std::size_t) {
                errno = EACCES;
                return -1;
            };
            try {
                ZVLogger::InitZVLogging();
                // The exit codes tell the failures apart: 2 means that no exception came, 3 that
                // it carried another error code.
                std::exit(2);
            } catch (const std::system_error& e) {
                if (e.code().value() != EACCES) std::exit(3);
            }
            Detail::gethostnameFunction = &::gethostname;
            ZVLogger::InitZVLogging();  // warns once
            ZVLogger::InitZVLogging();  // silent
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^WARNING: ZVLogger::InitZVLogging\\(\\) called multiple times\n$");
}

TEST(InitZVLogging, HostNameThatFillsTheBufferIsTerminated)
{
    UseFreshProcesses();
    EXPECT_EXIT(
        {
            Detail::gethostnameFunction = [](char* name, std::size_t length) {
                // All the bytes offered are filled, so a terminator can come only from the code
                // that made the call.
                std::memset(name, 'h', length);  // no terminating NUL, as truncation may leave it
                return 0;
            };
            CapturingSink capture;
            ZVLogger::InitZVLogging();
            ZV_LOG(INFO) << "x";
            const auto views = capture->Views();
            const auto host = boost::log::extract<std::string>("HostName", views.at(0));
            std::exit(host && *host == std::string(1023, 'h') ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(InitZVLogging, RecordsCarryTheLoggingThreadsOwnId)
{
    // An earlier test in this process may have done the set-up already; the call is then a silent
    // no-op.
    ZVLogger::InitZVLogging();
    CapturingSink capture;
    ZV_LOG(INFO) << "main";
    long workerTid = 0;
    std::thread worker([&workerTid] {
        // The kernel's thread id is what the records carry; a std::thread::id could not be
        // compared with it. The join below makes workerTid readable here and puts the worker's
        // record second.
        workerTid = static_cast<long>(::syscall(SYS_gettid));
        ZV_LOG(INFO) << "worker";
    });
    worker.join();

    const auto views = capture->Views();
    // Stops the test on a wrong count, because the lines below index both views.
    ASSERT_EQ(views.size(), 2u);
    const auto attr = [](const boost::log::record_view& v, const char* name) {
        const auto value = boost::log::extract<std::string>(name, v);
        // A placeholder instead of an empty text makes a missing attribute visible in the failure
        // output.
        return value ? *value : std::string("<missing>");
    };
    // On Linux the first thread of a process has the process id as its thread id, so getpid() is
    // the expected value for the record logged here.
    EXPECT_EQ(attr(views[0], "ZVThreadID"), std::to_string(::getpid()));
    EXPECT_EQ(attr(views[1], "ZVThreadID"), std::to_string(workerTid));
    for (const auto& v : views) {
        EXPECT_EQ(attr(v, "ZVProcessID"), std::to_string(::getpid()));
        EXPECT_EQ(attr(v, "HostName"), OwnShortHostName());
        EXPECT_TRUE(std::regex_match(attr(v, "TimeStamp"), std::regex(R"(\d{8} \d{2}:\d{2}:\d{2}\.\d{3})")));
        EXPECT_EQ(boost::log::extract<std::string>("Channel", v).get(), "ZVLogger");
    }
}

TEST(InitZVLogging, LineFormatRendersEveryField)
{
    ZVLogger::InitZVLogging();
    auto stream = boost::make_shared<std::ostringstream>();
    auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
    backend->add_stream(stream);
    auto sink =
        boost::make_shared<boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>>(
            backend);
    // The sink gets its layout from the default format text, so the expected lines below pin that
    // text together with the padding of the severity.
    sink->set_formatter(boost::log::parse_formatter(defaultLogFormat));
    boost::log::core::get()->add_sink(sink);

    // A logger of our own with fixed values, which take precedence over the global ones.
    ZVLogger logger;
    logger.add_attribute("TimeStamp", boost::log::attributes::constant<std::string>("20240229 07:03:09.004"));
    logger.add_attribute("ZVProcessID", boost::log::attributes::constant<std::string>("4242"));
    logger.add_attribute("ZVThreadID", boost::log::attributes::constant<std::string>("4243"));
    logger.add_attribute("HostName", boost::log::attributes::constant<std::string>("node17"));
    // BOOST_LOG_SEV takes the logger as an argument, which is how the fixed attributes get into
    // the records.
    BOOST_LOG_SEV(logger, LogLevel::INFO) << "first";
    BOOST_LOG_SEV(logger, LogLevel::CRITICAL) << "second";
    // Level 11 has no name, so its number is printed, padded to eight columns like a name.
    BOOST_LOG_SEV(logger, static_cast<LogLevel>(11)) << "third";
    // The core would otherwise keep the sink and write the records of later tests to this stream.
    boost::log::core::get()->remove_sink(sink);

    EXPECT_EQ(stream->str(),
              ">|> 20240229 07:03:09.004 -|- INFO     -|- ZVLogger -|- node17|P:4242|T:4243 -|- first\n"
              ">|> 20240229 07:03:09.004 -|- CRITICAL -|- ZVLogger -|- node17|P:4242|T:4243 -|- second\n"
              ">|> 20240229 07:03:09.004 -|- 11       -|- ZVLogger -|- node17|P:4242|T:4243 -|- third\n");
}

TEST(InitZVLogging, NetworkSinkDestinationIsKnownOnlyAfterSetUp)
{
    // No EndPoint: the settings fail either way, but for different reasons.
    const std::string settings = "[Sinks.Net]\nDestination=ZMQSinkBackend\n";
    UseFreshProcesses();
    // The child has not run the set-up, so Boost.Log does not know the destination name and
    // throws. The child copies the exception text to standard error, where EXPECT_EXIT looks for
    // the pattern.
    EXPECT_EXIT(
        {
            std::istringstream before(settings);
            try {
                boost::log::init_from_stream(before);
            } catch (const std::exception& e) {
                std::cerr << e.what();
                std::exit(0);
            }
            std::exit(1);
        },
        testing::ExitedWithCode(0), "destination is not supported: ZMQSinkBackend");

    // With the set-up done, the same settings get as far as the sink's own check for an endpoint,
    // which shows that the destination name is now known.
    ZVLogger::InitZVLogging();
    std::istringstream after(settings);
    try {
        boost::log::init_from_stream(after);
        FAIL() << "accepted settings without an endpoint";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No EndPoint parameter specfied in ZMQSink settings");
    }
}

TEST(InitZVLogging, DefaultSettingsTextsConfigureAWorkingFileSink)
{
    ZVLogger::InitZVLogging();
    Zelvor::Test::TempDir dir;
    const std::string file = dir.File("default.log");
    // The file name line continues the section that the first text leaves open, and the rotation
    // settings follow in that same section. A text that opened another section in between would
    // separate them from the sink.
    std::istringstream settings(defaultTextFileSettings + "FileName=\"" + file + "\"\n" +
                                defaultRotationSettings);
    boost::log::init_from_stream(settings);
    ZV_LOG(NOTICE) << "through the defaults";
    // Flushing first gets the queued record written before the sinks are taken away and the file
    // is read.
    ZVLogger::Flush();
    boost::log::core::get()->remove_all_sinks();  // stops the sink's feeding thread

    const std::string text = Zelvor::Test::ReadFile(file);
    // regex_match covers the whole file, so it must hold this one line and nothing else. NOTICE is
    // followed by three blanks: two fill the eight columns and one belongs to the separator.
    EXPECT_TRUE(std::regex_match(
        text, std::regex(">\\|> \\d{8} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} -\\|- NOTICE   -\\|- "
                         "ZVLogger -\\|- [^|]*\\|P:\\d+\\|T:\\d+ -\\|- through the defaults\n")))
        << text;
    // The fixed lengths make a change in the size of either default text show up here.
    EXPECT_EQ(std::string(defaultLogFormat).size(), 104u);
    EXPECT_EQ(std::string(defaultRotationSettings).size(), 107u);
}
