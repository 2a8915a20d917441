/*
 * Checks the sending half of network logging: how a record becomes JSON, how settings choose a
 * sink and its overflow policy, and what a subscriber receives. Conversion is tested directly on
 * captured record views, without a socket. The factory tests create real sinks on ipc endpoints in
 * a temporary directory and hand one captured record to them again and again to fill the queue.
 * The last test goes the whole way from settings text through the logging core to a plain ZeroMQ
 * subscriber, which must be connected before its messages count.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <boost/log/attributes/constant.hpp>
#include <boost/log/attributes/scoped_attribute.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/sinks/async_frontend.hpp>
#include <boost/log/sinks/block_on_overflow.hpp>
#include <boost/log/sinks/bounded_fifo_queue.hpp>
#include <boost/log/sinks/drop_on_overflow.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/utility/setup/from_stream.hpp>
#include <zmq.hpp>

#include "common/api/logging/ErrorOnOverflow.h"
#include "common/api/logging/LogAttributes.h"
#include "common/api/logging/ZMQSinkBackend.h"
#include "common/api/logging/ZMQSinkFactory.h"
#include "common/api/logging/ZVLogger.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::Logging;
using Zelvor::Test::CapturingSink;
namespace sinks = boost::log::sinks;

namespace {

// Has to name the same type the factory creates, including the limit of 1000 records, or the
// dynamic casts below give null.
template <typename Policy>
using NetworkSink = sinks::asynchronous_sink<ZMQSinkBackend, sinks::bounded_fifo_queue<1000, Policy>>;

// A logger whose records carry fixed attribute values, so their text is known.
void FixAttributes(ZVLogger& logger)
{
    using boost::log::attributes::constant;
    logger.add_attribute("TimeStamp", constant<std::string>("20240229 07:03:09.004"));
    logger.add_attribute("ZVProcessID", constant<std::string>("4242"));
    logger.add_attribute("ZVThreadID", constant<std::string>("4243"));
    logger.add_attribute("HostName", constant<std::string>("node17"));
}

std::string IpcEndpoint(const Zelvor::Test::TempDir& dir, const std::string& name)
{
    return "ipc://" + dir.File(name);
}

// A plain ZeroMQ subscriber standing in for another process.
class RawSubscriber
{
public:
    explicit RawSubscriber(const std::string& endpoint) : socket_(context_, zmq::socket_type::sub)
    {
        // A subscriber socket receives nothing until it has a filter; the empty prefix matches all
        // messages.
        socket_.set(zmq::sockopt::subscribe, "");
        // In milliseconds. Without a limit, Receive would block for good when nothing arrives.
        socket_.set(zmq::sockopt::rcvtimeo, 20);
        socket_.connect(endpoint);
    }

    // The next message, or nothing after a short wait.
    std::optional<std::string> Receive()
    {
        zmq::message_t message;
        // An empty result means that the time ran out; other errors are thrown by the ZeroMQ
        // binding.
        if (!socket_.recv(message)) return std::nullopt;
        return message.to_string();
    }

    // Keeps logging a probe until one arrives: a new subscription takes a
    // moment to reach the publisher, and what is sent before is lost.
    bool WaitUntilConnected(const std::function<void()>& sendProbe)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            sendProbe();
            // The wait inside Receive also paces the loop. Further probes may already be under way
            // when this returns, so callers have to skip them.
            if (Receive()) return true;
        }
        return false;
    }

private:
    // Declared first so that it is destroyed after the socket, which has to be closed before the
    // context can end.
    zmq::context_t context_;
    zmq::socket_t socket_;
};

}  // namespace

TEST(ZMQSinkBackend, RecordBecomesOneCompactJsonObject)
{
    CapturingSink capture;
    ZVLogger logger;
    FixAttributes(logger);
    // The severity of a record is read from the logging thread until the record
    // is handed to another thread, so each record is converted right away.
    const auto logAndConvert = [&](LogLevel level, const std::string& message) {
        BOOST_LOG_SEV(logger, level) << message;
        // The capturing sink works synchronously, so the last view is the record logged on the
        // line before.
        return ZMQSinkBackend::LogRecordToZMQMessage(capture->Views().back());
    };

    const std::string head = "{\"TimeStamp\":\"20240229 07:03:09.004\",\"Severity\":";
    const std::string tail =
        ",\"Channel\":\"ZVLogger\",\"HostName\":\"node17\",\"ZVProcessID\":\"4242\","
        "\"ZVThreadID\":\"4243\",\"Message\":";
    // The writer ends the text with a line feed, which is trimmed before sending.
    EXPECT_EQ(logAndConvert(LogLevel::INFO, "plain"), head + "\"INFO    \"" + tail + "\"plain\"}\n");
    EXPECT_EQ(logAndConvert(LogLevel::CRITICAL, "say \"hi\" a/b\tc\\d\ne\x01 \xc3\xa9"),
              head + "\"CRITICAL\"" + tail + "\"say \\\"hi\\\" a\\/b\\tc\\\\d\\ne\\u0001 \xc3\xa9\"}\n");
    // An empty message still gets its key, with an empty string as value.
    EXPECT_EQ(logAndConvert(static_cast<LogLevel>(11), ""), head + "\"11      \"" + tail + "\"\"}\n");

    // Bytes that are not UTF-8 would make the whole record unreadable to a
    // subscriber; they are written as \xNN text, valid sequences as they are.
    const std::pair<std::string, std::string> texts[] = {
        {"caf\xe9", "caf\\\\xE9"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"cut \xe2\x82", "cut \\\\xE2\\\\x82"},
        {"\xc0\xaf overlong", "\\\\xC0\\\\xAF overlong"},
        {"\xed\xa0\x80 surrogate", "\\\\xED\\\\xA0\\\\x80 surrogate"},
        {"\xf4\x90\x80\x80 past U+10FFFF", "\\\\xF4\\\\x90\\\\x80\\\\x80 past U+10FFFF"},
        {"lone \x80\xbf", "lone \\\\x80\\\\xBF"},
    };
    // Bad bytes are replaced one by one, so the cut sequence E2 82 gives two escapes. The
    // backslash of each escape is doubled by the JSON writer, which is why the expected texts hold
    // two. Overlong forms, surrogates and values above U+10FFFF count as bad although their bytes
    // look like UTF-8 sequences.
    for (const auto& [text, written] : texts)
        EXPECT_EQ(logAndConvert(LogLevel::INFO, text), head + "\"INFO    \"" + tail + "\"" + written + "\"}\n");
}

TEST(ZMQSinkBackend, MissingAttributesBecomeEmptyStrings)
{
    CapturingSink capture;
    // Without the global attributes that the logging set-up may have added.
    const auto core = boost::log::core::get();
    // The set belongs to the whole process, so it is saved here to be put back afterwards.
    const auto globals = core->get_global_attributes();
    core->set_global_attributes(boost::log::attribute_set());
    boost::log::sources::logger plain;  // no severity, no channel, no ids
    BOOST_LOG(plain) << "bare";
    // Put back before the assertions, because a failed ASSERT leaves the test at once and later
    // tests would run without the attributes.
    core->set_global_attributes(globals);
    const auto views = capture->Views();
    ASSERT_EQ(views.size(), 1u);
    // All seven keys stay in place with empty values, so a reader that requires them still accepts
    // the record.
    EXPECT_EQ(ZMQSinkBackend::LogRecordToZMQMessage(views[0]),
              "{\"TimeStamp\":\"\",\"Severity\":\"\",\"Channel\":\"\",\"HostName\":\"\",\"ZVProcessID\":\"\","
              "\"ZVThreadID\":\"\",\"Message\":\"bare\"}\n");
}

TEST(ZMQSinkFactory, SettingsChooseTheOverflowPolicyAndRejectMistakes)
{
    Zelvor::Test::TempDir dir;
    ZMQSinkFactory factory;
    int socketNumber = 0;
    const auto settingsFor = [&](const char* policy) {
        boost::log::settings s;
        // A new socket name for each call keeps one sink's endpoint from getting in the way of the
        // next.
        s["EndPoint"] = IpcEndpoint(dir, "policy" + std::to_string(socketNumber++));
        // A null policy leaves the setting out altogether, which selects the Error policy. An
        // empty text is a value of its own and is refused below.
        if (policy != nullptr) s["Error"] = std::string(policy);
        return s;
    };
    const auto sinkFor = [&](const char* policy) { return factory.create_sink(settingsFor(policy)); };

    // The cast succeeds only for the matching queue policy, so a non-null pointer proves which one
    // was chosen.
    EXPECT_TRUE(boost::dynamic_pointer_cast<NetworkSink<error_on_overflow>>(sinkFor(nullptr)));
    EXPECT_TRUE(boost::dynamic_pointer_cast<NetworkSink<error_on_overflow>>(sinkFor("Error")));
    EXPECT_TRUE(boost::dynamic_pointer_cast<NetworkSink<sinks::drop_on_overflow>>(sinkFor("Drop")));
    EXPECT_TRUE(boost::dynamic_pointer_cast<NetworkSink<sinks::block_on_overflow>>(sinkFor("Block")));

    // Policy names must match exactly: lower case, empty text and a trailing blank are all
    // refused.
    for (const char* unknown : {"drop", "", "Error "}) {
        try {
            sinkFor(unknown);
            ADD_FAILURE() << "accepted policy '" << unknown << "'";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(
                e.what(),
                "ZMQSinkBackend overflow policy not recognized, allowable types: Drop, Block, Error");
        }
    }
    // The socket of a refused sink is released: its endpoint can be bound again.
    boost::log::settings reuse;
    reuse["EndPoint"] = IpcEndpoint(dir, "reused");
    reuse["Error"] = std::string("bogus");
    EXPECT_THROW(factory.create_sink(reuse), std::invalid_argument);
    // Same endpoint as in the refused attempt, so creating this sink fails if the earlier socket
    // is still bound.
    reuse["Error"] = std::string("Drop");
    EXPECT_NO_THROW(factory.create_sink(reuse));

    // A missing endpoint gives a runtime_error, whereas an unknown policy gives an
    // invalid_argument, which does not derive from it.
    EXPECT_THROW(factory.create_sink(boost::log::settings()), std::runtime_error);
    boost::log::settings badEndpoint;
    badEndpoint["EndPoint"] = std::string("nonsense://nowhere");
    EXPECT_THROW(factory.create_sink(badEndpoint), std::system_error);
}

TEST(ZMQSinkFactory, FullQueueThrowsWithErrorPolicyAndDropsWithDropPolicy)
{
    Zelvor::Test::TempDir dir;
    CapturingSink capture;
    ZVLogger logger;
    BOOST_LOG_SEV(logger, LogLevel::INFO) << "record";
    // One captured record is enough: it is passed straight to the sink's consume method, past the
    // core and its filters.
    const auto record = capture->Views().at(0);

    ZMQSinkFactory factory;
    for (const std::string policy : {"Error", "Drop"}) {
        boost::log::settings s;
        s["EndPoint"] = IpcEndpoint(dir, policy);
        s["Error"] = policy;
        const auto sink = factory.create_sink(s);
        int accepted = 0;
        std::string failure;
        {
            // Holding the backend stalls the feeding thread, so records pile up.
            const auto stalled =
                policy == "Error"
                    ? boost::static_pointer_cast<NetworkSink<error_on_overflow>>(sink)->locked_backend()
                    : boost::static_pointer_cast<NetworkSink<sinks::drop_on_overflow>>(sink)
                          ->locked_backend();
            try {
                // Counts the calls that returned normally. With 1100 attempts the limit of 1000 is
                // passed even if the feeding thread has taken a record out.
                for (; accepted < 1100; ++accepted) sink->consume(record);
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
        }
        if (policy == "Error") {
            // 1000 wait in the queue; the feeding thread may hold one more.
            EXPECT_GE(accepted, 1000);
            EXPECT_LE(accepted, 1001);
            EXPECT_EQ(failure, "Log record queue overflow for asynchronous log sink!");
        } else {
            // Dropping is silent: consume returns normally for discarded records too, so the count
            // reaches the full 1100.
            EXPECT_EQ(accepted, 1100);
            EXPECT_EQ(failure, "");
        }
        // Must come after the block above has released the backend. The flush waits for the
        // feeding thread, which can't go on while the backend is held.
        sink->flush();
    }
}

TEST(ZMQSinkFactory, PublishesRecordsFromSettingsAndNotItsOwnFailureReports)
{
    // Needed before the settings are read, because the set-up makes the destination name known to
    // Boost.Log.
    ZVLogger::InitZVLogging();
    Zelvor::Test::TempDir dir;
    const std::string endpoint = IpcEndpoint(dir, "log");
    std::istringstream settings("[Sinks.Net]\nDestination=ZMQSinkBackend\nEndPoint=\"" + endpoint + "\"\n");
    boost::log::init_from_stream(settings);

    RawSubscriber subscriber(endpoint);
    ASSERT_TRUE(subscriber.WaitUntilConnected([] {
        ZV_LOG(DEBUG) << "probe";
        // The sink sends from its own thread, so the flush pushes the probe out before the
        // subscriber starts to wait.
        ZVLogger::Flush();
    }));
    {
        // Records logged in this scope carry the attribute that marks a report about a publishing
        // failure. The sink must leave them out, or a failing endpoint would be given ever more
        // reports about itself.
        BOOST_LOG_SCOPED_THREAD_TAG(kPublishFailureAttribute, endpoint);
        ZV_LOG(ERROR) << "failure report";
    }
    // Logged after the report, so a report that was published would reach the subscriber before
    // this record.
    ZV_LOG(INFO) << "payload";
    ZVLogger::Flush();

    std::optional<std::string> message;
    do {
        // Leftover probes come first and are skipped. The messages passed on the way, the payload
        // included, are checked for the report, and an empty result ends the test before it is
        // dereferenced.
        message = subscriber.Receive();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->find("failure report"), std::string::npos);
    } while (message->find("probe") != std::string::npos);

    char host[1024] = {};
    ::gethostname(host, sizeof host - 1);
    // The record was logged on the first thread of the process, so its thread id equals the
    // process id.
    const std::string ids = "\"HostName\":\"" + ShortHostName(host) + "\",\"ZVProcessID\":\"" +
                            std::to_string(::getpid()) + "\",\"ZVThreadID\":\"" + std::to_string(::getpid()) +
                            "\"";
    const std::regex expected(
        "\\{\"TimeStamp\":\"\\d{8} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\",\"Severity\":\"INFO    \","
        "\"Channel\":\"ZVLogger\"," +
        ids + ",\"Message\":\"payload\"\\}");
    // The whole message must match and ends at the brace: the line feed that LogRecordToZMQMessage
    // leaves at the end is not sent.
    EXPECT_TRUE(std::regex_match(*message, expected)) << *message;

    // The settings added a sink to the core without giving the test a pointer to it, so it is
    // removed together with all the others.
    boost::log::core::get()->remove_all_sinks();
}
