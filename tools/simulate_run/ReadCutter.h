#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/simulate_run/SimulatedZmw.h"

namespace Zelvor::Simulation {

// One record of a ZMW before it is built: a stretch of the polymerase read
// and what the record says about it.
struct RecordPiece
{
    int32_t begin = 0;
    int32_t end = 0;
    // The scrap region letter ("sc"), or 0 for a record of the primary file.
    char scrapRegion = 0;
    // The scrap ZMW letter ("sz") of a scraps record: 'C' for a control ZMW.
    char zmwType = 'N';
    std::optional<uint8_t> contextFlags;                    // "cx"
    std::optional<std::pair<uint16_t, uint16_t>> barcodes;  // "bc", with "bq"
    int32_t barcodeQuality = 0;

    bool IsPrimary() const { return scrapRegion == 0; }

    friend bool operator==(const RecordPiece&, const RecordPiece&) = default;
};

// Cuts a ZMW's read into records as this system's own writer does from a
// ZMW's adapter, barcode and HQ labels: in the subreads convention the
// subreads between the adapters of the HQ region, with their local context,
// go to the primary file, and the adapters and barcodes inside the HQ region,
// the low-quality stretches around it and the filtered subreads to the scraps
// file; in the HQ-region convention the HQ region is one primary record and
// the low-quality stretches are scraps. A control ZMW's subreads become
// filtered scraps. The pieces tile the read in read order.
std::vector<RecordPiece> CutRead(const SimulatedZmw& zmw, bool hqRegionFiles, int32_t minSubreadLength);

}  // namespace Zelvor::Simulation
