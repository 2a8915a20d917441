#pragma once

#include <iostream>
#include <string>

#include <boost/log/utility/setup/settings.hpp>

namespace Zelvor::Primary::Postprimary {

// The run's log file, prefix.trellan_N.log beside the outputs, and the file
// sink that writes every record of the process into it.
class RunLog
{
public:
    // Chooses and creates the log file, sets up logging into it and, unless
    // silent, says on `out` where the log goes. Returns the file name.
    static std::string InitLogToDisk(const std::string& outputPrefix, bool silent,
                                     std::ostream& out = std::cout, std::ostream& err = std::cerr);

    // Creates prefix.trellan_N.log for the first N from 1 up whose name is
    // free, never reusing or following an existing file or link. Warns on
    // `err` once when 1 to 998 are all taken. Returns the name.
    static std::string CreateLogFile(const std::string& outputPrefix, std::ostream& err);

    // The settings of the synchronous, flushed text-file sink into the file
    // (a file name without '%', which the sink would read as a placeholder).
    // The sink never rotates: with no other file to rotate into, a rotation
    // would only close the one log and reopen it by name for every record.
    static boost::log::settings FileSinkSettings(const std::string& fileName);
};

}  // namespace Zelvor::Primary::Postprimary
