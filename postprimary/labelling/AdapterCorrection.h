#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/labelling/ScoringScheme.h"

namespace Zelvor::Primary::Postprimary {

class AdapterLabeler;

// Checks of a read's adapter calls against the regularity of a circular
// template: its subreads (the stretches between adapters) are passes of one
// insert and so have about the same length.
//
// Adapter labels are sorted by begin, do not overlap and lie in the HQ
// region. Subread k of n adapters runs from the end of adapter k - 1 (the HQ
// begin for k = 0) to the begin of adapter k (the HQ end for k = n).

// Subreads much longer than the typical one: an adapter was probably missed
// in them. `factor` is the length ratio to the median that flags one.
std::vector<uint64_t> FlagSubreadLengthOutliers(const std::vector<RegionLabel>& adapters, const RegionLabel& hqRegion,
                                                float factor);

// Searches each flagged subread again with the looser labeller and adds at
// most one adapter to it, the best hit found.
std::vector<RegionLabel> SensitiveAdapterSearch(const std::string& read, const std::vector<RegionLabel>& adapters,
                                                const RegionLabel& hqRegion, const std::vector<uint64_t>& outliers,
                                                const AdapterLabeler& sensitiveLabeler);

// Aligns the bases around consecutive adapters of long subreads to each
// other; a strong match is taken as a sign of an adapter missed between
// them. Empty when none was found; the indices themselves carry nothing.
// Throws on a read too long for 32-bit positions.
std::vector<uint64_t> FlagAbsentAdapters(const std::string& read, const std::vector<RegionLabel>& adapters,
                                         const ScoringScheme& scoring, int32_t flank, int32_t minScore);

// Keeps the subset of adapters whose spacing best fits the typical lap: the
// step from one adapter's begin to the next one's, over subreads longer than
// 25 bases.
std::vector<RegionLabel> RemoveFalsePositives(const std::vector<RegionLabel>& adapters, const RegionLabel& hqRegion);

// The chain of positions spaced about `period` apart with the best score,
// as ascending indices into `positions` (ascending themselves).
std::vector<uint64_t> PickCandidates(std::vector<uint64_t> positions, uint64_t period);

inline uint64_t diff(uint64_t a, uint64_t b)
{
    return a > b ? a - b : b - a;
}

}  // namespace Zelvor::Primary::Postprimary
