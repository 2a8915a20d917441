#include "common/api/logging/UserWarning.h"

#include "common/api/logging/ZVLogger.h"

namespace Zelvor::Logging {

void WarnUser(const std::string& text, std::ostream& err)
{
    ZV_LOG(WARN) << text;
    // One write, so that a line from another thread cannot land inside it.
    err << ("WARNING: " + text + "\n") << std::flush;
}

}  // namespace Zelvor::Logging
