#pragma once

#include <cstdint>

namespace Zelvor::Primary::Postprimary {

// Where a read (or read piece) aligned to the control reference, and how
// well. All zero when nothing was found.
struct ControlHit
{
    // Aligned read length: queryEnd - queryStart.
    uint64_t length = 0;
    // First aligned base and one past the last, in the tested sequence.
    uint64_t queryStart = 0;
    uint64_t queryEnd = 0;
    // Seed coverage of the chain in percent; 0 in combined piece results.
    float coverage = 0.0f;
    // Alignment accuracy in percent; a hit counts as found exactly when this
    // is above 0.
    float accuracy = 0.0f;

    bool Found() const { return accuracy > 0.0f; }
};

}  // namespace Zelvor::Primary::Postprimary
