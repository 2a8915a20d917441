/*
 * Computes a length or an identity from several columns of one row and passes the result to the
 * filter's comparison. Filters that use mapped columns first require the row to exist in that
 * section.
 */
#include "bam/index/ZviComputedFilters.h"

namespace Zelvor::BAM {
namespace {

// Differences wrap like the 32-bit arithmetic of the index columns instead of overflowing.
int32_t QueryLength(const ZviRawData& index, size_t row)
{
    // Subtracting as unsigned keeps wrap-around defined, and the cast back restores the sign:
    // start 10 and end 4 give -6.
    const auto qStart = static_cast<uint32_t>(index.basicData_.qStart_.at(row));
    const auto qEnd = static_cast<uint32_t>(index.basicData_.qEnd_.at(row));
    return static_cast<int32_t>(qEnd - qStart);
}

}  // namespace

bool ZviAlignedLengthFilter::Accepts(const ZviRawData& index, size_t row) const
{
    index.RequireRow(MAPPED, row);
    const auto& mapped = index.mappedData_;
    return Test(mapped.aEnd_.at(row) - mapped.aStart_.at(row));
}

bool ZviQueryLengthFilter::Accepts(const ZviRawData& index, size_t row) const
{
    return Test(QueryLength(index, row));
}

bool ZviIdentityFilter::Accepts(const ZviRawData& index, size_t row) const
{
    index.RequireRow(MAPPED, row);
    const auto [deleted, inserted] = index.mappedData_.NumDeletedAndInsertedBasesAt(row);
    const uint32_t errors = index.mappedData_.nMM_.at(row) + deleted + inserted;
    // With 2 mismatches, 1 deleted base, 1 inserted base and a query length of 100, this is 1 -
    // 4/100 = 0.96.
    const float identity = 1.0f - static_cast<float>(errors) / static_cast<float>(QueryLength(index, row));
    return Test(identity);
}

}  // namespace Zelvor::BAM
