/*
 * Turns a settings section into an asynchronous sink that feeds a ZMQSinkBackend through a bounded
 * queue. The overflow policy is a template argument of that queue, so create_sink() maps each
 * policy name to its own MakeSink() instantiation and returns them all as the common sink type.
 */
#include "common/api/logging/ZMQSinkFactory.h"

#include <stdexcept>
#include <string>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/sinks/async_frontend.hpp>
#include <boost/log/sinks/block_on_overflow.hpp>
#include <boost/log/sinks/bounded_fifo_queue.hpp>
#include <boost/log/sinks/drop_on_overflow.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include "common/api/logging/ErrorOnOverflow.h"
#include "common/api/logging/ZMQSinkBackend.h"

namespace Zelvor::Logging {

namespace {

constexpr std::size_t kQueueCapacity = 1000;

template <typename Policy>
boost::shared_ptr<boost::log::sinks::sink> MakeSink(const boost::shared_ptr<ZMQSinkBackend>& backend)
{
    using Sink =
        boost::log::sinks::asynchronous_sink<ZMQSinkBackend,
                                             boost::log::sinks::bounded_fifo_queue<kQueueCapacity, Policy>>;
    auto sink = boost::make_shared<Sink>(backend);
    // Untagged records pass. A tagged one is refused only where the endpoints match, so a second
    // network sink with another endpoint can still publish the failure report.
    sink->set_filter([endpoint = backend->EndPoint()](const boost::log::attribute_value_set& values) {
        const auto failure = boost::log::extract<std::string>(kPublishFailureAttribute, values);
        return !failure || failure.get() != endpoint;
    });
    return sink;
}

}  // namespace

boost::shared_ptr<boost::log::sinks::sink> ZMQSinkFactory::create_sink(const settings_section& settings)
{
    const boost::optional<std::string> endpoint = settings["EndPoint"];
    if (!endpoint) throw std::runtime_error("No EndPoint parameter specfied in ZMQSink settings");
    std::string policy = "Error";
    if (const boost::optional<std::string> value = settings["Error"]) policy = *value;

    // This binds the socket, so an endpoint that cannot be bound throws before the policy name is
    // looked at.
    const auto backend = boost::make_shared<ZMQSinkBackend>(*endpoint);
    // The names are compared exactly: "block" in lower case ends in the exception below.
    if (policy == "Drop") return MakeSink<boost::log::sinks::drop_on_overflow>(backend);
    if (policy == "Block") return MakeSink<boost::log::sinks::block_on_overflow>(backend);
    if (policy == "Error") return MakeSink<error_on_overflow>(backend);
    throw std::invalid_argument(
        "ZMQSinkBackend overflow policy not recognized, allowable types: Drop, Block, Error");
}

}  // namespace Zelvor::Logging
