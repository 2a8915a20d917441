#pragma once

#include <string>

#include "postprimary/application/UserParameters.h"
#include "postprimary/labelling/AdapterLabeler.h"

namespace Zelvor::Primary::Postprimary {

// The adapter-finding settings a run works with, in one line for its log:
// the thresholds once the platform's defaults are applied, so that odd
// adapter calls can be told from odd settings. `main` is the labeller of the
// first search, none when the run calls no adapters.
std::string AdapterSettingsText(const UserParameters& user, const AdapterLabeler* main);

}  // namespace Zelvor::Primary::Postprimary
