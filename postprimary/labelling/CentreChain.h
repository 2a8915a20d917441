#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Zelvor::Primary::Postprimary {

// A candidate adapter centre and the palindrome pairs near it: (count, centre).
using Cluster = std::pair<uint64_t, uint64_t>;

// The best chain's scores. Entry i < n is the best chain ending at cluster i,
// entry n the best one ending at the read's end; `previous` is the cluster
// before in that chain, or -1 where the chain starts.
struct ChainScores
{
    std::vector<int32_t> score;
    std::vector<int64_t> previous;
};

// Scores chains of clusters whose steps, one centre to the next, are scored
// by `histogram` divided by `scale` (> 0) and steps of less than period / 2.2
// are not taken. A step prefers, among equal scores, the earliest cluster.
// `clusters` must ascend by centre, no centre beyond `length`.
ChainScores ScoreChain(const std::vector<Cluster>& clusters, const std::vector<uint32_t>& histogram,
                       int32_t scale, uint64_t length, uint64_t period);

// The centres of the best-scoring chain, ascending.
std::vector<uint64_t> ChainCentres(const std::vector<Cluster>& clusters,
                                   const std::vector<uint32_t>& histogram, int32_t scale, uint64_t length,
                                   uint64_t period);

}  // namespace Zelvor::Primary::Postprimary
