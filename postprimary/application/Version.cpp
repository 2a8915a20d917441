/*
 * Gives the version text its one definition, taken from the build information.
 */
#include "postprimary/application/Version.h"

#include "BuildInfo.h"

namespace Zelvor::Primary::Postprimary {

const std::string versionString = Zelvor::Build::VersionText;

}  // namespace Zelvor::Primary::Postprimary
