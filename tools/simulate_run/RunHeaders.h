#pragma once

#include <string>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "tools/simulate_run/SimulationSettings.h"

namespace Zelvor::Simulation {

// The kits and basecaller version of a chemistry of the built-in table.
struct ChemistryKits
{
    std::string bindingKit;
    std::string sequencingKit;
    std::string basecallerVersion;  // major.minor.patch
};

// The newest basecaller release of the table's rows for that chemistry.
// Throws std::invalid_argument for a name the table does not hold.
ChemistryKits KitsOfChemistry(const std::string& chemistry);

// The barcode set named in the read-group descriptions of a barcoded run.
struct BarcodeSetInfo
{
    std::string file;  // as written into the description
    std::string hash;  // MD5 of the file's text
    uint64_t count = 0;
};

// Read types and file conventions of the two files of a run.
struct FileKinds
{
    std::string readType;  // "SUBREAD" or "HQREGION"
    std::string suffix;    // "subreads" or "hqregions"
    std::string metaType;
    std::string scrapsMetaType;
};
FileKinds FileKindsOf(const SimulationSettings& settings);

// The read group of one file of the run: id from movie and read type, the
// kits, the frame rate, and every per-base and per-pulse feature the records
// carry, with the frame codec of ip and pw.
BAM::ReadGroupInfo MakeReadGroup(const SimulationSettings& settings, const std::string& readType,
                                 const BarcodeSetInfo& barcodes);

// A whole header: @HD 1.5 unsorted, the one read group, and the simulator's
// @PG line with its command line.
BAM::BamHeader MakeHeader(const SimulationSettings& settings, const std::string& readType,
                          const BarcodeSetInfo& barcodes, const std::string& commandLine);

}  // namespace Zelvor::Simulation
