#include "bam/file/FileError.h"

#include <cerrno>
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

bool CloseBgzfWriter(BGZF* stream, int& error)
{
    // With compression threads the blocks are written on another thread,
    // whose errno is lost, and a failure leaves its error only with the
    // stream's file, which the close frees. A flush first writes every block
    // while that error can still be read.
    errno = 0;
    const bool flushed = bgzf_flush(stream) == 0;
    error = StreamError(stream, flushed ? 0 : errno);
    // Then the end-of-file marker, written and flushed on this thread.
    errno = 0;
    const bool closed = bgzf_close(stream) == 0;
    if (!closed && error == 0) error = errno;
    return flushed && closed;
}

}  // namespace Zelvor::BAM
