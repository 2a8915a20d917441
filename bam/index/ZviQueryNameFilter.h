#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bam/file/Compare.h"
#include "bam/index/ZviRawData.h"

namespace Zelvor::BAM {

// Rows of given record names ("movie/hole/qStart_qEnd", "movie/hole/ccs",
// "transcript/hole"). The names are parsed once into lookup tables keyed by
// read-group number and hole number. A CCS or transcript name lists every row
// of its hole number in its read group.
class ZviQueryNameFilter
{
public:
    ZviQueryNameFilter(const std::string& name, Compare::Type cmp);
    ZviQueryNameFilter(const std::vector<std::string>& names, Compare::Type cmp);

    ZviQueryNameFilter(const ZviQueryNameFilter& other);
    ZviQueryNameFilter(ZviQueryNameFilter&&) noexcept;
    ZviQueryNameFilter& operator=(const ZviQueryNameFilter& other);
    ZviQueryNameFilter& operator=(ZviQueryNameFilter&&) noexcept;
    ~ZviQueryNameFilter();

    // EQUAL or NOT_EQUAL; other types fail when a row is tested.
    bool Accepts(const ZviRawData& index, size_t row) const;

private:
    class ZviQueryNameFilterPrivate;
    std::unique_ptr<ZviQueryNameFilterPrivate> d_;
    Compare::Type cmp_;
};

}  // namespace Zelvor::BAM
