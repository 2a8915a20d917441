#include "postprimary/application/ConvertTrellan.h"

#include <stdexcept>

namespace Zelvor::Primary::Postprimary {

// No conversion machinery exists in this build: refusing here keeps the tool
// from ever reporting a run that did not happen.
ConvertTrellan::ConvertTrellan(std::shared_ptr<UserParameters>& user) : user_(user)
{
    throw std::runtime_error("the run driver is not built yet");
}

ConvertTrellan::~ConvertTrellan() = default;

}  // namespace Zelvor::Primary::Postprimary
