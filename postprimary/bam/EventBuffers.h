#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "postprimary/bam/InsertState.h"

namespace Zelvor::Primary::Postprimary {

// The arrays of one ZMW's event data, handed from one ZMW to the next on a
// worker: a ZMW of ten thousand bases fills some megabytes of them, and
// memory taken fresh per ZMW costs a page fault per page on its first touch.
// Whoever fills an array replaces its values; only the capacity carries over.
struct EventBuffers
{
    std::vector<std::vector<uint32_t>> packetData;
    std::vector<bool> isBase;
    std::vector<uint32_t> ipd;
    std::vector<uint32_t> pulseWidth;
    std::vector<uint8_t> baseCalls;
    std::vector<size_t> baseToLeftmostPulseIndex;
    std::vector<size_t> baseToPulseIndex;
    std::vector<bool> exclusion2Mask;
    std::vector<InsertState> insertStates;

    // The bytes the arrays hold on to.
    size_t CapacityBytes() const;
};

// Empty buffers, for a constructor that takes storage and is given none:
// they live until the end of the full expression that makes them.
EventBuffers& NoStorage(EventBuffers&& buffers);

// Sizes `values` to `count` for a caller that writes every value next: only
// values beyond the ones it already holds are set first.
template <typename T>
T* SizedForOverwrite(std::vector<T>& values, const size_t count)
{
    values.resize(count);
    return values.data();
}

}  // namespace Zelvor::Primary::Postprimary
