#pragma once

#include <string>

#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

// One output kind of the result writer: what the main BAM file holds, how the
// dataset XML types it and its scraps companion, and the main file's suffix.
struct BamConfig
{
    std::string bamMetaType;
    std::string scrapsMetaType;
    std::string readType;
    std::string suffix;
};

// Whole-ZMW reads.
extern const BamConfig zmwBamConfig;
// One record per HQ region.
extern const BamConfig hqRegionBamConfig;
// One record per subread (the usual kind).
extern const BamConfig subreadBamConfig;

// The kind a run with these parameters writes.
const BamConfig& BamConfigOf(const UserParameters& user);

// Meta types of the side files listed in the output dataset.
extern const std::string chipStatsMetaType;
extern const std::string adapterFastaMetaType;
extern const std::string controlFastaMetaType;

}  // namespace Zelvor::Primary::Postprimary
