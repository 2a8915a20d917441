/*
 * Answers a filtered query over a dataset by handing the record reads and the count to one
 * composite reader, built together with the query.
 */
#include "bam/index/ZviFilterQuery.h"

#include "bam/dataset/DataSet.h"
#include "bam/file/Compare.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviFilterCompositeBamReader.h"

namespace Zelvor::BAM {

class ZviFilterQuery::ZviFilterQueryPrivate
{
public:
    ZviFilterQueryPrivate(const ZviFilter& filter, const DataSet& dataset) : reader_{filter, dataset} {}

    ZviFilterCompositeBamReader<Compare::None> reader_;
};

ZviFilterQuery::ZviFilterQuery(const ZviFilter& filter, const DataSet& dataset)
    : d_{std::make_unique<ZviFilterQueryPrivate>(filter, dataset)}
{
}

// The filter is taken from the same dataset that is then opened.
ZviFilterQuery::ZviFilterQuery(const DataSet& dataset)
    : ZviFilterQuery{ZviFilter::FromDataSet(dataset), dataset}
{
}

// Defaulted here, where the private class is complete, because unique_ptr cannot delete an
// incomplete type.
ZviFilterQuery::~ZviFilterQuery() = default;

bool ZviFilterQuery::GetNext(BamRecord& record)
{
    return d_->reader_.GetNext(record);
}

uint32_t ZviFilterQuery::NumReads() const
{
    return d_->reader_.NumReads();
}

}  // namespace Zelvor::BAM
