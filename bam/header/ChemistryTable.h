#pragma once

#include <array>
#include <string>
#include <vector>

namespace Zelvor::BAM {

// One row: binding kit, sequencing kit, basecaller version as major.minor,
// chemistry name. Rows are searched in order; the first match wins.
using ChemistryTableRow = std::array<std::string, 4>;
using ChemistryTable = std::vector<ChemistryTableRow>;

// The combinations this build knows.
const ChemistryTable& BuiltInChemistryTable();

// The rows of "chemistry.xml" in the directory named by
// VRAX_CHEMISTRY_BUNDLE_DIR (read on every call), or an empty table when the
// variable is unset or empty. A directory's file is read once and then kept
// for the life of the process. Safe to call from several threads.
const ChemistryTable& GetChemistryTableFromEnv();

// Reads one mapping file; throws BundleChemistryMappingException naming it.
ChemistryTable ParseChemistryMappingXml(const std::string& mappingXml);

}  // namespace Zelvor::BAM
