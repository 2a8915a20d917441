#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bam/index/ZviColumnFilter.h"
#include "bam/index/ZviRawData.h"
#include "bam/stitch/HoleNumberRanges.h"

namespace Zelvor::BAM {

// Filters that compare one index column with a value or a list of values.
// Columns are read with a bounds check: a column of a section the index lacks
// is empty, so testing any row against it fails with std::out_of_range, which
// names the index and the data it lacks.

class ZviAlignedEndFilter : public internal::ZviColumnFilter<uint32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const
    {
        index.RequireRow(MAPPED, row);
        return Test(index.mappedData_.aEnd_.at(row));
    }
};

class ZviAlignedStartFilter : public internal::ZviColumnFilter<uint32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const
    {
        index.RequireRow(MAPPED, row);
        return Test(index.mappedData_.aStart_.at(row));
    }
};

class ZviBarcodeForwardFilter : public internal::ZviColumnFilter<int16_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const
    {
        index.RequireRow(BARCODE, row);
        return Test(index.barcodeData_.bc_forward_.at(row));
    }
};

class ZviBarcodeReverseFilter : public internal::ZviColumnFilter<int16_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const
    {
        index.RequireRow(BARCODE, row);
        return Test(index.barcodeData_.bc_reverse_.at(row));
    }
};

// The stored quality is read as unsigned: the -1 of a record without barcode data reads 255.
class ZviBarcodeQualityFilter : public internal::ZviColumnFilter<uint8_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const
    {
        index.RequireRow(BARCODE, row);
        return Test(static_cast<uint8_t>(index.barcodeData_.bc_qual_.at(row)));
    }
};

// Besides the ordering comparisons: CONTAINS accepts a row holding any of the
// value's flags, NOT_CONTAINS one holding none of them.
class ZviLocalContextFilter : public internal::ZviColumnFilter<uint8_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const;
};

class ZviQueryEndFilter : public internal::ZviColumnFilter<int32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const { return Test(index.basicData_.qEnd_.at(row)); }
};

class ZviQueryStartFilter : public internal::ZviColumnFilter<int32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const { return Test(index.basicData_.qStart_.at(row)); }
};

// Accuracies are compared clamped to [0, 1], the filter's values and the rows' alike.
class ZviReadAccuracyFilter : public internal::ZviColumnFilter<float>
{
public:
    ZviReadAccuracyFilter(float value, Compare::Type cmp);
    ZviReadAccuracyFilter(std::vector<float> values, Compare::Type cmp);
    bool Accepts(const ZviRawData& index, size_t row) const;
};

class ZviReferenceEndFilter : public internal::ZviColumnFilter<uint32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const
    {
        index.RequireRow(MAPPED, row);
        return Test(index.mappedData_.tEnd_.at(row));
    }
};

class ZviReferenceIdFilter : public internal::ZviColumnFilter<int32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const
    {
        index.RequireRow(MAPPED, row);
        return Test(index.mappedData_.tId_.at(row));
    }
};

class ZviReferenceStartFilter : public internal::ZviColumnFilter<uint32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const
    {
        index.RequireRow(MAPPED, row);
        return Test(index.mappedData_.tStart_.at(row));
    }
};

class ZviZmwFilter : public internal::ZviColumnFilter<int32_t>
{
public:
    using ZviColumnFilter::ZviColumnFilter;
    bool Accepts(const ZviRawData& index, size_t row) const
    {
        return Test(index.basicData_.holeNumber_.at(row));
    }
    // Nothing for a comparison type the row test refuses.
    std::optional<HoleNumberRanges> AcceptedHoleNumbers() const;
};

}  // namespace Zelvor::BAM
