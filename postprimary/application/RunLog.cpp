#include "postprimary/application/RunLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <boost/log/utility/setup/from_settings.hpp>

#include "common/api/logging/ZVLogger.h"

namespace Zelvor::Primary::Postprimary {

namespace {

constexpr int kWarnAtNumber = 999;

// The sink reads its FileName as a pattern of placeholders, so a '%' in the
// user's prefix could send the log to another file than the one created here
// (boost.log treats "%%" as a literal only when some placeholder is present).
// Such a name is handed over as the path of an open descriptor instead; the
// descriptor stays open for the life of the process, as the sink does.
std::string SinkPath(const std::string& name)
{
    if (name.find('%') == std::string::npos) return name;
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::system_category(), "Cannot open log file " + name);
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

std::string RunLog::CreateLogFile(const std::string& outputPrefix, std::ostream& err)
{
    const std::string base = outputPrefix + ".trellan_";
    // The logging library would create a missing directory when it opens the
    // file; do the same so that the exclusive create below can succeed.
    const std::filesystem::path parent = std::filesystem::path(base).parent_path();
    if (!parent.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
    }

    for (unsigned long n = 1;; ++n) {
        if (n == kWarnAtNumber) err << "Cannot write log file with prefix " << base << std::endl;
        const std::string name = base + std::to_string(n) + ".log";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) {
            throw std::system_error(errno, std::system_category(), "Cannot create log file " + name);
        }
    }
}

boost::log::settings RunLog::FileSinkSettings(const std::string& fileName)
{
    boost::log::settings settings;
    settings["Sinks.File.Destination"] = std::string("TextFile");
    settings["Sinks.File.Format"] = std::string(Logging::defaultLogFormat);
    settings["Sinks.File.FileName"] = fileName;
    settings["Sinks.File.AutoFlush"] = true;
    // The file was created empty just before; opening it must not truncate
    // whatever was written to it in between.
    settings["Sinks.File.Append"] = true;
    return settings;
}

std::string RunLog::InitLogToDisk(const std::string& outputPrefix, bool silent, std::ostream& out,
                                  std::ostream& err)
{
    const std::string name = CreateLogFile(outputPrefix, err);
    Logging::ZVLogger::InitZVLogging();
    boost::log::init_from_settings(FileSinkSettings(SinkPath(name)));
    if (!silent) out << "Writing log to: " << name << std::endl;
    return name;
}

}  // namespace Zelvor::Primary::Postprimary
