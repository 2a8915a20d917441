#pragma once

// Sparse dynamic-programming chaining of exact-match seeds: finds, over all
// references, the best-scoring chains of seeds that are co-linear on the read
// and the reference. Includes SeqAn; see SparseAlignment.h.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "postprimary/labelling/ChainSettings.h"
#include "postprimary/labelling/SparseAlignment.h"

namespace Zelvor::SparseAlignment {

// One chain: the reference index and its seeds, last seed first.
using ReferenceChain = std::pair<std::size_t, SeedSetType>;

// The best `settings.candidates` chains, best first.
std::vector<ReferenceChain> BestChains(const SeedMap& seeds, const ChainSettings& settings);

// Score of appending seed `later` to a chain that ends in seed `earlier`.
int64_t LinkScore(const SeedType& later, const SeedType& earlier, const ChainSettings& settings);

// The two sweep orders of the chaining.
bool ReadBeginLess(const SeedType& a, const SeedType& b);
bool ReferenceBeginLess(const SeedType& a, const SeedType& b);

// One entry of the candidate heap: the reference's ordinal in the seed map,
// the seed's ordinal in that reference's seed vector and the chain score.
struct ChainCandidate
{
    std::size_t referenceOrdinal;
    std::size_t seedOrdinal;
    int64_t score;
};

// Keeps the `capacity` best candidates; the lowest score is dropped first.
class ChainCandidateHeap
{
public:
    explicit ChainCandidateHeap(std::size_t capacity) : capacity_(capacity) {}
    void Offer(const ChainCandidate& candidate);
    // Empties the heap, lowest score first.
    std::vector<ChainCandidate> TakeLowestFirst();

private:
    std::size_t capacity_;
    std::vector<ChainCandidate> heap_;
};

// Chains the seeds of one reference: fills each seed's predecessor (npos for
// none) and chain score, and offers chain ends to the heap. `score` must hold
// each seed's own score on entry.
void ChainReferenceSeeds(const std::vector<SeedType>& seeds, std::vector<std::size_t>* predecessor,
                         std::vector<int64_t>* score, std::size_t referenceOrdinal, const ChainSettings& settings,
                         ChainCandidateHeap* heap);

inline constexpr std::size_t NoPredecessor = static_cast<std::size_t>(-1);

}  // namespace Zelvor::SparseAlignment
