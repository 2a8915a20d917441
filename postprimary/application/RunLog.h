#pragma once

#include <iostream>
#include <string>

namespace Zelvor::Primary::Postprimary {

// The run's log file, prefix.trellan_N.log beside the outputs, and the file
// sink that writes every record of the process into it.
class RunLog
{
public:
    // Chooses and creates the log file, sets up logging into it (every record
    // of the process, in the tool's line format, written to the file before the
    // logging statement returns) and, unless silent, says on
    // `out` where the log goes. A write to the log that fails is said on
    // `err` (see RunLogSink), which must outlive the logging. Returns the file
    // name.
    static std::string InitLogToDisk(const std::string& outputPrefix, bool silent,
                                     std::ostream& out = std::cout, std::ostream& err = std::cerr);

    // Creates prefix.trellan_N.log for the first N from 1 up whose name is
    // free, never reusing or following an existing file or link. Warns on
    // `err` once when 1 to 998 are all taken. Returns the name.
    static std::string CreateLogFile(const std::string& outputPrefix, std::ostream& err);

    // The name CreateLogFile would choose now, without creating it.
    static std::string NextLogName(const std::string& outputPrefix);

private:
    // The same, with the new file's descriptor, open for appending, in `fd`.
    static std::string CreateLogFile(const std::string& outputPrefix, std::ostream& err, int* fd);
};

}  // namespace Zelvor::Primary::Postprimary
