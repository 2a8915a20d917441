#pragma once

#include <memory>

#include <htslib/bgzf.h>

namespace Zelvor::BAM {

// Closes and frees a BGZF stream opened for reading. A stream that a failed
// seek or read left in error would otherwise keep its buffers (about 128 KiB):
// htslib stops closing at the first error it finds, and that error was
// already reported where it happened. False when the file itself could not
// be closed.
bool CloseBgzfReader(BGZF* bgzf);

struct BgzfReaderCloser
{
    void operator()(BGZF* bgzf) const { CloseBgzfReader(bgzf); }
};

// A BGZF stream opened for reading, closed (and freed) when it goes.
using BgzfReadHandle = std::unique_ptr<BGZF, BgzfReaderCloser>;

}  // namespace Zelvor::BAM
