// The receiving side of the network log: ZVLogger::Subscribe and its thread.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/algorithm/string/trim.hpp>
#include <boost/log/core/core.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <zmq.hpp>

#include "common/api/logging/ZVLogger.h"

namespace Zelvor::Logging {

namespace {

constexpr std::size_t kMaxMessageSize = 1048576;
constexpr int kReceiveTimeoutMs = 10;
// Our publisher writes one flat object. Anything nested deeper is not ours,
// and a recursive parser must not be handed a peer's unbounded nesting.
constexpr int kMaxNesting = 4;

bool NestingWithinLimit(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxNesting) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

// Peer text ends up inside our own log lines: a line break or a terminal
// control sequence from a peer must not forge or garble lines.
std::string EscapeControlCharacters(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

}  // namespace

void ZVLogger::Subscribe(const std::string& endpoint)
{
    std::unique_lock<std::mutex> lock(subscriberMutex_);
    // A thread that exists but is not ready yet belongs to an overlapping call.
    if (ready_ || subscriberThread_.joinable())
        throw std::runtime_error("ZVLogger only supports 1 subscribe");
    subscribeError_ = nullptr;
    subscriberThread_ = std::thread([this, endpoint] { SubscribeThread(endpoint); });
    subscriberCondition_.wait(lock, [this] { return ready_ || subscribeError_ != nullptr; });
    if (subscribeError_) {
        // The thread has given up and touches nothing of ours any more.
        subscriberThread_.join();
        std::rethrow_exception(std::exchange(subscribeError_, nullptr));
    }
}

void ZVLogger::SubscribeThread(std::string endpoint)
{
    // Whatever goes wrong before the thread is ready is handed to Subscribe,
    // which waits for it; nothing may escape the thread.
    const auto fail = [this](std::exception_ptr error) {
        {
            std::lock_guard<std::mutex> lock(subscriberMutex_);
            subscribeError_ = error;
        }
        subscriberCondition_.notify_one();
    };
    std::unique_ptr<zmq::context_t> context;
    std::unique_ptr<zmq::socket_t> socket;
    std::vector<char> buffer;  // reused for every message
    try {
        buffer.assign(kMaxMessageSize + 1, '\0');
        context = std::make_unique<zmq::context_t>();
        socket = std::make_unique<zmq::socket_t>(*context, zmq::socket_type::sub);
        socket->connect(endpoint);
        socket->set(zmq::sockopt::subscribe, "");
        socket->set(zmq::sockopt::rcvtimeo, kReceiveTimeoutMs);
    } catch (const zmq::error_t& e) {
        fail(std::make_exception_ptr(std::system_error(e.num(), std::system_category(),
                                                       "Cannot subscribe to log publisher " + endpoint)));
        return;
    } catch (...) {
        fail(std::current_exception());
        return;
    }

    running_ = true;
    {
        std::lock_guard<std::mutex> lock(subscriberMutex_);
        ready_ = true;
    }
    subscriberCondition_.notify_one();

    while (running_) {
        const int received = zmq_recv(socket->handle(), buffer.data(), kMaxMessageSize, 0);
        if (received < 0) continue;  // time-out or interruption: look at running_ again
        // zmq_recv reports the full size of a message it had to cut.
        const std::size_t length = std::min(static_cast<std::size_t>(received), kMaxMessageSize);
        buffer[length] = '\0';
        const std::string text(buffer.data(), std::strlen(buffer.data()));
        bool relogged = false;
        try {
            relogged = RelogMessage(text);
        } catch (const std::exception&) {
            // A sink that refuses the record (a full queue, say) loses this one
            // record; the subscriber itself carries on.
        }
        if (!relogged) {
            const auto dropped = ++droppedMessages_;
            try {
                BOOST_LOG_SEV(*this, LogLevel::DEBUG)
                    << "Dropped a log message that is not a log record (" << dropped << " so far)";
            } catch (const std::exception&) {
            }
        }
    }
    socket->close();
    context->close();
}

bool ZVLogger::RelogMessage(const std::string& text)
{
    if (!NestingWithinLimit(text)) return false;
    boost::property_tree::ptree tree;
    std::string timeStamp, severity, channel, hostName, processId, threadId, message;
    try {
        std::istringstream in(text);
        boost::property_tree::read_json(in, tree);
        timeStamp = tree.get<std::string>("TimeStamp");
        severity = tree.get<std::string>("Severity");
        channel = tree.get<std::string>("Channel");
        hostName = tree.get<std::string>("HostName");
        processId = tree.get<std::string>("ZVProcessID");
        threadId = tree.get<std::string>("ZVThreadID");
        message = tree.get<std::string>("Message");
    } catch (const boost::property_tree::ptree_error&) {
        return false;
    }

    LogLevel level = LogLevel::TRACE;
    const auto known = toLogLevel.find(boost::algorithm::trim_copy(severity));
    if (known != toLogLevel.end()) level = known->second;

    boost::log::record rec = OpenRecordOnChannel(level, EscapeControlCharacters(channel));
    if (rec) {
        boost::log::record_ostream out(rec);
        out << "[" << EscapeControlCharacters(timeStamp) << " -|- " << EscapeControlCharacters(hostName)
            << "|P:" << EscapeControlCharacters(processId) << "|T:" << EscapeControlCharacters(threadId)
            << "] " << EscapeControlCharacters(message);
        out.flush();
        push_record(boost::move(rec));
    }
    return true;
}

}  // namespace Zelvor::Logging
