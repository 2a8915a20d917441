#include "common/api/logging/ZMQSinkBackend.h"

#include <cerrno>
#include <sstream>
#include <system_error>

#include <boost/algorithm/string/trim.hpp>
#include <boost/log/attributes/scoped_attribute.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "common/api/logging/ZVLogger.h"

namespace Zelvor::Logging {

ZMQSinkBackend::ZMQSinkBackend(const std::string& endpoint)
    : endpoint_(endpoint), context_(), socket_(context_, zmq::socket_type::pub)
{
    try {
        socket_.bind(endpoint_);
    } catch (const zmq::error_t& e) {
        ZV_LOG(ERROR) << "Error binding publisher socket: " << zmq_strerror(e.num());
        throw std::system_error(e.num(), std::system_category());
    }
}

ZMQSinkBackend::~ZMQSinkBackend()
{
    socket_.close();
    context_.close();
}

std::string ZMQSinkBackend::LogRecordToZMQMessage(const boost::log::record_view& rec)
{
    namespace logging = boost::log;
    const auto text = [&rec](const char* name) {
        const auto value = logging::extract<std::string>(name, rec);
        return value ? value.get() : std::string();
    };
    std::string severity;
    if (const auto level = logging::extract<LogLevel>("Severity", rec)) {
        std::ostringstream out;
        out << level.get();
        severity = out.str();
    }

    boost::property_tree::ptree tree;
    tree.put("TimeStamp", text("TimeStamp"));
    tree.put("Severity", severity);
    tree.put("Channel", text("Channel"));
    tree.put("HostName", text("HostName"));
    tree.put("ZVProcessID", text("ZVProcessID"));
    tree.put("ZVThreadID", text("ZVThreadID"));
    tree.put("Message", text("Message"));
    std::ostringstream json;
    boost::property_tree::write_json(json, tree, false);
    return json.str();
}

void ZMQSinkBackend::consume(const boost::log::record_view& rec)
{
    const std::string message = boost::algorithm::trim_copy(LogRecordToZMQMessage(rec));
    const int sent = zmq_send(socket_.handle(), message.data(), message.size(), 0);
    if (sent < 0 || static_cast<std::size_t>(sent) != message.size()) {
        // Marked so that this sink refuses it: a failing socket must not be
        // fed its own failure reports.
        BOOST_LOG_SCOPED_THREAD_TAG(kPublishFailureAttribute, endpoint_);
        ZV_LOG(ERROR) << "Publishing log message using zmq_send(), attempted to send " << message.size()
                      << " bytes, but sent " << sent << " bytes";
    }
}

}  // namespace Zelvor::Logging
