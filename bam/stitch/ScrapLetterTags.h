#pragma once

#include "bam/record/BamRecord.h"
#include "bam/record/VirtualRegionType.h"
#include "bam/record/ZmwType.h"

namespace Zelvor::BAM {

// The letter tags of a scraps record as stitching takes them. A value that
// is not a character would otherwise fail with the tag library's own type
// names, and an sc letter outside the region types would end up as a region
// of no kind, whose loss shows much later and far from its cause; both fail
// here naming the record, the tag and its value. Any sz character is taken
// as it is: only the control letter means something to the system.
VirtualRegionType StitchedScrapRegionType(const BamRecord& record);
ZmwType StitchedScrapZmwType(const BamRecord& record);

}  // namespace Zelvor::BAM
