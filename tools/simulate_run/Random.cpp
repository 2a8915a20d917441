/*
 * Expands a seed, or a seed and a stream number, into the four state words and advances them one
 * step per draw. The other draws all derive from Next(), so an added, dropped or reordered draw
 * shifts what later calls on the same object return.
 */
#include "tools/simulate_run/Random.h"

#include <numbers>

namespace Zelvor::Simulation {

namespace {

uint64_t SplitMix(uint64_t& x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

}  // namespace

Random::Random(const uint64_t seed)
{
    uint64_t x = seed;
    for (auto& word : state_) word = SplitMix(x);
}

Random::Random(const uint64_t seed, const uint64_t stream)
{
    uint64_t s = stream;
    uint64_t x = seed ^ SplitMix(s);
    for (auto& word : state_) word = SplitMix(x);
}

uint64_t Random::Next()
{
    const uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = RotateLeft(state_[3], 45);
    return result;
}

char Random::OtherBase(const char base)
{
    static constexpr char bases[] = "ACGT";
    // Moving 1 to 3 places on from the base's own place can never land on it again: 'G' is at 2,
    // and a draw of 1 gives (2 + 1 + 1) % 4 = 0, 'A'.
    int index = 0;
    while (index < 3 && bases[index] != base) ++index;
    return bases[(index + 1 + static_cast<int>(Below(3))) % 4];
}

double Random::Normal()
{
    const double u1 = 1.0 - Uniform();  // (0, 1], so the log is finite
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

double Random::LogNormal(const double mean, const double sd)
{
    if (sd <= 0.0) return mean;
    // The mean must be positive, as its log is taken. Mean 100 and sd 100 give variance log1p(1) =
    // 0.693 and mu = 4.605 - 0.347 = 4.259.
    const double variance = std::log1p((sd * sd) / (mean * mean));
    const double mu = std::log(mean) - variance / 2.0;
    return std::exp(mu + std::sqrt(variance) * Normal());
}

}  // namespace Zelvor::Simulation
