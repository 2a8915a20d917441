#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "postprimary/labelling/PalindromePairs.h"

namespace Zelvor::Primary::Postprimary {

// The exact k-mer matches the palindrome search weighs, found in one pass over
// the k-mer starts x of `sequence`, with the codes HashKmer and UpdateKmerHash
// give (bytes other than A, C, G and T are skipped):
// - a repeat pair (x, l) where the k-mer at x last started at l, more than
//   100 bases before;
// - a palindrome pair (x + k - 1, m) where the k-mer that reads as the reverse
//   complement of the one at x last started at m, at least k bases before
//   (at x itself included).
// Both are appended in order of x. The sequence holds at least k bases.
void FindKmerMatches(const std::string& sequence, uint64_t k, std::vector<PositionPair>& palindromes,
                     std::vector<PositionPair>& repeats);

}  // namespace Zelvor::Primary::Postprimary
