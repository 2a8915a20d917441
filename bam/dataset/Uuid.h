#pragma once

#include <string>

namespace Zelvor::BAM::internal {

// A new random version-4 UUID (RFC 4122 variant) from the system's random
// source, as 36 lower-case characters in the 8-4-4-4-12 form. Throws
// std::system_error when the random source cannot be opened or read.
std::string GenerateUuid();

}  // namespace Zelvor::BAM::internal
