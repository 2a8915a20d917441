#pragma once

#include <optional>

#include "bam/stitch/VirtualZmwBamRecord.h"
#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/bam/ProductivityInfo.h"
#include "postprimary/labelling/RegionLabels.h"

namespace Zelvor::Primary::Postprimary {

// The labeller's inputs of one ZMW besides its event data, all taken from
// its stitched record. None of them keeps state or writes the run
// parameters, so the workers call them concurrently, each on its own record.

// The HQ region and, when the input's adapter calls are kept (no adapter
// FASTA, or a ZMW the input marks as a control), its adapters, barcodes,
// filtered stretches, the context flags of its subreads and its barcode pair,
// in the order of the record's region tables. Barcode labels alternate
// between the left and the right barcode of the first subread.
RegionLabels PolyReadToRegionLabels(const UserParameters& user, const BAM::VirtualZmwBamRecord& record,
                                    const EventData& events);

// The barcode quality (bq) as a double; none without one.
std::optional<double> PolyReadToBarcodeScore(const BAM::VirtualZmwBamRecord& record);

// Whether the input marked the ZMW as a control, and the run takes that
// mark over instead of testing for controls itself.
bool PolyReadToIsControl(const UserParameters& user, const BAM::VirtualZmwBamRecord& record);

// Productivity from the record's read accuracy (rq) or, when it has per-analog
// SNRs (sn), from the lowest of them against the SNR threshold; productive
// needs an HQ region of more than 50 bases as well. A record with neither
// starts from accuracy 0.0; one with fewer than four SNR values has no valid
// SNR and is not productive. Read type and loading cannot be told from the
// records and are UNDEFINED.
ProductivityInfo PolyReadToProductivityInfo(const UserParameters& user, const BAM::VirtualZmwBamRecord& record,
                                            const RegionLabel& hqRegion);

}  // namespace Zelvor::Primary::Postprimary
