/*
 * Loads the control references and control adapters, builds the filter from them and decides
 * whether a ZMW's HQ region is control sequence. CallControls tests only reads that qualify and
 * otherwise passes on the input's verdict; FilterControls skips those gates but throws when there
 * is no filter. Both end in TestHqRegion, which cuts the region out of the base calls and turns
 * the filter's hit into a verdict. Parsing has to come before InitControlFilter, which hands the
 * parsed lists to the filter.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/api/logging/UserWarning.h"
#include "postprimary/labelling/ControlFilter.h"
#include "postprimary/labelling/FastaUtilities.h"
#include "postprimary/labelling/SubreadLabeler.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// Settings of the control test that no run parameter changes.
constexpr uint64_t minChainSpan = 200;
constexpr float minSeedCoverage = 10.0f;
constexpr uint64_t minAlignedLength = 250;
constexpr float minIdentity = 69.0f;
constexpr float minAccuracy = 64.0f;

ControlMetrics TestHqRegion(const ControlFilter& filter, const RegionLabel& hq, const EventData& events)
{
    ControlMetrics verdict;
    verdict.evaluated = true;
    verdict.isControl = false;
    const auto& calls = events.BaseCalls();
    const auto size = static_cast<int64_t>(calls.size());
    // The lower bound for the end is the clamped begin, so the range stays valid even for a region
    // that is reversed or runs past the read. With 1000 bases, 900 to 1200 becomes 900 to 1000,
    // and 1200 to 1500 becomes the empty 1000 to 1000.
    const int64_t begin = std::clamp<int64_t>(hq.begin, 0, size);
    const int64_t end = std::clamp<int64_t>(hq.end, begin, size);
    // An empty region counts as evaluated and not a control, whatever the input said.
    if (begin == end)
        return verdict;

    const std::string sequence(calls.begin() + begin, calls.begin() + end);
    const ControlHit hit =
        filter.UseSplitControlWorkflow() ? filter.SplitHit(sequence) : filter.BestHit(sequence);
    if (hit.Found())
    {
        verdict.isControl = true;
        verdict.length = static_cast<uint32_t>(hit.length);
        // The hit's accuracy is a percentage and the verdict's score a fraction: 85 becomes 0.85.
        verdict.score = hit.accuracy / 100.0f;
    }
    return verdict;
}

}  // namespace

void SubreadLabeler::ParseControlFastaFiles()
{
    controlList_ = std::make_shared<std::vector<FastaEntry>>(FastaUtilities::ParseSingleFastaFile(user_->controls));
    if (controlList_->empty())
        throw std::runtime_error("Control list is empty");

    // Read whenever controls are configured, so a run with controls also needs at least one
    // control adapter.
    controlAdapterList_ =
        std::make_shared<std::vector<FastaEntry>>(FastaUtilities::ParseSingleFastaFile(user_->controlAdapters));
    const auto& adapters = *controlAdapterList_;
    if (adapters.empty())
        throw std::runtime_error("Control adapter file is empty");
    if (adapters.size() > 2)
        throw std::runtime_error("Control adapter file contains more than two sequences");
    if (adapters.size() == 2 && adapters[0].sequence == adapters[1].sequence)
        throw std::runtime_error("Control adapter file contains identical sequences. Sequences have to be unique.");
    for (const auto& adapter : adapters)
    {
        if (adapter.sequence.size() > 100)
            Logging::WarnUser("Control adapter sequence is longer than 100 bp! "
                              "Please make sure you are using the correct adapter fasta file");
    }
}

void SubreadLabeler::InitControlFilter()
{
    controlFilter_ = std::make_shared<ControlFilter>(
        controlList_, rmd_->platform, controlAdapterList_, user_->useSplitControlWorkflow,
        static_cast<uint64_t>(user_->splitReadLength), static_cast<uint64_t>(user_->splitReferenceLength),
        minChainSpan, minSeedCoverage, minAlignedLength, minIdentity, minAccuracy);
}

ControlMetrics SubreadLabeler::CallControls(const ProductivityInfo& info, const EventData& events,
                                            const RegionLabel& hqRegion, bool isControl) const
{
    ControlMetrics verdict;
    verdict.evaluated = false;
    verdict.isControl = isControl;
    // The length limit is inclusive. Requiring loaded controls also guards the dereference of
    // controlFilter_ below, since the constructor builds the filter only in that case.
    const bool qualifies = info.productivity == ProductivityClass::P1 && controlsLoaded_ &&
                           static_cast<uint64_t>(events.NumBases()) >=
                               static_cast<uint64_t>(static_cast<int64_t>(user_->minPolymeraseReadLength));
    if (!qualifies)
        return verdict;
    return TestHqRegion(*controlFilter_, hqRegion, events);
}

ControlMetrics SubreadLabeler::FilterControls(const RegionLabel& hqRegion, const EventData& events) const
{
    if (!controlFilter_)
        throw std::runtime_error("Control filtering needs control references, and none are loaded");
    return TestHqRegion(*controlFilter_, hqRegion, events);
}

}  // namespace Zelvor::Primary::Postprimary
