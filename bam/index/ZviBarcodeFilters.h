#pragma once

#include <cstddef>
#include <cstdint>

#include "bam/file/Compare.h"
#include "bam/index/ZviFilter.h"

namespace Zelvor::BAM {

// A row whose forward or reverse barcode matches.
class ZviBarcodeFilter
{
public:
    ZviBarcodeFilter(int16_t barcode, Compare::Type cmp);
    bool Accepts(const ZviRawData& index, size_t row) const { return compositeFilter_.Accepts(index, row); }

private:
    ZviFilter compositeFilter_;
};

// A row whose forward and reverse barcodes both match.
class ZviBarcodesFilter
{
public:
    ZviBarcodesFilter(int16_t forward, int16_t reverse, Compare::Type cmp);
    bool Accepts(const ZviRawData& index, size_t row) const { return compositeFilter_.Accepts(index, row); }

private:
    ZviFilter compositeFilter_;
};

}  // namespace Zelvor::BAM
