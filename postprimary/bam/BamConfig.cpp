/*
 * Fixes the dataset types, read type and file suffix of each output kind, and picks the kind from
 * a run's parameters.
 */
#include "postprimary/bam/BamConfig.h"

namespace Zelvor::Primary::Postprimary {

const BamConfig zmwBamConfig{"Zelvor.SubreadFile.ZmwBamFile", "Zelvor.SubreadFile.ZmwScrapsBamFile", "ZMW",
                             "zmws"};
const BamConfig hqRegionBamConfig{"Zelvor.SubreadFile.HqRegionBamFile", "Zelvor.SubreadFile.HqScrapsBamFile",
                                  "HQREGION", "hqregions"};
const BamConfig subreadBamConfig{"Zelvor.SubreadFile.SubreadBamFile", "Zelvor.SubreadFile.ScrapsBamFile",
                                 "SUBREAD", "subreads"};

// The reference is to one of the constants above, so callers may keep it.
const BamConfig& BamConfigOf(const UserParameters& user)
{
    // Tested first, so it wins when hqRegionMode is set too; subreads need both flags false.
    if (user.polymeraseReadMode) return zmwBamConfig;
    return user.hqRegionMode ? hqRegionBamConfig : subreadBamConfig;
}

const std::string chipStatsMetaType = "Zelvor.SubreadFile.ChipStatsFile";
const std::string adapterFastaMetaType = "Zelvor.SubreadFile.AdapterFastaFile";
const std::string controlFastaMetaType = "Zelvor.SubreadFile.ControlFastaFile";

}  // namespace Zelvor::Primary::Postprimary
