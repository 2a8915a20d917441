#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/application/Platform.h"
#include "postprimary/labelling/FastaEntry.h"
#include "postprimary/labelling/ScoringScheme.h"

namespace Zelvor::Primary::Postprimary {

// Finds the adapters of one read by aligning each adapter sequence against
// the read around its HQ region. A hit is accepted by its accuracy, or, when
// the accuracy is borderline, by whether its flanks are reverse complements
// of each other, as they are around a hairpin adapter.
//
// Set up once (constructor, Init, thresholds) and then only read: every
// search is const and may run on any number of threads at once.
class AdapterLabeler
{
public:
    AdapterLabeler(std::shared_ptr<const std::vector<FastaEntry>> adapters, bool localAlnFlanking, bool adpqc);

    // The platform's thresholds and scoring; throws std::runtime_error
    // "Platform not specified!" for a platform it does not know.
    void Init(Platform platform);

    // Every accepted hit of every adapter sequence, sorted by begin and cut
    // so that no two overlap. Widens `hqRegion` to cover them. With `extend`
    // the search reaches 1.5 adapter lengths beyond the HQ region on both sides.
    std::vector<RegionLabel> Label(const std::string& read, RegionLabel& hqRegion, bool extend) const;

    // The accepted hits of one adapter sequence inside `region`, ascending.
    // Hits of one sequence are more than `spacing` bases apart.
    std::vector<RegionLabel> LabelSingleAdapter(const std::string& read, uint64_t adapterIndex,
                                                const RegionLabel& region, int32_t spacing) const;

    // The HQ region widened by 1.5 lengths of the adapter on both sides,
    // within the read.
    RegionLabel ExtendHQRegionWithAdapter(const std::string& read, const RegionLabel& hqRegion,
                                          uint64_t adapterIndex) const;

    // Drops hits of one adapter sequence that overlap or touch a hit of the
    // other, keeping the higher score (the first list's on a tie). Both lists
    // must be sorted by begin.
    static void SimplifyOverlappingIntervals(std::vector<RegionLabel>* first, std::vector<RegionLabel>* second);

    const std::vector<FastaEntry>& Adapters() const { return *adapters_; }

    // Settings. Init sets them all from the platform; the labeller's owner
    // may then replace the thresholds and the flank length.
    std::shared_ptr<const std::vector<FastaEntry>> adapters_;
    int32_t minEndCellScore_ = 0;
    int32_t spacing_ = 0;
    float minFlankingScore_ = 0.0f;
    float minSoftAccuracy_ = 0.0f;
    float minHardAccuracy_ = 0.0f;
    ScoringScheme adapterScoring_;
    ScoringScheme flankScoring_;
    int32_t flankLength_ = 0;
    bool localAlnFlanking_ = true;
    bool adpqc_ = false;
};

}  // namespace Zelvor::Primary::Postprimary
