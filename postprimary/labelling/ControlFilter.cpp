/*
 * Tests reads against a control template and reports where and how well they match. Construction
 * checks the settings, then builds the unrolled reference, its index and the aligner, which the
 * const test methods go on to share. A sequence passes through seeding, chaining, a gate on the
 * chain, banded alignment and a gate on the alignment; failing at a gate gives a default hit,
 * which counts as not found. Long sequences can instead be cut into pieces that take the same path
 * one by one, after which their hits are joined in the coordinates of the whole sequence.
 */
#include "postprimary/labelling/ControlFilter.h"

#include <algorithm>
#include <stdexcept>

#include "postprimary/labelling/ControlFilterImpl.h"
#include "postprimary/labelling/SeedChaining.h"

namespace Zelvor::Primary::Postprimary {

using namespace Zelvor::SparseAlignment;

namespace {

constexpr uint64_t defaultReferenceLength = 100000;
// A remainder shorter than this is too short to test on its own and is
// tested with the last full piece instead.
constexpr uint64_t minSeparatePiece = 2000;

char Complement(char base)
{
    switch (base)
    {
        case 'A': case 'a': return 'T';
        case 'C': case 'c': return 'G';
        case 'G': case 'g': return 'C';
        case 'T': case 't': case 'U': case 'u': return 'A';
        // Anything else would become A on conversion to DNA anyway.
        default: return 'A';
    }
}

}  // namespace

// Members are initialised in the order of their declaration, so `reference_` must stay declared
// before `aligner_`, which is given its address.
ControlFilter::Impl::Impl(const std::vector<FastaEntry>& controls, const std::vector<FastaEntry>& controlAdapters,
                          uint64_t referenceLength)
    : reference_(ControlReference(controls, controlAdapters, referenceLength))
    , aligner_(&reference_, 50, 50, 5, 15, ControlScoring(), '-')
{
    // The index keeps its own copy of the reference; building every part of
    // it now means that searches from many threads only ever read it.
    seqan::indexText(index_) = reference_;
    seqan::indexCreate(index_, seqan::QGramSADir());
}

ReferenceSet ControlFilter::Impl::ControlReference(const std::vector<FastaEntry>& controls,
                                                   const std::vector<FastaEntry>& controlAdapters,
                                                   uint64_t referenceLength)
{
    if (controls.empty())
        throw std::runtime_error("Control list is empty");
    if (controlAdapters.empty())
        throw std::runtime_error("Control adapter file is empty");
    const std::string& adapter = controlAdapters.front().sequence;
    const std::string& control = controls.front().sequence;

    // Complementing while filling from the back gives the other strand: AACG becomes CGTT. The N
    // placeholders are all overwritten.
    std::string reverse(control.size(), 'N');
    for (std::size_t t = 0; t < control.size(); ++t)
        reverse[control.size() - 1 - t] = Complement(control[t]);
    const std::string unit = adapter + control + adapter + reverse;

    std::string text;
    if (referenceLength > 0 && !unit.empty())
    {
        // Rounds up to whole units, so the text may exceed the requested length: a unit of 4100
        // and a length of 100000 give 25 copies, 102500 bases.
        const uint64_t copies = (referenceLength + unit.size() - 1) / unit.size();
        text.reserve(copies * unit.size());
        for (uint64_t i = 0; i < copies; ++i)
            text += unit;
    }
    ReferenceSet reference;
    seqan::appendValue(reference, ConvertToDnaString(text));
    return reference;
}

// Yields exactly one base per input letter, so positions in the converted read are also positions
// in the original string.
DnaString ControlFilter::Impl::ConvertToDnaString(const std::string& text)
{
    DnaString dna;
    seqan::resize(dna, text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        dna[i] = seqan::Dna(text[i]);
    return dna;
}

std::pair<uint64_t, uint64_t> ControlFilter::Impl::QueryCoordinates(const AlignmentType& alignment)
{
    const auto& row = seqan::row(alignment, 0);
    return {seqan::beginPosition(row), seqan::endPosition(row)};
}

ControlFilter::ControlFilter(FastaList controls, Platform platform, FastaList controlAdapters,
                             bool useSplitControlWorkflow, uint64_t splitReadLength, uint64_t splitReferenceLength,
                             uint64_t minChainSpan, float minSeedCoverage, uint64_t minAlignedLength,
                             float minIdentity, float minAccuracy)
    : controls_(std::move(controls))
    , controlAdapters_(std::move(controlAdapters))
    , useSplitControlWorkflow_(useSplitControlWorkflow)
    , splitReadLength_(splitReadLength)
    , splitReferenceLength_(splitReferenceLength)
    , minChainSpan_(minChainSpan)
    , minSeedCoverage_(minSeedCoverage)
    , minAlignedLength_(minAlignedLength)
    , minIdentity_(minIdentity)
    , minAccuracy_(minAccuracy)
{
    // Only null lists are caught here, before they are dereferenced below; lists without entries
    // are rejected with the same messages while the reference is built.
    if (!controls_)
        throw std::runtime_error("Control list is empty");
    if (!controlAdapters_)
        throw std::runtime_error("Control adapter file is empty");
    if (platform != Platform::VD && platform != Platform::OSTREL && platform != Platform::OSTRELII)
        throw std::runtime_error("Platform not specified!");
    if (useSplitControlWorkflow_ && splitReadLength_ == 0)
        throw std::runtime_error("Control split read length must be greater than 0");
    const uint64_t referenceLength = useSplitControlWorkflow_ ? splitReferenceLength_ : defaultReferenceLength;
    impl_ = std::make_unique<Impl>(*controls_, *controlAdapters_, referenceLength);
}

// Defined here because `unique_ptr` needs the complete `Impl` to delete it, and the public header
// only declares that type.
ControlFilter::~ControlFilter() = default;

bool ControlFilter::AcceptChain(uint64_t span, float coverage) const
{
    return span >= minChainSpan_ && coverage >= minSeedCoverage_;
}

// The identity test is a negated comparison, so a NaN identity passes it, while a NaN accuracy
// fails its own test.
bool ControlFilter::AcceptAlignment(uint64_t length, float identity, float accuracy) const
{
    return !(minIdentity_ > identity) && length >= minAlignedLength_ && accuracy >= minAccuracy_;
}

ControlHit ControlFilter::BestHit(const std::string& sequence) const
{
    const DnaString query = Impl::ConvertToDnaString(sequence);
    SeedMap seeds;
    FindSeeds<ControlSeedConfig>(&seeds, impl_->index_, query);

    const auto chains = BestChains(seeds, impl_->chainSettings_);
    // The chain settings ask for a single candidate, so any other count means there is nothing to
    // align.
    if (chains.size() != 1 || seqan::length(chains.front().second) == 0)
        return {};
    SeedChain chain;
    // Reduces the candidate's seeds to one ordered chain. The span and coverage below rely on that
    // order, taking the front seed as the start and the back seed as the end.
    seqan::chainSeedsGlobally(chain, chains.front().second, seqan::SparseChaining());
    if (seqan::empty(chain))
        return {};

    const SeedType& first = seqan::front(chain);
    const SeedType& last = seqan::back(chain);
    // The span is measured on the reference (V), whereas the covered bases are counted on the read
    // (H). Coverage is thus read bases per reference base and can differ from a pure read fraction
    // when the two advance unequally.
    const uint64_t span = seqan::endPositionV(last) - seqan::beginPositionV(first);
    // Read bases covered by seeds, each counted once however seeds overlap.
    uint64_t covered = seqan::endPositionH(first) - seqan::beginPositionH(first);
    for (std::size_t i = 1; i < seqan::length(chain); ++i)
    {
        // Starts counting where the previous seed ended: seeds at 100-111 and 105-120 add 11 and
        // then 9 bases, 20 in all. The check below keeps a seed that ends no later than the
        // previous one from wrapping the unsigned difference.
        const uint64_t from = std::max<uint64_t>(seqan::beginPositionH(chain[i]), seqan::endPositionH(chain[i - 1]));
        const uint64_t to = seqan::endPositionH(chain[i]);
        covered += to > from ? to - from : 0;
    }
    const float coverage = span == 0 ? 0.0f : static_cast<float>(covered) * 100.0f / static_cast<float>(span);
    if (!AcceptChain(span, coverage))
        return {};

    SeedType aligned;
    const auto alignment = impl_->aligner_.AlignHit(&aligned, query, ChainHit{chains.front().first, chain});
    const auto& stats = alignment.second;
    ControlHit hit;
    hit.queryStart = seqan::beginPositionH(aligned);
    hit.queryEnd = seqan::endPositionH(aligned);
    hit.length = hit.queryEnd - hit.queryStart;
    hit.coverage = coverage;
    const uint64_t errors = uint64_t{stats.numInsertions} + stats.numDeletions + stats.numMismatches;
    // Errors are set against the aligned read length: 300 errors over 2000 bases give 85 percent.
    // Many deletions can push this below zero, and an empty alignment gets -1, so neither counts
    // as found even if the gates let it through.
    hit.accuracy = hit.length == 0
                       ? -1.0f
                       : 100.0f * (1.0f - static_cast<float>(errors) / static_cast<float>(hit.length));
    if (!AcceptAlignment(hit.length, stats.alignmentIdentity, hit.accuracy))
        return {};
    return hit;
}

// With pieces of 10000, a length of 21500 gives (0, 10000) and (10000, 11500), while 23000 keeps
// its remainder as (20000, 3000). A sequence shorter than one piece is returned whole however
// short it is, and an empty one gives no pieces.
std::vector<std::pair<uint64_t, uint64_t>> ControlFilter::SplitPieces(uint64_t sequenceLength, uint64_t pieceLength)
{
    if (pieceLength == 0)
        throw std::runtime_error("Control split read length must be greater than 0");
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    const uint64_t full = sequenceLength / pieceLength;
    for (uint64_t c = 0; c < full; ++c)
        pieces.emplace_back(c * pieceLength, pieceLength);
    const uint64_t rest = sequenceLength % pieceLength;
    if (rest > 0)
    {
        if (rest < minSeparatePiece && !pieces.empty())
            pieces.back().second += rest;
        else
            pieces.emplace_back(full * pieceLength, rest);
    }
    return pieces;
}

ControlHit ControlFilter::SplitHit(const std::string& sequence) const
{
    std::vector<ControlHit> hits;
    for (const auto& [offset, length] : SplitPieces(sequence.size(), splitReadLength_))
    {
        ControlHit hit = BestHit(sequence.substr(offset, length));
        // Moves piece positions into the whole sequence. Misses are shifted too, which is harmless
        // because their accuracy stays 0 and they are skipped below.
        hit.queryStart += offset;
        hit.queryEnd += offset;
        hits.push_back(hit);
    }

    const auto first = std::find_if(hits.begin(), hits.end(), [](const ControlHit& h) { return h.Found(); });
    if (first == hits.end())
        return {};
    // `base()` of the reverse iterator points one past the last found hit, so it serves as the end
    // of the range and `std::prev` gives the hit itself.
    const auto last = std::find_if(hits.rbegin(), hits.rend(), [](const ControlHit& h) { return h.Found(); }).base();

    float weighted = 0.0f;
    float lengths = 0.0f;
    for (auto it = first; it != last; ++it)
    {
        if (!it->Found())
            continue;
        // Longer hits weigh more: 1000 bases at 90 and 3000 at 98 average to 96. The divisor
        // cannot be zero, since a found hit has a positive length.
        weighted += it->accuracy * static_cast<float>(it->length);
        lengths += static_cast<float>(it->length);
    }
    ControlHit joined;
    joined.queryStart = first->queryStart;
    joined.queryEnd = std::prev(last)->queryEnd;
    // Runs from the first found hit to the last, so missed pieces and unaligned ends in between
    // count towards the length but not towards the accuracy.
    joined.length = joined.queryEnd - joined.queryStart;
    joined.accuracy = weighted / lengths;
    return joined;
}

}  // namespace Zelvor::Primary::Postprimary
