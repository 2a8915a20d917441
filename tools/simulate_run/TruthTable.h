#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulate_run/SimulatedZmw.h"

namespace Zelvor::Simulation {

// The truth file of a run: a header line, then one tab-separated row per ZMW
// in hole-number order with
//   hole_number, read_length, hq_begin, hq_end (a ZMW without HQ region has
//   the empty interval at the end of its read), control (0 or 1), barcode
//   (index into the barcode set, or "."), insert_length, adapters, barcodes,
//   inserts.
// The last three list intervals of the polymerase read as begin-end, joined
// by ','; adapters add ":" and the adapter index, inserts ":+" or ":-" for
// the strand. An empty list is ".".
std::string TruthHeaderLine();
std::string TruthRow(const SimulatedZmw& zmw);

// One row read back (for tests and checks of a run).
struct TruthRecord
{
    int32_t holeNumber = 0;
    int32_t readLength = 0;
    int32_t hqBegin = 0;
    int32_t hqEnd = 0;
    bool isControl = false;
    int32_t barcode = -1;
    int32_t insertLength = 0;
    std::vector<TrueRegion> regions;  // adapters, barcodes and inserts, in read order

    friend bool operator==(const TruthRecord&, const TruthRecord&) = default;
};

// Throws std::runtime_error naming the row for a malformed row.
TruthRecord ParseTruthRow(const std::string& row);

// The truth of a simulated ZMW as its row gives it.
TruthRecord TruthOf(const SimulatedZmw& zmw);

}  // namespace Zelvor::Simulation
