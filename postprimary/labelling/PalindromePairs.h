#pragma once

#include <cstdint>
#include <utility>

namespace Zelvor::Primary::Postprimary {

// Two positions of the HQ sequence tied by an exact k-mer match.
// A palindrome pair is (right, left): `left` starts a k-mer and `right` ends
// a later one that reads as its reverse complement. A repeat pair is
// (later, earlier): the starts of two copies of one k-mer.
// Read positions are 32-bit: a read of many passes holds about one pair per
// base, so the width of a pair is much of the search's memory.
using PositionPair = std::pair<uint32_t, uint32_t>;

inline uint64_t Span(const PositionPair& p)
{
    return uint64_t{p.first} - p.second;
}

inline uint64_t Centre(const PositionPair& p)
{
    return (uint64_t{p.first} + p.second) / 2;
}

}  // namespace Zelvor::Primary::Postprimary
