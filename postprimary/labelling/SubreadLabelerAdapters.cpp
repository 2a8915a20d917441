#include <cstdio>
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

// The names of the first few records, for a message.
std::string Names(const std::vector<FastaEntry>& entries)
{
    constexpr size_t shown = 3;
    std::string text;
    for (size_t i = 0; i < entries.size() && i < shown; ++i) text += (i == 0 ? "" : ", ") + entries[i].id;
    return entries.size() > shown ? text + ", ..." : text;
}

// A character of a sequence as the user can find it in the file.
std::string CharacterText(const char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", static_cast<unsigned>(byte));
    return text;
}

// An adapter is searched for base by base: any other letter matches nothing
// and an adapter of N alone matches everywhere alike, so that either would
// leave every read uncut without a word.
void RefuseNonBases(const std::string& path, const FastaEntry& adapter)
{
    const std::string& bases = adapter.sequence;
    const size_t other = bases.find_first_not_of("ACGTN");
    const std::string where = "Adapter file " + path + ": sequence " + adapter.id + ": expected ";
    if (other != std::string::npos) {
        throw std::runtime_error(where + "only the bases A, C, G, T and N (either case), found " +
                                 CharacterText(bases[other]) + " at base " + std::to_string(other + 1));
    }
    if (bases.find_first_not_of('N') == std::string::npos) {
        throw std::runtime_error(where + "some of the bases A, C, G and T, found only N (" +
                                 std::to_string(bases.size()) + " bases)");
    }
}

}  // namespace

void SubreadLabeler::ParseAdapterFastaFile()
{
    const std::string& path = user_->adapters;
    // A binary file (a BAM file given by mistake, most often) would be read
    // whole and its header lines taken for records.
    if (const std::string binary = FastaUtilities::BinaryContent(path); !binary.empty())
        throw std::runtime_error("Adapter file " + path + " is not FASTA: " + binary);
    adapterList_ = std::make_shared<std::vector<FastaEntry>>(FastaUtilities::ParseSingleFastaFile(path));
    const auto& adapters = *adapterList_;
    if (adapters.empty()) {
        if (!FastaUtilities::HoldsOnlyWhiteSpace(path)) {
            throw std::runtime_error("Adapter file " + path +
                                     " is not FASTA: no line starts with '>' (nor with '@', as in FASTQ)");
        }
        throw std::runtime_error("Adapter file is empty: " + path);
    }
    if (adapters.size() > 2) {
        throw std::runtime_error("Adapter file contains more than two sequences: " + path +
                                 ": expected one or two, found " + std::to_string(adapters.size()) + " (" +
                                 Names(adapters) + ")");
    }
    for (const auto& adapter : adapters) RefuseNonBases(path, adapter);
    if (adapters.size() == 2 && adapters[0].sequence == adapters[1].sequence) {
        throw std::runtime_error("Adapter file contains identical sequences. Sequences have to be unique. " +
                                 path + ": " + adapters[0].id + " and " + adapters[1].id + " are the same");
    }
    for (const auto& adapter : adapters) {
        const std::string length = std::to_string(adapter.sequence.size());
        if (adapter.sequence.size() > 100) {
            Logging::WarnUser(
                "Adapter sequence is longer than 100 bp! "
                "Please make sure you are using the correct adapter fasta file: " +
                adapter.id + " of " + path + " is " + length + " bp long");
        } else if (adapter.sequence.size() < shortestLikelyAdapter) {
            Logging::WarnUser("Adapter sequence " + adapter.id + " of " + path + " is only " + length +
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
