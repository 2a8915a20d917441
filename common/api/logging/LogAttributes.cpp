/*
 * Supplies the time, process and thread values of log records as strings. Each attribute object
 * wraps an impl whose get_value() asks the system anew on every call, so no id or time is cached
 * between records or threads.
 */
#include "common/api/logging/LogAttributes.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include <boost/log/attributes/attribute_value_impl.hpp>

namespace Zelvor::Logging {

namespace {

boost::log::attribute_value StringValue(std::string text)
{
    return boost::log::attributes::make_attribute_value(std::move(text));
}

}  // namespace

std::string FormatTimeStamp(const timeval& now)
{
    std::tm local{};
    const time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets. A tv_usec of 7999 prints as
    // .007.
    std::snprintf(text, sizeof text, "%d%02d%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));
    return text;
}

namespace Detail {
int (*gethostnameFunction)(char* name, std::size_t length) = &::gethostname;
}

std::string ShortHostName(const std::string& hostName)
{
    // "node7.lab.net" gives "node7"; without a dot find() returns npos and substr() keeps the
    // whole name.
    return hostName.substr(0, hostName.find('.'));
}

boost::log::attribute_value ZVTimeStamp::_ZVTimeStamp_impl::get_value()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return StringValue(FormatTimeStamp(now));
}

// The base class takes over the new impl and shares it among copies by reference count.
ZVTimeStamp::ZVTimeStamp() : boost::log::attribute(new _ZVTimeStamp_impl()) {}

boost::log::attribute_value ZVProcessID::_ZVProcessID_impl::get_value()
{
    return StringValue(std::to_string(::getpid()));
}

ZVProcessID::ZVProcessID() : boost::log::attribute(new _ZVProcessID_impl()) {}

boost::log::attribute_value ZVThreadID::_ZVThreadID_impl::get_value()
{
    return StringValue(std::to_string(static_cast<long>(::syscall(SYS_gettid))));
}

ZVThreadID::ZVThreadID() : boost::log::attribute(new _ZVThreadID_impl()) {}

}  // namespace Zelvor::Logging
