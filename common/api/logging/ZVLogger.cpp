/*
 * Implements the process-wide logger: level names in both directions, the one-time set-up of the
 * boost.log core, and records opened on a borrowed channel. The set-up changes process-wide state
 * under a mutex of its own, while the channel swap works under the logger's lock. The subscriber
 * thread runs on the logger object itself and re-logs through OpenRecordOnChannel(), so moving and
 * destroying a logger must take that thread into account.
 */
#include "common/api/logging/ZVLogger.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include <boost/log/attributes/constant.hpp>
#include <boost/log/attributes/named_scope.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <boost/log/utility/setup/from_settings.hpp>
#include <boost/make_shared.hpp>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/api/logging/LogAttributes.h"
#include "common/api/logging/ZMQSinkFactory.h"

namespace Zelvor::Logging {

BOOST_LOG_GLOBAL_LOGGER_DEFAULT(__zvLogger, ZVLogger)

const std::map<LogLevel, const char*> ZVLogger::fromLogLevel = {
    {LogLevel::TRACE, "TRACE"},   {LogLevel::DEBUG, "DEBUG"},   {LogLevel::DEBUG2, "DEBUG2"},
    {LogLevel::DEBUG3, "DEBUG3"}, {LogLevel::DEBUG4, "DEBUG4"}, {LogLevel::DEBUG5, "DEBUG5"},
    {LogLevel::DEBUG6, "DEBUG6"}, {LogLevel::DEBUG7, "DEBUG7"}, {LogLevel::DEBUG8, "DEBUG8"},
    {LogLevel::DEBUG9, "DEBUG9"}, {LogLevel::INFO, "INFO"},     {LogLevel::NOTICE, "NOTICE"},
    {LogLevel::WARN, "WARN"},     {LogLevel::ERROR, "ERROR"},   {LogLevel::CRITICAL, "CRITICAL"},
    {LogLevel::FATAL, "FATAL"},
};

// Keys must be upper case, because ConvertToLogLevel() raises its input before the look-up.
// DEBUG1, CRIT, ERR and WARNING are read but not printed: "crit" becomes CRITICAL and prints as
// "CRITICAL".
const std::map<std::string, LogLevel> ZVLogger::toLogLevel = {
    {"TRACE", LogLevel::TRACE},   {"DEBUG", LogLevel::DEBUG},   {"DEBUG2", LogLevel::DEBUG2},
    {"DEBUG3", LogLevel::DEBUG3}, {"DEBUG4", LogLevel::DEBUG4}, {"DEBUG5", LogLevel::DEBUG5},
    {"DEBUG6", LogLevel::DEBUG6}, {"DEBUG7", LogLevel::DEBUG7}, {"DEBUG8", LogLevel::DEBUG8},
    {"DEBUG9", LogLevel::DEBUG9}, {"INFO", LogLevel::INFO},     {"NOTICE", LogLevel::NOTICE},
    {"WARN", LogLevel::WARN},     {"ERROR", LogLevel::ERROR},   {"CRITICAL", LogLevel::CRITICAL},
    {"FATAL", LogLevel::FATAL},   {"DEBUG1", LogLevel::DEBUG},  {"CRIT", LogLevel::CRITICAL},
    {"ERR", LogLevel::ERROR},     {"WARNING", LogLevel::WARN},
};

ZVLogger::ZVLogger() : base_type(boost::log::keywords::channel = std::string("ZVLogger")) {}

ZVLogger::ZVLogger(ZVLogger&& other) : base_type(std::move(static_cast<base_type&>(other)))
{
    // The subscriber thread holds a pointer to the logger it was started on and would not follow a
    // move. Only the base is taken over; the new logger starts with its own mutex, thread and
    // counters. The lock is needed because ready_ is guarded by it.
    std::lock_guard<std::mutex> lock(other.subscriberMutex_);
    if (other.ready_ || other.subscriberThread_.joinable()) {
        throw std::logic_error("A ZVLogger with a subscriber cannot be moved");
    }
}

ZVLogger::~ZVLogger()
{
    // The flag must fall before the join, since the receive loop ends only when it sees it, at the
    // latest after its next time-out or message. Destroying a thread that is still joinable would
    // terminate the process.
    running_ = false;
    if (subscriberThread_.joinable()) subscriberThread_.join();
}

std::string ZVLogger::ToString(LogLevel level)
{
    const auto it = fromLogLevel.find(level);
    if (it != fromLogLevel.end()) return it->second;
    return std::to_string(static_cast<int>(level));
}

LogLevel ZVLogger::ConvertToLogLevel(const std::string& text)
{
    std::string upper = text;
    // std::toupper is undefined for negative values, which a plain char above 0x7F may have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto it = toLogLevel.find(upper);
    if (it != toLogLevel.end()) return it->second;
    try {
        // Unnamed levels pass through as numbers: "25" becomes level 25, which ToString() turns
        // back into "25".
        return static_cast<LogLevel>(std::stoi(text));
    } catch (const std::exception& inner) {
        throw ZVExceptionEx<std::runtime_error>("Can't convert " + text + "/" + upper + " to log level",
                                                inner, __FILE__, __LINE__, "ConvertToLogLevel",
                                                GetBackTrace(5));
    }
}

namespace {

std::mutex& SetupMutex()
{
    // Built on first use, so logging can be set up even from another file's static initialisers.
    static std::mutex mutex;
    return mutex;
}

// 0: never begun, 1: begun but not completed (an earlier call threw), 2: done.
int setupState = 0;

constexpr std::size_t kHostNameBufferSize = 1024;

}  // namespace

void ZVLogger::InitZVLogging()
{
    std::lock_guard<std::mutex> lock(SetupMutex());
    if (setupState == 2) return;
    if (setupState == 1) std::cerr << "WARNING: ZVLogger::InitZVLogging() called multiple times" << std::endl;
    // Set before the work starts: if a step below throws, the state stays 1 and the next call
    // warns and runs the whole set-up again. Attributes already added then stay in place, as the
    // core does not replace an existing name.
    setupState = 1;

    boost::log::register_sink_factory("ZMQSinkBackend", boost::make_shared<ZMQSinkFactory>());

    const auto core = boost::log::core::get();
    core->add_global_attribute("TimeStamp", ZVTimeStamp());
    core->add_global_attribute("ZVProcessID", ZVProcessID());
    core->add_global_attribute("ZVThreadID", ZVThreadID());
    core->add_global_attribute("Scope", boost::log::attributes::named_scope());

    char hostName[kHostNameBufferSize] = {};
    if (Detail::gethostnameFunction(hostName, sizeof hostName) != 0) {
        throw std::system_error(errno, std::system_category(), "gethostname");
    }
    // A name that fills the buffer need not be terminated.
    hostName[sizeof hostName - 1] = '\0';
    // Unlike the time and the ids, the host name is read once here and stays the same for later
    // records.
    core->add_global_attribute("HostName",
                               boost::log::attributes::constant<std::string>(ShortHostName(hostName)));

    boost::log::register_simple_formatter_factory<LogLevel, char>("Severity");
    setupState = 2;
}

void ZVLogger::Flush()
{
    boost::log::core::get()->flush();
}

boost::log::record ZVLogger::OpenRecordOnChannel(LogLevel level, const std::string& channel)
{
    // open_record_unlocked() leaves both this check and the locking to its caller. The empty
    // record tests false, which RelogMessage() relies on.
    if (!boost::log::core::get()->get_logging_enabled()) return boost::log::record();
    // Under the exclusive lock no other record can be opened, so no one sees
    // the borrowed channel but this record.
    boost::log::aux::exclusive_lock_guard<threading_model> lock(get_threading_model());
    auto channelAttribute = get_channel_attribute();  // a handle on the logger's own value
    const std::string ownChannel = channelAttribute.get();
    channelAttribute.set(channel);
    // Puts the logger's own channel back even if opening the record throws. It is declared after
    // the lock and so destroyed before it, which means the channel is restored while other threads
    // are still kept out.
    struct Restore
    {
        decltype(channelAttribute)& attribute;
        const std::string& value;
        ~Restore() { attribute.set(value); }
    } restore{channelAttribute, ownChannel};
    return open_record_unlocked(boost::log::keywords::severity = level);
}

}  // namespace Zelvor::Logging
