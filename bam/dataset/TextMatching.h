#pragma once

#include <string>

namespace Zelvor::BAM::internal {

// Letter case ignored under the default locale, as file extensions and meta
// types are matched.
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix);
bool ContainsIgnoringCase(const std::string& text, const std::string& word);

}  // namespace Zelvor::BAM::internal
