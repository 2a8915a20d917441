#pragma once

#include <string>

namespace Zelvor::BAM {

// Whether the file is a chain of whole BGZF blocks: every block starts with a
// BGZF header and ends inside the file, and the last one ends where the file
// does. Only the headers are read (a few bytes per 64 KiB of data); the
// compressed data is not checked. False also when the file cannot be read.
//
// htslib's decompression threads stop at the first block they cannot read;
// a seek asked of them afterwards waits forever. A file passing this scan
// never stops them early, unless it changes while read.
bool BgzfBlocksAreWhole(const std::string& filename);

}  // namespace Zelvor::BAM
