/*
 * Adds up the memory that a worker's reusable arrays hold, and supplies empty ones where none are
 * given.
 */
#include "postprimary/bam/EventBuffers.h"

namespace Zelvor::Primary::Postprimary {

size_t EventBuffers::CapacityBytes() const
{
    const auto bytes = [](const auto& values) { return values.capacity() * sizeof(values[0]); };
    // Counted in bits because vector<bool> packs its values, and sizeof on an element would
    // measure a proxy object.
    const auto bits = [](const std::vector<bool>& values) { return values.capacity() / 8; };
    size_t total = 0;
    for (const auto& column : packetData) total += bytes(column);
    return total + bits(isBase) + bytes(ipd) + bytes(pulseWidth) + bytes(baseCalls) +
           bytes(baseToLeftmostPulseIndex) + bytes(baseToPulseIndex) + bits(exclusion2Mask) +
           bytes(insertStates);
}

EventBuffers& NoStorage(EventBuffers&& buffers)
{
    return buffers;
}

}  // namespace Zelvor::Primary::Postprimary
