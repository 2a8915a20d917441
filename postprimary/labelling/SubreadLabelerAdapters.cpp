#include <stdexcept>
#include <string>

#include "common/api/logging/UserWarning.h"
#include "postprimary/labelling/AdapterCallResult.h"
#include "postprimary/labelling/AdapterCorrection.h"
#include "postprimary/labelling/AdapterLabeler.h"
#include "postprimary/labelling/FastaUtilities.h"
#include "postprimary/labelling/PalindromeSearch.h"
#include "postprimary/labelling/ScoringScheme.h"
#include "postprimary/labelling/SensitiveAdapterLabeler.h"
#include "postprimary/labelling/SubreadLabeler.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// Shorter than any adapter a library is made with: such a sequence matches
// by chance all along a read, and every match becomes an adapter call.
constexpr size_t shortestLikelyAdapter = 20;

}  // namespace

void SubreadLabeler::ParseAdapterFastaFile()
{
    const std::string& path = user_->adapters;
    adapterList_ = std::make_shared<std::vector<FastaEntry>>(FastaUtilities::ParseSingleFastaFile(path));
    const auto& adapters = *adapterList_;
    if (adapters.empty()) {
        if (!FastaUtilities::HoldsOnlyWhiteSpace(path)) {
            throw std::runtime_error("Adapter file " + path +
                                     " is not FASTA: no line starts with '>' (nor with '@', as in FASTQ)");
        }
        throw std::runtime_error("Adapter file is empty: " + path);
    }
    if (adapters.size() > 2) throw std::runtime_error("Adapter file contains more than two sequences");
    if (adapters.size() == 2 && adapters[0].sequence == adapters[1].sequence)
        throw std::runtime_error("Adapter file contains identical sequences. Sequences have to be unique.");
    for (const auto& adapter : adapters) {
        if (adapter.sequence.size() > 100) {
            Logging::WarnUser("Adapter sequence is longer than 100 bp! "
                              "Please make sure you are using the correct adapter fasta file");
        } else if (adapter.sequence.size() < shortestLikelyAdapter) {
            Logging::WarnUser("Adapter sequence " + adapter.id + " is only " + std::to_string(adapter.sequence.size()) +
                              " bp long, shorter than " + std::to_string(shortestLikelyAdapter) +
                              " bp! Please make sure you are using the correct adapter fasta file");
        }
    }
}

void SubreadLabeler::InitAdapterLabelers()
{
    const Platform platform = rmd_->platform;

    auto main = std::make_shared<AdapterLabeler>(adapterList_, user_->localAlnFlanking, user_->adpqc);
    main->Init(platform);
    // The options default to -1: a value that is not positive keeps the
    // platform's own threshold.
    if (user_->minSoftAccuracy > 0) main->minSoftAccuracy_ = user_->minSoftAccuracy;
    if (user_->minHardAccuracy > 0) main->minHardAccuracy_ = user_->minHardAccuracy;
    if (user_->minFlankingScore > 0) main->minFlankingScore_ = user_->minFlankingScore;
    if (user_->flankLength > 0) main->flankLength_ = user_->flankLength;
    adapterLabeler_ = std::move(main);

    auto sensitive =
        std::make_shared<AdapterLabeler>(adapterList_, SensitiveAdapterLabeler::localAlnFlanking, user_->adpqc);
    sensitive->Init(platform);
    sensitive->minSoftAccuracy_ = SensitiveAdapterLabeler::minSoftAccuracy;
    sensitive->minHardAccuracy_ = SensitiveAdapterLabeler::minHardAccuracy;
    sensitive->minFlankingScore_ = SensitiveAdapterLabeler::minFlankingScore;
    sensitive->flankLength_ = SensitiveAdapterLabeler::flankLength;
    sensitiveAdapterLabeler_ = std::move(sensitive);

    switch (platform) {
        case Platform::VD:
        case Platform::OSTREL:
        case Platform::OSTRELII:
        case Platform::PLATFORM4:
            scoringScheme_ = std::make_shared<ScoringScheme>(ScoringScheme{4, -13, -7, -7, -4});
            break;
        default:
            throw std::runtime_error("Platform not specified!");
    }
}

AdapterCallResult SubreadLabeler::CallAdapters(const EventData& events, const RegionLabel& hqRegion,
                                               bool isControl) const
{
    AdapterCallResult result{hqRegion, {}};
    // Control reads are never searched: their insert is known and carries
    // no adapter of the run's library.
    if (isControl || !adaptersLoaded_) return result;
    // An empty HQ region means the ZMW has none. The search window around it
    // can still reach an adapter, and a hit would widen the region over it:
    // an HQ region made up where primary analysis found none.
    if (hqRegion.begin == hqRegion.end) return result;
    if (static_cast<int64_t>(events.NumBases()) < static_cast<int64_t>(user_->minPolymeraseReadLength))
        return result;

    const auto& calls = events.BaseCalls();
    const std::string read(calls.begin(), calls.end());

    auto adapters = adapterLabeler_->Label(read, result.hqRegion, true);
    const auto initial = adapters.size();
    if (user_->correctAdapters) {
        const RegionLabel& hq = result.hqRegion;
        const auto outliers = FlagSubreadLengthOutliers(adapters, hq, 1.8f);
        if (user_->sensitiveAdapterSearch)
            adapters = SensitiveAdapterSearch(read, adapters, hq, outliers, *sensitiveAdapterLabeler_);
        const size_t added = adapters.size() - initial;
        const auto absent = FlagAbsentAdapters(read, adapters, *scoringScheme_, 50, 36);
        // An outlier subread without a new adapter, or sequence that repeats
        // across an adapter's neighbours: adapters are still missing, and only
        // the palindromes of the read can place them.
        if (!absent.empty() || added < outliers.size())
            adapters = PalindromeSearch(read, adapters, hq);
        else
            adapters = RemoveFalsePositives(adapters, hq);
    }
    result.adapters = std::move(adapters);
    return result;
}

}  // namespace Zelvor::Primary::Postprimary
