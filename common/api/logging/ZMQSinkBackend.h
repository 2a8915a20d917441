#pragma once

#include <string>

#include <boost/log/core/record_view.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <zmq.hpp>

namespace Zelvor::Logging {

// Publishes every record as one compact JSON object on a ZeroMQ PUB socket
// bound to the endpoint. Records that no subscriber takes are dropped by
// ZeroMQ; the PUB socket never blocks the feeding thread.
class ZMQSinkBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
{
public:
    // Binds the socket; throws std::system_error when binding fails.
    explicit ZMQSinkBackend(const std::string& endpoint);
    ZMQSinkBackend(const ZMQSinkBackend&) = delete;
    ZMQSinkBackend& operator=(const ZMQSinkBackend&) = delete;
    ~ZMQSinkBackend();

    void consume(const boost::log::record_view& rec);

    // The JSON text of a record: the seven keys TimeStamp, Severity, Channel,
    // HostName, ZVProcessID, ZVThreadID and Message, all strings, in that order.
    static std::string LogRecordToZMQMessage(const boost::log::record_view& rec);

    const std::string& EndPoint() const { return endpoint_; }

private:
    std::string endpoint_;
    zmq::context_t context_;
    zmq::socket_t socket_;
};

// The name of the thread attribute that marks the records this backend logs
// about its own failures; its sink refuses records whose value is its endpoint.
inline constexpr char kPublishFailureAttribute[] = "ZVPublishFailure";

}  // namespace Zelvor::Logging
