#pragma once

#include <cstddef>
#include <cstdint>

#include "bam/index/ZviColumnFilter.h"
#include "bam/index/ZviRawData.h"

namespace Zelvor::BAM {

// Filters on a value computed from several columns of a row.

// aEnd - aStart, unsigned 32-bit (an inverted range wraps to a large length).
class ZviAlignedLengthFilter : public internal::ZviColumnFilter<uint32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const;
};

// qEnd - qStart, signed 32-bit.
class ZviQueryLengthFilter : public internal::ZviColumnFilter<int32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const;
};

// 1 - (mismatches + deletions + insertions) / query length, in 32-bit float;
// a query length of 0 gives an infinite or NaN identity, compared as such.
class ZviIdentityFilter : public internal::ZviColumnFilter<float>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const;
};

}  // namespace Zelvor::BAM
