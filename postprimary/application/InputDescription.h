#pragma once

#include <string>

namespace Zelvor::Primary::Postprimary {

// One input BAM file as the run log records it: its path, then the movie,
// the platform and the read type its read groups declare, each value once
// in order of first sight ("/" between several). The header is read again
// here, so that a file of a dataset is told as it is, whatever the others say.
std::string DescribeInputFile(const std::string& path);

}  // namespace Zelvor::Primary::Postprimary
