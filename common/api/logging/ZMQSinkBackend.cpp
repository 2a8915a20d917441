#include "common/api/logging/ZMQSinkBackend.h"

#include <cerrno>
#include <cstddef>
#include <sstream>
#include <string>
#include <system_error>

#include <boost/algorithm/string/trim.hpp>
#include <boost/log/attributes/scoped_attribute.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "common/api/logging/ZVLogger.h"

namespace Zelvor::Logging {

namespace {

// The length of the well-formed UTF-8 sequence that starts text[at], or 0.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The first continuation byte is narrowed for some leads so that overlong
    // forms, surrogates and code points past U+10FFFF are refused.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

// Subscribers parse the record as JSON, which must be UTF-8: one stray byte
// (a file name in an 8-bit encoding, say) would lose the whole record. Such
// bytes are written as \xNN text, which keeps their value readable.
std::string ValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length > 0) {
            out.append(text, at, length);
            at += length;
        } else {
            static constexpr char digits[] = "0123456789ABCDEF";
            const auto value = static_cast<unsigned char>(text[at]);
            out += "\\x";
            out += digits[value >> 4];
            out += digits[value & 0xF];
            ++at;
        }
    }
    return out;
}

}  // namespace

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
        return value ? ValidUtf8(value.get()) : std::string();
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
