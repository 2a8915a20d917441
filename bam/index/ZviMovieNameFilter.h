#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bam/file/Compare.h"
#include "bam/index/ZviFilter.h"

namespace Zelvor::BAM {

// Rows of the read groups of given movies. Movie names become read-group
// numbers when the filter is built, so a row costs one lookup.
class ZviMovieNameFilter
{
public:
    ZviMovieNameFilter(const std::string& movieName, Compare::Type cmp);
    ZviMovieNameFilter(const std::vector<std::string>& movieNames, Compare::Type cmp);

    // EQUAL or NOT_EQUAL; other types fail when a row is tested.
    bool Accepts(const ZviRawData& index, size_t row) const;

private:
    ZviFilter movieFilter_;
    Compare::Type cmp_;
};

}  // namespace Zelvor::BAM
