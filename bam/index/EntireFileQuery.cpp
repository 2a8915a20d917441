#include "bam/index/EntireFileQuery.h"

#include <deque>

#include "bam/dataset/DataSet.h"
#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"

namespace Zelvor::BAM {

class EntireFileQuery::EntireFileQueryPrivate
{
public:
    std::deque<std::unique_ptr<BamReader>> readers_;
};

EntireFileQuery::EntireFileQuery(const DataSet& dataset, const size_t numThreads)
    : d_{std::make_unique<EntireFileQueryPrivate>()}
{
    for (auto& file : dataset.BamFiles())
        d_->readers_.push_back(std::make_unique<BamReader>(std::move(file), numThreads, ReadAhead::Long));
}

EntireFileQuery::~EntireFileQuery() = default;

bool EntireFileQuery::GetNext(BamRecord& record)
{
    // A reader that fails stays at the front: the error reaches the caller,
    // and no record of a later file is handed out in its place.
    while (!d_->readers_.empty()) {
        if (d_->readers_.front()->GetNext(record)) return true;
        d_->readers_.pop_front();
    }
    return false;
}

}  // namespace Zelvor::BAM
