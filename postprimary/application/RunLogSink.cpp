/*
 * Appends each formatted log record to an open descriptor with plain write calls, and writes no
 * more records after the first failure. The sink frontend feeds records one at a time, so consume
 * can test and set failed_ without a lock of its own.
 */
#include "postprimary/application/RunLogSink.h"

#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "bam/file/FileError.h"

namespace Zelvor::Primary::Postprimary {

RunLogSink::RunLogSink(std::string fileName, int fd, std::ostream& err)
    : fileName_(std::move(fileName)), fd_(fd), err_(err)
{
}

RunLogSink::~RunLogSink() { ::close(fd_); }

void RunLogSink::consume(const boost::log::record_view&, const string_type& line)
{
    if (failed_) return;
    const std::string text = line + "\n";
    size_t done = 0;
    // write may take only part of the line: if 30 of 50 bytes go out, the next call sends the
    // remaining 20.
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as EIO and cannot keep the loop spinning.
        if (n <= 0) {
            failed_ = true;
            // One write, so that a line from another thread cannot land inside it.
            err_ << ("WARNING: " + BAM::FileError("could not write the run log", fileName_, n < 0 ? errno : EIO) +
                     "; the log holds nothing from here on, and the run goes on without it\n")
                 << std::flush;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace Zelvor::Primary::Postprimary
