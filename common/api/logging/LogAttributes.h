#pragma once

#include <sys/time.h>

#include <cstddef>
#include <string>

#include <boost/log/attributes/attribute.hpp>
#include <boost/log/attributes/attribute_value.hpp>

namespace Zelvor::Logging {

// The per-record attributes that every log line carries. Each value is computed
// afresh, on the thread that opens the record, when the record is opened.

// Local wall-clock time as YYYYMMDD HH:MM:SS.mmm.
class ZVTimeStamp : public boost::log::attribute
{
public:
    class _ZVTimeStamp_impl : public boost::log::attribute::impl
    {
    public:
        boost::log::attribute_value get_value() override;
    };

    ZVTimeStamp();
};

// The process id in decimal.
class ZVProcessID : public boost::log::attribute
{
public:
    class _ZVProcessID_impl : public boost::log::attribute::impl
    {
    public:
        boost::log::attribute_value get_value() override;
    };

    ZVProcessID();
};

// The kernel thread id of the logging thread in decimal (equal to the process
// id on the main thread), so that lines can be matched with system tools.
class ZVThreadID : public boost::log::attribute
{
public:
    class _ZVThreadID_impl : public boost::log::attribute::impl
    {
    public:
        boost::log::attribute_value get_value() override;
    };

    ZVThreadID();
};

// The time stamp text of a wall-clock reading. Milliseconds are truncated, so
// the seconds never carry.
std::string FormatTimeStamp(const timeval& now);

// A host name up to, not including, its first '.'.
std::string ShortHostName(const std::string& hostName);

namespace Detail {
// Where the logging set-up reads the host name from (gethostname); tests
// replace it to see how the set-up copes with a failing read.
extern int (*gethostnameFunction)(char* name, std::size_t length);
}  // namespace Detail

}  // namespace Zelvor::Logging
