#pragma once

#include <boost/log/sinks/sink.hpp>
#include <boost/log/utility/setup/from_settings.hpp>
#include <boost/shared_ptr.hpp>

namespace Zelvor::Logging {

// Builds the network log sink from a settings section whose Destination is
// "ZMQSinkBackend": key EndPoint (required), key Error choosing what a full
// queue of 1000 records does ("Drop", "Block" or, by default, "Error").
class ZMQSinkFactory : public boost::log::sink_factory<char>
{
public:
    boost::shared_ptr<boost::log::sinks::sink> create_sink(const settings_section& settings) override;
};

}  // namespace Zelvor::Logging
