#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bam/file/Compare.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/index/ZviRawData.h"

namespace Zelvor::BAM {

// Rows of given read groups (EQUAL) or of all others (NOT_EQUAL). A read
// group listed with barcodes matches only rows carrying one of its pairs.
class ZviReadGroupFilter
{
public:
    // Read-group numbers as the index stores them; no barcodes.
    ZviReadGroupFilter(int32_t rgId, Compare::Type cmp);
    ZviReadGroupFilter(const std::vector<int32_t>& rgIds, Compare::Type cmp);

    // Id texts, with an optional "/forward--reverse" barcode suffix.
    ZviReadGroupFilter(const std::string& rgId, Compare::Type cmp);
    ZviReadGroupFilter(const std::vector<std::string>& rgIds, Compare::Type cmp);

    ZviReadGroupFilter(const ReadGroupInfo& readGroup, Compare::Type cmp);
    ZviReadGroupFilter(const std::vector<ReadGroupInfo>& readGroups, Compare::Type cmp);

    bool Accepts(const ZviRawData& index, size_t row) const;

private:
    using BarcodePairs = std::vector<std::pair<int16_t, int16_t>>;

    explicit ZviReadGroupFilter(Compare::Type cmp);
    void AddReadGroups(const std::vector<ReadGroupInfo>& readGroups);

    std::unordered_map<int32_t, std::optional<BarcodePairs>> lookup_;
    Compare::Type cmp_;
};

}  // namespace Zelvor::BAM
