/*
 * Filters index rows by reference name by translating the names into ids once and leaving the row
 * test to a ZviReferenceIdFilter. Accepts triggers the translation on its first call, which opens
 * the BAM file, and later calls go straight to the stored subfilter.
 */
#include "bam/index/ZviReferenceNameFilter.h"

#include <stdexcept>
#include <utility>

#include "bam/file/BamFile.h"
#include "bam/index/ZviColumnFilters.h"

namespace Zelvor::BAM {

ZviReferenceNameFilter::ZviReferenceNameFilter(std::string name, Compare::Type cmp)
    : name_{std::move(name)}, cmp_{cmp}
{
    if (cmp_ != Compare::EQUAL && cmp_ != Compare::NOT_EQUAL) {
        throw std::runtime_error{"Compare type: " + Compare::TypeToName(cmp_) +
                                 " not supported for ZviReferenceNameFilter (use one of Compare::EQUAL or "
                                 "Compare::NOT_EQUAL)."};
    }
}

ZviReferenceNameFilter::ZviReferenceNameFilter(std::vector<std::string> names, Compare::Type cmp)
    : names_{std::move(names)}, cmp_{cmp}
{
}

void ZviReferenceNameFilter::Initialize(const ZviRawData& index) const
{
    const auto& indexName = index.filename_;
    // Drops the four-character extension: "movie.bam.zvi" gives "movie.bam". Shorter names are
    // kept whole, as the unsigned size() - 4 would wrap around.
    const std::string bamName = indexName.size() < 4 ? indexName : indexName.substr(0, indexName.size() - 4);
    const BamFile bamFile{bamName};
    if (names_) {
        std::vector<int32_t> ids;
        for (const auto& name : *names_) ids.push_back(bamFile.ReferenceId(name));
        subFilter_ = ZviReferenceIdFilter{ids, cmp_};
    } else {
        subFilter_ = ZviReferenceIdFilter{bamFile.ReferenceId(name_), cmp_};
    }
    // Set last, so that a failed lookup is tried again by the next Accepts.
    initialized_ = true;
}

bool ZviReferenceNameFilter::Accepts(const ZviRawData& index, size_t row) const
{
    if (!initialized_) Initialize(index);
    return subFilter_.Accepts(index, row);
}

}  // namespace Zelvor::BAM
