#pragma once

#include <cmath>
#include <cstdint>

namespace Zelvor::Simulation {

// A small, fast generator (xoshiro256**) whose streams are fixed by this code
// alone: the standard library's distributions differ between library
// versions, and a simulated run must come out byte for byte the same for a
// given seed on every machine.
class Random
{
public:
    explicit Random(uint64_t seed);
    // An independent stream for one item (a ZMW, say) of a seeded run, so that
    // items can be made in any order or on any thread.
    Random(uint64_t seed, uint64_t stream);

    uint64_t Next();

    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

    // Uniform in [0, bound); 0 for a bound of 0.
    uint32_t Below(uint32_t bound)
    {
        return static_cast<uint32_t>(((Next() >> 32) * static_cast<uint64_t>(bound)) >> 32);
    }

    // Uniform in [low, high].
    int32_t Between(int32_t low, int32_t high)
    {
        return low + static_cast<int32_t>(Below(static_cast<uint32_t>(high - low + 1)));
    }

    bool Chance(double probability) { return Uniform() < probability; }

    char Base() { return "ACGT"[Next() >> 62]; }

    // A base other than the given one.
    char OtherBase(char base);

    // Exponential with the given mean.
    double Exponential(double mean) { return -mean * std::log1p(-Uniform()); }

    // Standard normal (Box-Muller; one value per call).
    double Normal();

    // Log-normal with the given mean and standard deviation of the value itself.
    double LogNormal(double mean, double sd);

private:
    uint64_t state_[4];
};

}  // namespace Zelvor::Simulation
