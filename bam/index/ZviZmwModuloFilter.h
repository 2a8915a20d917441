#pragma once

#include <cstddef>
#include <cstdint>

#include "bam/file/Compare.h"
#include "bam/index/ZviRawData.h"

namespace Zelvor::BAM {

enum class ZmwHashType : int32_t
{
    UINT32_CAST = 0,
    BOOST_HASH_COMBINE = 1,
};

// A hashed subset of ZMWs: the rows whose hole-number hash modulo the
// denominator compares with the value.
class ZviZmwModuloFilter
{
public:
    // A denominator of 0 defines no subset and is refused here.
    ZviZmwModuloFilter(uint32_t denominator, uint32_t value, ZmwHashType hashType, Compare::Type cmp);

    bool Accepts(const ZviRawData& index, size_t row) const;

    // The hash of a hole number taken as its 32 unsigned bits.
    static uint32_t Hash(uint32_t holeNumber, ZmwHashType hashType);

private:
    uint32_t denominator_;
    uint32_t value_;
    ZmwHashType hashType_;
    Compare::Type cmp_;
};

}  // namespace Zelvor::BAM
