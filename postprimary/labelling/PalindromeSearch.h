#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/zelvor/primary/RegionLabel.h"

namespace Zelvor::Primary::Postprimary {

// A read of a circular template is the insert forward, an adapter, the insert
// reverse-complemented, the next adapter, and so on: around every adapter
// the read is locally a palindrome centred on it. This search finds such
// centres from exact k-mer matches between the read and its reverse
// complement, and merges them with the adapter calls made by alignment.
// Everything here is a pure function of its arguments.

// The adapter calls with the palindrome centres merged in, sorted by begin.
// `adapters` must be sorted by begin and lie inside `hqRegion`. A centre
// that matches no call becomes a zero-length adapter label.
std::vector<RegionLabel> PalindromeSearch(const std::string& read, const std::vector<RegionLabel>& adapters,
                                          const RegionLabel& hqRegion);

// The palindrome centres of the HQ sequence, ascending, as read positions
// (offsets plus hqBegin). `neighbours` pairs around each centre are weighed.
std::vector<uint64_t> PalindromeTrieCenter(const std::string& hqSequence, const std::vector<RegionLabel>& adapters,
                                           uint64_t hqBegin, uint64_t k, uint64_t neighbours);

// Forward code (base 4, first base most significant) and reverse-complement
// code of the k bases at `pos`. A byte that is not A, C, G or T is skipped.
std::pair<uint64_t, uint64_t> HashKmer(const std::string& sequence, uint64_t pos, uint64_t k,
                                       const std::vector<uint64_t>& powers);

// The codes of the k-mer at `pos` from those of the k-mer at pos - 1.
std::pair<uint64_t, uint64_t> UpdateKmerHash(const std::string& sequence, uint64_t pos, uint64_t k,
                                             const std::vector<uint64_t>& powers, uint64_t forward, uint64_t reverse);

}  // namespace Zelvor::Primary::Postprimary
