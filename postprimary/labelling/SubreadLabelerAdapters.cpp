#include <stdexcept>

#include "postprimary/labelling/SubreadLabeler.h"

namespace Zelvor::Primary::Postprimary {

// Adapter set-up lands here with adapter calling; until then a run that asks
// for adapters stops at once instead of silently reusing the input's calls.
void SubreadLabeler::ParseAdapterFastaFile()
{
    throw std::runtime_error("Adapter calling is not available in this build");
}

void SubreadLabeler::InitAdapterLabelers()
{
    throw std::runtime_error("Adapter calling is not available in this build");
}

}  // namespace Zelvor::Primary::Postprimary
