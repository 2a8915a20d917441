/*
 * Parses region texts and compares half-open intervals; comparisons look at the reference name
 * first, then at emptiness, then at the bounds.
 */
#include "bam/file/GenomicInterval.h"

#include <stdexcept>
#include <vector>

#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

namespace {

std::vector<std::string> RegionPieces(const std::string& text, const char separator)
{
    auto pieces = Split(text, separator);
    if (pieces.empty() || pieces.size() > 2) throw std::runtime_error{"malformed region string"};
    return pieces;
}

}  // namespace

GenomicInterval::GenomicInterval(std::string name, const int32_t start, const int32_t stop)
    : name_{std::move(name)}, start_{start}, stop_{stop}
{
}

// "chr1:100-200" splits at the colon, then at the dash, into chr1, 100 and 200; "chr1" alone keeps
// the initial bounds.
GenomicInterval::GenomicInterval(const std::string& region) : start_{0}, stop_{WHOLE_REFERENCE_STOP}
{
    const auto pieces = RegionPieces(region, ':');
    name_ = pieces[0];
    if (pieces.size() == 1) return;
    const auto bounds = RegionPieces(pieces[1], '-');
    start_ = std::stoi(bounds[0]);
    // at() turns a missing stop into an exception, where [] would read past the vector.
    stop_ = std::stoi(bounds.at(1));
}

bool GenomicInterval::CoveredBy(const GenomicInterval& other) const
{
    if (name_ != other.name_) return false;
    if (IsEmpty()) return true;
    return other.start_ <= start_ && stop_ <= other.stop_;
}

bool GenomicInterval::Covers(const GenomicInterval& other) const
{
    return other.CoveredBy(*this);
}

bool GenomicInterval::Intersects(const GenomicInterval& other) const
{
    if (name_ != other.name_ || IsEmpty() || other.IsEmpty()) return false;
    // Strict comparisons fit the excluded stop: [10, 20) and [20, 30) only touch, so they do not
    // intersect.
    return other.start_ < stop_ && start_ < other.stop_;
}

}  // namespace Zelvor::BAM
