#include "bam/file/FileError.h"

#include <cstring>

#include <htslib/hfile.h>

namespace Zelvor::BAM {

std::string FileError(const std::string& what, const std::string& file, int error)
{
    std::string message = what + " '" + file + "'";
    if (error != 0) message += std::string(": ") + std::strerror(error);
    return message;
}

int StreamError(BGZF* stream, int fallback)
{
    if (stream != nullptr && stream->fp != nullptr) {
        const int recorded = herrno(stream->fp);
        if (recorded != 0) return recorded;
    }
    return fallback;
}

}  // namespace Zelvor::BAM
