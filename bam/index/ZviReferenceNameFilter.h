#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bam/file/Compare.h"
#include "bam/index/ZviFilter.h"

namespace Zelvor::BAM {

// Rows aligned to given reference sequences. Names become reference ids from
// the header of the BAM file beside the index, on the first row tested (the
// filter is built before any file is known); the ids are then kept for every
// later row and index. Not for use from several threads at once.
class ZviReferenceNameFilter
{
public:
    // Only EQUAL and NOT_EQUAL are accepted for a single name.
    ZviReferenceNameFilter(std::string name, Compare::Type cmp);
    ZviReferenceNameFilter(std::vector<std::string> names, Compare::Type cmp);

    // Looks the names up in the header of the index's BAM file (its name
    // without ".zvi"). Fails with the BAM file's errors or "sequence not
    // found", leaving the filter uninitialized.
    void Initialize(const ZviRawData& index) const;

    bool Accepts(const ZviRawData& index, size_t row) const;

private:
    mutable bool initialized_ = false;
    mutable ZviFilter subFilter_;
    std::string name_;
    std::optional<std::vector<std::string>> names_;
    Compare::Type cmp_;
};

}  // namespace Zelvor::BAM
