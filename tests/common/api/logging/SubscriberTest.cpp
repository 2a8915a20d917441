/*
 * Checks that a logger's Subscribe call receives JSON records from a ZeroMQ publisher and logs
 * them again in this process. RawPublisher sends hand-made messages over an ipc socket in a
 * temporary directory, the logger under test re-logs them, and the fixture's capturing sink
 * collects the outcome. A test first has to repeat probes until one comes back, because a
 * publisher discards what it sends before the subscription has arrived. The last test replaces the
 * raw publisher with the real network sink and so covers the whole way.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/log/attributes/scoped_attribute.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/sinks/basic_sink_frontend.hpp>
#include <boost/log/utility/setup/settings.hpp>
#include <zmq.hpp>

#include "common/api/logging/LogAttributes.h"
#include "common/api/logging/ZMQSinkFactory.h"
#include "common/api/logging/ZVLogger.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::Logging;
using Zelvor::Test::CapturedRecord;
using Zelvor::Test::CapturingSink;

namespace {

// The parts are joined without escaping, so callers write JSON escapes themselves: "\\n" in C++
// source becomes the JSON escape for a line feed.
std::string Json(const std::string& severity, const std::string& channel, const std::string& message)
{
    return "{\"TimeStamp\":\"20240229 07:03:09.004\",\"Severity\":\"" + severity + "\",\"Channel\":\"" +
           channel +
           "\",\"HostName\":\"node17\",\"ZVProcessID\":\"4242\",\"ZVThreadID\":\"4243\",\"Message\":\"" +
           message + "\"}";
}

// The text a subscriber logs for a record made by Json: the sender's time, host and ids move into
// a prefix, while severity and channel are carried by the new record.
std::string Relogged(const std::string& message)
{
    return "[20240229 07:03:09.004 -|- node17|P:4242|T:4243] " + message;
}

// A plain ZeroMQ publisher standing in for another process.
class RawPublisher
{
public:
    explicit RawPublisher(const std::string& endpoint) : socket_(context_, zmq::socket_type::pub)
    {
        socket_.bind(endpoint);
    }

    void Send(const std::string& text) { socket_.send(zmq::buffer(text), zmq::send_flags::none); }

    // Publishes a probe until the subscriber has re-logged one: messages sent
    // before the subscription reaches the publisher are lost.
    bool WaitUntilHeard(const CapturingSink& capture)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Probes have a channel of their own, so that Relogs can leave them out, including
            // those that arrive after the wait has ended.
            Send(Json("INFO    ", "probe", "probe"));
            for (const auto& r : capture->Records()) {
                if (r.channel == "probe") return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // Declared before the socket so that it is destroyed after it; closing a context waits for its
    // open sockets.
    zmq::context_t context_;
    zmq::socket_t socket_;
};

// Gives each test its own directory, endpoint and capture. The order of the members matters:
// endpoint_ is built from dir_, which must therefore exist first.
class Subscriber : public testing::Test
{
protected:
    Zelvor::Test::TempDir dir_;
    std::string endpoint_ = "ipc://" + dir_.File("log");
    CapturingSink capture_;

    // The records after the probes, without the subscriber's own notes.
    std::vector<CapturedRecord> Relogs() const
    {
        std::vector<CapturedRecord> out;
        for (const auto& r : capture_->Records()) {
            // Notes about dropped messages come at times a test can't predict, so they are left
            // out of the exact comparisons.
            if (r.channel != "probe" && r.message.rfind("Dropped", 0) != 0) out.push_back(r);
        }
        return out;
    }

    void WaitForMessage(const std::string& message) const
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // the call still run.
        ASSERT_TRUE(capture_->WaitFor([&](const CapturedRecord& r) { return r.message == message; }));
    }
};

}  // namespace

TEST_F(Subscriber, RelogsRecordsWithSenderSeverityAndChannelOnThatRecordOnly)
{
    RawPublisher publisher(endpoint_);
    ZVLogger logger;
    logger.Subscribe(endpoint_);
    ASSERT_TRUE(publisher.WaitUntilHeard(capture_));

    publisher.Send(Json("WARN    ", "Remote", "first"));
    publisher.Send(Json("11      ", "Remote", "nameless"));
    publisher.Send(Json("warn    ", "Remote", "lower case"));
    publisher.Send(Json("CRIT", "Other", "alias"));
    // After parsing, the message holds real control characters. They are logged as visible
    // escapes, so the line feed becomes a backslash and an n, and the escape character becomes
    // \x1B. One received message thus can't spread over several log lines.
    publisher.Send(Json("ERROR   ", "Remote", "two\\nlines\\r\\u001b[31m\\ttab"));
    publisher.Send(Json("INFO    ", "bad\\nchannel", "last"));
    // Messages from one publisher arrive in the order sent, so once the last is there the earlier
    // ones have been handled too.
    WaitForMessage(Relogged("last"));
    // Logged through the subscribing logger itself, to show that the severity and channel of the
    // received records did not stick to it.
    BOOST_LOG_SEV(logger, LogLevel::NOTICE) << "local";

    // Padding blanks after a severity are ignored and aliases count, so "CRIT" gives CRITICAL.
    // Text that is not an upper-case name or alias, such as "11" or "warn", gives TRACE.
    const std::vector<std::tuple<LogLevel, std::string, std::string>> expected = {
        {LogLevel::WARN, "Remote", Relogged("first")},
        {LogLevel::TRACE, "Remote", Relogged("nameless")},
        {LogLevel::TRACE, "Remote", Relogged("lower case")},
        {LogLevel::CRITICAL, "Other", Relogged("alias")},
        {LogLevel::ERROR, "Remote", Relogged("two\\nlines\\r\\x1B[31m\\ttab")},
        {LogLevel::INFO, "bad\\nchannel", Relogged("last")},
        {LogLevel::NOTICE, "ZVLogger", "local"},
    };
    const auto records = Relogs();
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].level, std::get<0>(expected[i])) << i;
        EXPECT_EQ(records[i].channel, std::get<1>(expected[i])) << i;
        EXPECT_EQ(records[i].message, std::get<2>(expected[i])) << i;
    }
    EXPECT_EQ(logger.channel(), "ZVLogger");
    // Still 16 names and 4 aliases: looking up unknown severities must not add entries to the
    // shared map.
    EXPECT_EQ(ZVLogger::toLogLevel.size(), 20u);
    EXPECT_EQ(logger.DroppedMessages(), 0u);
}

TEST_F(Subscriber, DropsMessagesThatAreNotRecordsAndCarriesOn)
{
    RawPublisher publisher(endpoint_);
    ZVLogger logger;
    logger.Subscribe(endpoint_);
    ASSERT_TRUE(publisher.WaitUntilHeard(capture_));

    // Valid JSON, but without the time stamp, host name and ids that a record needs.
    const std::string missingKey = "{\"Severity\":\"INFO\",\"Channel\":\"c\",\"Message\":\"m\"}";
    // The brackets balance, but nesting this deep can exhaust the stack of a recursive parser.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // Brackets inside a string are not nesting, so this message must get through.
    const std::string deepInString = Json("INFO    ", "c", std::string(100, '[') + "deep in a string");
    // Longer than the receive buffer: cut, and so no longer valid JSON.
    const std::string huge = Json("INFO    ", "c", std::string(1100000, 'x'));
    // The six entries match the drop count checked below and the "(6 so far)" in the note.
    const std::vector<std::string> malformed = {"not json", "", missingKey, deep, huge, "{\"a\":"};
    for (const auto& text : malformed) publisher.Send(text);
    publisher.Send(deepInString);
    publisher.Send(Json("INFO    ", "c", "after"));
    WaitForMessage(Relogged("after"));

    const auto records = Relogs();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, Relogged(std::string(100, '[') + "deep in a string"));
    EXPECT_EQ(logger.DroppedMessages(), malformed.size());
    // Waits for the note instead of reading it at once, because nothing here fixes when it is
    // logged.
    EXPECT_TRUE(capture_->WaitFor([&](const CapturedRecord& r) {
        return r.level == LogLevel::DEBUG && r.message.find("(6 so far)") != std::string::npos;
    }));
}

TEST_F(Subscriber, OnlyOneSubscriptionPerLogger)
{
    RawPublisher publisher(endpoint_);
    ZVLogger logger;
    logger.Subscribe(endpoint_);
    try {
        // The refusal must leave the running subscription untouched, which the wait at the end
        // confirms.
        logger.Subscribe(endpoint_);
        FAIL() << "second subscription accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ZVLogger only supports 1 subscribe");
    }
    // The first subscription still works.
    EXPECT_TRUE(publisher.WaitUntilHeard(capture_));
}

TEST_F(Subscriber, OverlappingSubscribeCallsLetExactlyOneThrough)
{
    RawPublisher publisher(endpoint_);
    // Repeating the race makes a real overlap more likely. Each round has its own logger, which is
    // destroyed before the next one subscribes to the same endpoint.
    for (int round = 0; round < 20; ++round) {
        ZVLogger logger;
        std::atomic<int> succeeded{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i) {
            callers.emplace_back([&] {
                try {
                    logger.Subscribe(endpoint_);
                    ++succeeded;
                } catch (const std::runtime_error& e) {
                    // std::system_error is also a runtime_error, so a connection failure would
                    // land here as well. Comparing the text keeps it out of the count, and the
                    // check for three refusals then fails.
                    if (std::string(e.what()) == "ZVLogger only supports 1 subscribe") ++refused;
                }
            });
        }
        // The threads use the logger and both counters by reference, so they must have ended
        // before the counters are read and the logger goes away.
        for (auto& t : callers) t.join();
        EXPECT_EQ(succeeded, 1);
        EXPECT_EQ(refused, 3);
    }
}

TEST_F(Subscriber, ConnectFailureReachesTheCallerAndAllowsAnotherTry)
{
    ZVLogger logger;
    // An unknown transport and two known ones without an address. None of these failures may use
    // up the logger's single subscription, or the call with the good endpoint would be refused.
    for (const std::string bad : {"nonsense://nowhere", "tcp://", "ipc://"}) {
        EXPECT_THROW(logger.Subscribe(bad), std::system_error) << bad;
    }
    RawPublisher publisher(endpoint_);
    logger.Subscribe(endpoint_);
    EXPECT_TRUE(publisher.WaitUntilHeard(capture_));
}

TEST_F(Subscriber, RecordTravelsFromPublisherToSubscriber)
{
    ZVLogger::InitZVLogging();
    boost::log::settings settings;
    settings["EndPoint"] = endpoint_;
    // The factory returns the general sink type; the cast gives access to set_filter.
    const auto sink = boost::dynamic_pointer_cast<boost::log::sinks::basic_sink_frontend>(
        ZMQSinkFactory().create_sink(settings));
    ASSERT_TRUE(sink);
    // Publish only what this test logs, not what the subscriber re-logs.
    sink->set_filter(
        [](const boost::log::attribute_value_set& values) { return values.count("Origin") > 0; });
    boost::log::core::get()->add_sink(sink);

    ZVLogger relay;
    relay.Subscribe(endpoint_);
    // The capturing sink sees the original records as well as the re-logged ones. Searching for "]
    // " before the text finds just the latter, because their prefix ends with a bracket. The inner
    // lambda copies the text, since it is used after this call has returned.
    const auto heard = [&](const std::string& text) {
        return [text](const CapturedRecord& r) { return r.message.find(text) != std::string::npos; };
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool connected = false;
    while (!connected && std::chrono::steady_clock::now() < deadline) {
        {
            // The tag applies to this thread until the scope ends. What the relay logs on its own
            // thread lacks it and is stopped by the filter; otherwise a record would be published
            // and re-logged without end.
            BOOST_LOG_SCOPED_THREAD_TAG("Origin", std::string("local"));
            ZV_LOG(DEBUG) << "probe";
        }
        // The network sink sends from a queue, so the flush gets the probe out before the wait.
        ZVLogger::Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& r : capture_->Records())
            connected = connected || r.message.find("] probe") != std::string::npos;
    }
    ASSERT_TRUE(connected);
    {
        BOOST_LOG_SCOPED_THREAD_TAG("Origin", std::string("local"));
        // A file name in a legacy 8-bit encoding is not UTF-8.
        ZV_LOG(INFO) << "opened caf\xe9.bam";
        // The quotes must survive being written as JSON and read back, while the line feed comes
        // out as a backslash and an n.
        ZV_LOG(WARN) << "round \"trip\"\nsecond line";
    }
    ZVLogger::Flush();
    ASSERT_TRUE(capture_->WaitFor(heard("] round")));
    EXPECT_TRUE(capture_->WaitFor(heard("] opened caf\\xE9.bam")));
    // The core would otherwise go on publishing records of later tests to this endpoint.
    boost::log::core::get()->remove_sink(sink);

    char host[1024] = {};
    ::gethostname(host, sizeof host - 1);
    // Both ids are those of the sending side, where thread id and process id are equal on the
    // first thread. The four backslashes before the n match a single one in the message.
    const std::regex expected("\\[\\d{8} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} -\\|- " + ShortHostName(host) +
                              "\\|P:" + std::to_string(::getpid()) + "\\|T:" + std::to_string(::getpid()) +
                              "\\] round \"trip\"\\\\nsecond line");
    bool found = false;
    for (const auto& r : capture_->Records()) {
        if (r.message.find("] round") == std::string::npos) continue;
        found = true;
        EXPECT_EQ(r.level, LogLevel::WARN);
        EXPECT_EQ(r.channel, "ZVLogger");
        EXPECT_TRUE(std::regex_match(r.message, expected)) << r.message;
        EXPECT_NE(r.threadId, std::to_string(::getpid()));  // re-logged on the subscriber's thread
    }
    EXPECT_TRUE(found);
}
