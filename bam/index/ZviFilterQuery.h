#pragma once

#include <cstdint>
#include <memory>

#include "bam/index/QueryBase.h"

namespace Zelvor::BAM {

class DataSet;
class ZviFilter;

// The records of a dataset's BAM files whose read-index rows a filter
// accepts: the accepted records of each file in file order, the files in
// byte-wise order of their names, each distinct file once. Every file needs
// its ".zvi" index, even under an empty filter.
class ZviFilterQuery : public internal::QueryBase
{
public:
    // Throws for files without an index (all named in one error), and what
    // listing, opening and loading throws.
    ZviFilterQuery(const ZviFilter& filter, const DataSet& dataset);
    // Filtered by the dataset's own filters.
    explicit ZviFilterQuery(const DataSet& dataset);
    ~ZviFilterQuery() override;

    bool GetNext(BamRecord& record) override;

    // The rows accepted over all files, fixed at construction.
    uint32_t NumReads() const;

private:
    class ZviFilterQueryPrivate;
    std::unique_ptr<ZviFilterQueryPrivate> d_;
};

}  // namespace Zelvor::BAM
