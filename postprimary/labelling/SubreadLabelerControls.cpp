#include <stdexcept>

#include "postprimary/labelling/SubreadLabeler.h"

namespace Zelvor::Primary::Postprimary {

// Control set-up lands here with the control test; until then a run that
// names control references stops at once.
void SubreadLabeler::ParseControlFastaFiles()
{
    throw std::runtime_error("Control filtering is not available in this build");
}

void SubreadLabeler::InitControlFilter()
{
    throw std::runtime_error("Control filtering is not available in this build");
}

}  // namespace Zelvor::Primary::Postprimary
