#pragma once

#include <string>

#include <htslib/bgzf.h>

namespace Zelvor::BAM {

// The message of a failed operation on a file: what failed, the file in
// quotes and, when the system gave one (`error` not 0), its reason:
// "could not write index file 'run.bam.zvi.tmp': No space left on device".
std::string FileError(const std::string& what, const std::string& file, int error);

// The system error behind a failed write to a BGZF stream. A compression
// thread that failed to write leaves its error with the stream's file, not in
// the caller's errno; `fallback` (errno right after the failing call) counts
// when the stream holds none.
int StreamError(BGZF* stream, int fallback);

// Flushes and closes a BGZF stream that was written (the stream is gone
// afterwards, whatever the outcome). True when the last blocks and the
// end-of-file marker reached the file; otherwise `error` holds the system
// error behind the failure, or 0 when there was none (a failed compression).
bool CloseBgzfWriter(BGZF* stream, int& error);

}  // namespace Zelvor::BAM
