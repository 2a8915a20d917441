#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <boost/log/detail/light_rw_mutex.hpp>
#include <boost/log/keywords/channel.hpp>
#include <boost/log/keywords/severity.hpp>
#include <boost/log/sources/basic_logger.hpp>
#include <boost/log/sources/channel_feature.hpp>
#include <boost/log/sources/features.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_feature.hpp>
#include <boost/log/sources/threading_models.hpp>

#include "common/api/logging/LogLevel.h"

namespace Zelvor::Logging {

// The line format of the tool's log files.
inline constexpr char defaultLogFormat[] =
    ">|> %TimeStamp% -|- %Severity% -|- %Channel% -|- %HostName%|P:%ZVProcessID%|T:%ZVThreadID% -|- "
    "%Message%";

// Settings text for callers that want a plain asynchronous text-file sink.
inline const std::string defaultTextFileSettings = std::string(
                                                       "[Sinks.TextFile]\n"
                                                       "Destination=TextFile\n"
                                                       "AutoFlush=true\n"
                                                       "Asynchronous=true\n"
                                                       "Format=\"") +
                                                   defaultLogFormat + "\"\n";

// Settings text to append to such a sink's section for daily and size rotation.
inline constexpr char defaultRotationSettings[] =
    "RotationSize=104857600 # 100 MiB\n"
    "RotationTimePoint=\"00:00:00\"\n"
    "MaxSize=1048576000 # 1GiB\n"
    "ScanForFiles=\"All\"\n";

// The logger every part of the process writes to, through __zvLogger::get().
// It can also re-log the records that another process publishes (Subscribe).
class ZVLogger : public boost::log::sources::basic_composite_logger<
                     char, ZVLogger, boost::log::sources::multi_thread_model<boost::log::aux::light_rw_mutex>,
                     boost::log::sources::features<boost::log::sources::severity<LogLevel>,
                                                   boost::log::sources::channel<std::string>>>
{
    using base_type = boost::log::sources::basic_composite_logger<
        char, ZVLogger, boost::log::sources::multi_thread_model<boost::log::aux::light_rw_mutex>,
        boost::log::sources::features<boost::log::sources::severity<LogLevel>,
                                      boost::log::sources::channel<std::string>>>;

public:
    ZVLogger();
    // Only the logger itself moves (the global logger storage needs that); a
    // logger whose subscriber has been started cannot be moved.
    ZVLogger(ZVLogger&& other);
    ZVLogger(const ZVLogger&) = delete;
    ZVLogger& operator=(const ZVLogger&) = delete;
    ZVLogger& operator=(ZVLogger&&) = delete;
    // Stops and joins the subscriber, if one runs.
    ~ZVLogger();

    static const std::map<LogLevel, const char*> fromLogLevel;
    static const std::map<std::string, LogLevel> toLogLevel;

    // The level's name, or its decimal value when it has none.
    static std::string ToString(LogLevel level);
    // A name or alias in any letter case, or a decimal number; throws
    // ZVExceptionEx<std::runtime_error> for anything else.
    static LogLevel ConvertToLogLevel(const std::string& text);

    // One-time set-up of the logging core: record attributes, the "%Severity%"
    // formatter and the "ZMQSinkBackend" sink destination. Call it before
    // applying settings that rely on them. Later calls do nothing.
    static void InitZVLogging();
    // Makes every sink write out what it holds.
    static void Flush();

    // Connects to a log publisher and re-logs its records through this logger
    // on a thread of its own. Returns once connected; throws when the endpoint
    // cannot be connected, or when a subscriber was already started.
    void Subscribe(const std::string& endpoint);
    // Received messages that were not records of our publisher and were dropped.
    std::uint64_t DroppedMessages() const { return droppedMessages_; }

    // Opens a record at the level on the given channel without changing the
    // logger's own channel for later records.
    boost::log::record OpenRecordOnChannel(LogLevel level, const std::string& channel);

private:
    void SubscribeThread(std::string endpoint);
    // Re-logs one received message; false when it is not one of our records.
    bool RelogMessage(const std::string& text);

    std::atomic<bool> running_{false};
    std::condition_variable subscriberCondition_;
    std::mutex subscriberMutex_;
    std::thread subscriberThread_;
    bool ready_ = false;
    // Set by the subscriber thread when it cannot connect; guarded like ready_.
    std::exception_ptr subscribeError_;
    std::atomic<std::uint64_t> droppedMessages_{0};
};

BOOST_LOG_GLOBAL_LOGGER(__zvLogger, ZVLogger)

}  // namespace Zelvor::Logging

// A logging statement on the process-wide logger: ZV_LOG(INFO) << "text";
// The message is not evaluated when no sink would take the record.
#define ZV_LOG(level) BOOST_LOG_SEV(::Zelvor::Logging::__zvLogger::get(), ::Zelvor::Logging::LogLevel::level)

// The same with a LogLevel value computed at run time.
#define ZV_LOG_AT(levelValue) BOOST_LOG_SEV(::Zelvor::Logging::__zvLogger::get(), (levelValue))
