#pragma once

#include <iostream>
#include <string>

namespace Zelvor::Logging {

// A warning about the user's own inputs or options. The user reads the
// terminal, not the log, while a run goes on, so it goes to both: at WARN
// into the log, and as "WARNING: " and the text on `err`.
void WarnUser(const std::string& text, std::ostream& err = std::cerr);

}  // namespace Zelvor::Logging
