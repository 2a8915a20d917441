/*
 * Picks the first free numbered log name for an output prefix, creates the file and attaches a
 * sink for it to the process-wide Boost.Log core. The descriptor from the exclusive create goes
 * straight into the sink, which closes it in the end. Creating a name and merely previewing it
 * build names with the same function, so both count through the same sequence.
 */
#include "postprimary/application/RunLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <boost/log/core/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <boost/make_shared.hpp>

#include "common/api/logging/ZVLogger.h"
#include "postprimary/application/RunLogSink.h"

namespace Zelvor::Primary::Postprimary {

namespace {

constexpr int kWarnAtNumber = 999;

std::string LogName(const std::string& outputPrefix, unsigned long n)
{
    return outputPrefix + ".trellan_" + std::to_string(n) + ".log";
}

}  // namespace

std::string RunLog::CreateLogFile(const std::string& outputPrefix, std::ostream& err)
{
    int fd = -1;
    const std::string name = CreateLogFile(outputPrefix, err, &fd);
    ::close(fd);
    return name;
}

std::string RunLog::CreateLogFile(const std::string& outputPrefix, std::ostream& err, int* fd)
{
    // A folder of the prefix that does not exist yet is made, so that the
    // exclusive create below can succeed.
    const std::filesystem::path parent = std::filesystem::path(outputPrefix).parent_path();
    if (!parent.empty()) {
        // A failure here is left to the open below, which then throws with the system's reason and
        // the file name.
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
    }

    for (unsigned long n = 1;; ++n) {
        if (n == kWarnAtNumber) err << "Cannot write log file with prefix " << outputPrefix << ".trellan_" << std::endl;
        const std::string name = LogName(outputPrefix, n);
        *fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (*fd >= 0) return name;
        // Only a taken name moves on to the next number. An error such as a missing folder would
        // come back for each number and keep the loop going without end.
        if (errno != EEXIST) {
            throw std::system_error(errno, std::system_category(), "Cannot create log file " + name);
        }
    }
}

std::string RunLog::NextLogName(const std::string& outputPrefix)
{
    struct stat status{};
    for (unsigned long n = 1;; ++n) {
        const std::string name = LogName(outputPrefix, n);
        // lstat looks at a link itself, so a dangling link counts as taken, as it does for O_EXCL.
        // Any failure ends the search, so a name too long to look up is still returned and
        // RunFiles::RefuseNamesTooLong can measure it.
        if (::lstat(name.c_str(), &status) != 0) return name;
    }
}

std::string RunLog::InitLogToDisk(const std::string& outputPrefix, bool silent, std::ostream& out,
                                  std::ostream& err)
{
    int fd = -1;
    const std::string name = CreateLogFile(outputPrefix, err, &fd);
    auto backend = boost::make_shared<RunLogSink>(name, fd, err);
    Logging::ZVLogger::InitZVLogging();
    auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<RunLogSink>>(backend);
    // Set before add_sink, since records from other threads can arrive as soon as the core knows
    // the sink.
    sink->set_formatter(boost::log::parse_formatter(Logging::defaultLogFormat));
    boost::log::core::get()->add_sink(sink);
    if (!silent) out << "Writing log to: " << name << std::endl;
    return name;
}

}  // namespace Zelvor::Primary::Postprimary
