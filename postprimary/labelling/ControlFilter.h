#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "postprimary/application/Platform.h"
#include "postprimary/labelling/ControlHit.h"
#include "postprimary/labelling/FastaEntry.h"

namespace Zelvor::Primary::Postprimary {

// Decides whether a read comes from a spike-in control template: a control
// sequence closed by a control adapter on both ends into a circle. Reads are
// seeded against an 11-mer index of that circle unrolled, the best seed chain
// is aligned in a band around it, and the alignment must pass fixed length,
// identity and accuracy gates.
//
// Built once per run and then only read: any number of threads may test
// reads at once. The SeqAn machinery stays behind `Impl` so that this header
// is cheap to include.
class ControlFilter
{
public:
    using FastaList = std::shared_ptr<std::vector<FastaEntry>>;

    // Only the first entry of each list is used. Throws std::runtime_error
    // for a platform other than 1 to 3, for empty lists and for a zero piece
    // length in the split workflow.
    ControlFilter(FastaList controls, Platform platform, FastaList controlAdapters, bool useSplitControlWorkflow,
                  uint64_t splitReadLength, uint64_t splitReferenceLength, uint64_t minChainSpan,
                  float minSeedCoverage, uint64_t minAlignedLength, float minIdentity, float minAccuracy);
    ~ControlFilter();
    ControlFilter(const ControlFilter&) = delete;
    ControlFilter& operator=(const ControlFilter&) = delete;

    // Tests one sequence as a whole.
    ControlHit BestHit(const std::string& sequence) const;
    // Tests a long sequence in pieces and joins the piece hits into one.
    ControlHit SplitHit(const std::string& sequence) const;

    // The chain and alignment gates of BestHit.
    bool AcceptChain(uint64_t span, float coverage) const;
    bool AcceptAlignment(uint64_t length, float identity, float accuracy) const;

    // The pieces (offset, length) that SplitHit tests: full pieces of
    // `pieceLength` bases, with a short remainder joined to the last one.
    static std::vector<std::pair<uint64_t, uint64_t>> SplitPieces(uint64_t sequenceLength, uint64_t pieceLength);

    bool UseSplitControlWorkflow() const { return useSplitControlWorkflow_; }
    uint64_t SplitReadLength() const { return splitReadLength_; }
    uint64_t SplitReferenceLength() const { return splitReferenceLength_; }
    uint64_t MinChainSpan() const { return minChainSpan_; }
    float MinSeedCoverage() const { return minSeedCoverage_; }
    uint64_t MinAlignedLength() const { return minAlignedLength_; }
    float MinIdentity() const { return minIdentity_; }
    float MinAccuracy() const { return minAccuracy_; }

    // The reference, index, chaining and alignment settings
    // (ControlFilterImpl.h).
    struct Impl;
    const Impl& Internals() const { return *impl_; }

private:
    FastaList controls_;
    FastaList controlAdapters_;
    bool useSplitControlWorkflow_;
    uint64_t splitReadLength_;
    uint64_t splitReferenceLength_;
    uint64_t minChainSpan_;
    float minSeedCoverage_;
    uint64_t minAlignedLength_;
    float minIdentity_;
    float minAccuracy_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Zelvor::Primary::Postprimary
