#pragma once

#include <string>

namespace Zelvor::Primary::Postprimary {

// "7.1.0" followed by a dot and the build label; the version of the tool's
// program record in every output header.
extern const std::string versionString;

}  // namespace Zelvor::Primary::Postprimary
