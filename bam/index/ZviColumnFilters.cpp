/*
 * Holds the filter parts that need more than a plain column comparison. Filter values are prepared
 * at construction; Accepts then fetches the row's column value, adjusts it where needed and passes
 * it to the shared comparison code. The two barcode filters instead build a composite of a forward
 * and a reverse filter. The hole number filter can also state its condition as ranges, without
 * looking at any index row.
 */
#include "bam/index/ZviColumnFilters.h"

#include <algorithm>
#include <limits>

#include "bam/index/ZviBarcodeFilters.h"
#include "bam/index/ZviZmwModuloFilter.h"

namespace Zelvor::BAM {
namespace {

float ClampAccuracy(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

std::vector<float> ClampAccuracies(std::vector<float> values)
{
    for (auto& v : values) v = ClampAccuracy(v);
    return values;
}

// One 64-bit hash-combining step (the multiply-xorshift mix of the boost library).
uint64_t HashCombine(uint64_t seed, uint64_t x)
{
    constexpr uint64_t m = 0xC6A4A7935BD1E995ULL;
    uint64_t k = x * m;
    k ^= k >> 47;
    k *= m;
    seed ^= k;
    seed *= m;
    seed += 0xE6546B64;
    return seed;
}

}  // namespace

// Restates the row test as a set of hole numbers, so both must change together. For example,
// LESS_THAN 10 becomes the range from the lowest int32 to 9, both ends included.
std::optional<HoleNumberRanges> ZviZmwFilter::AcceptedHoleNumbers() const
{
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t highest = std::numeric_limits<int32_t>::max();
    HoleNumberRanges accepted;
    if (multiValue_) {
        // A list supports only membership and its absence; for other types the row test throws, so
        // there is no set to report.
        if (cmp_ != Compare::EQUAL && cmp_ != Compare::NOT_EQUAL) return std::nullopt;
        for (const int32_t value : *multiValue_) accepted.Add(value);
        return cmp_ == Compare::EQUAL ? accepted : accepted.Complement();
    }
    switch (cmp_) {
        case Compare::EQUAL:
            accepted.Add(value_);
            break;
        case Compare::NOT_EQUAL:
            accepted.Add(value_);
            return accepted.Complement();
        case Compare::LESS_THAN:
            // Nothing lies below the lowest value, so the set stays empty; without the guard,
            // value_ - 1 would overflow. GREATER_THAN needs the same care at the highest value.
            if (value_ > lowest) accepted.Add(lowest, value_ - 1);
            break;
        case Compare::LESS_THAN_EQUAL:
            accepted.Add(lowest, value_);
            break;
        case Compare::GREATER_THAN:
            if (value_ < highest) accepted.Add(value_ + 1, highest);
            break;
        case Compare::GREATER_THAN_EQUAL:
            accepted.Add(value_, highest);
            break;
        default:
            return std::nullopt;
    }
    return accepted;
}

bool ZviLocalContextFilter::Accepts(const ZviRawData& index, size_t row) const
{
    const uint8_t flags = index.basicData_.ctxt_flag_.at(row);
    if (!multiValue_) {
        // The flag tests are settled here because Test throws on these two types. With flags 5 and
        // value 6 the common bit is 4, so CONTAINS accepts the row. A list skips this branch and
        // goes straight to Test.
        if (cmp_ == Compare::CONTAINS) return (flags & value_) != 0;
        if (cmp_ == Compare::NOT_CONTAINS) return (flags & value_) == 0;
    }
    return Test(flags);
}

ZviReadAccuracyFilter::ZviReadAccuracyFilter(float value, Compare::Type cmp)
    : ZviColumnFilter{ClampAccuracy(value), cmp}
{
}

ZviReadAccuracyFilter::ZviReadAccuracyFilter(std::vector<float> values, Compare::Type cmp)
    : ZviColumnFilter{ClampAccuracies(std::move(values)), cmp}
{
}

bool ZviReadAccuracyFilter::Accepts(const ZviRawData& index, size_t row) const
{
    // The row is clamped like the filter's values, so a stored -1 compares as 0 and equals a
    // filter value of 0.
    return Test(ClampAccuracy(index.basicData_.readQual_.at(row)));
}

ZviBarcodeFilter::ZviBarcodeFilter(int16_t barcode, Compare::Type cmp)
    : compositeFilter_{
          ZviFilter::Union({ZviBarcodeForwardFilter{barcode, cmp}, ZviBarcodeReverseFilter{barcode, cmp}})}
{
}

ZviBarcodesFilter::ZviBarcodesFilter(int16_t forward, int16_t reverse, Compare::Type cmp)
    : compositeFilter_{ZviFilter::Intersection(
          {ZviBarcodeForwardFilter{forward, cmp}, ZviBarcodeReverseFilter{reverse, cmp}})}
{
}

ZviZmwModuloFilter::ZviZmwModuloFilter(uint32_t denominator, uint32_t value, ZmwHashType hashType,
                                       Compare::Type cmp)
    : denominator_{denominator}, value_{value}, hashType_{hashType}, cmp_{cmp}
{
    // Refused at construction because Accepts divides by this value for each row it tests.
    if (denominator_ == 0) throw std::runtime_error{"ZMW modulo filter: the modulus must not be 0"};
}

uint32_t ZviZmwModuloFilter::Hash(uint32_t holeNumber, ZmwHashType hashType)
{
    switch (hashType) {
        case ZmwHashType::UINT32_CAST:
            return holeNumber;
        case ZmwHashType::BOOST_HASH_COMBINE: {
            // The upper 16 bits are mixed in before the lower 16, and the order affects the
            // result: 65541 goes in as 1, then 5. Only the low 32 bits of the final seed are kept.
            uint64_t seed = 0;
            seed = HashCombine(seed, holeNumber >> 16);
            seed = HashCombine(seed, holeNumber & 0xFFFF);
            return static_cast<uint32_t>(seed);
        }
    }
    throw std::runtime_error{"unsupported filter hash type"};
}

bool ZviZmwModuloFilter::Accepts(const ZviRawData& index, size_t row) const
{
    // The cast makes the remainder unsigned, so a negative hole number wraps first. With a plain
    // cast as hash, hole number 10 and denominator 4 leave 2, which is then compared with value_.
    const auto holeNumber = static_cast<uint32_t>(index.basicData_.holeNumber_.at(row));
    const uint32_t remainder = Hash(holeNumber, hashType_) % denominator_;
    return internal::CompareValue(remainder, value_, cmp_);
}

}  // namespace Zelvor::BAM
