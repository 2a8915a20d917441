#pragma once

#include <cstddef>
#include <memory>

#include "bam/index/QueryBase.h"

namespace Zelvor::BAM {

class DataSet;

// Every record of every BAM file of a dataset: the files in the dataset's
// order, each in file order; a file listed twice is read twice. Every file is
// opened at construction and closed once read. No read index is needed.
class EntireFileQuery : public internal::QueryBase
{
public:
    // Throws what listing and opening the files throws. numThreads as for
    // BamReader, for each file.
    explicit EntireFileQuery(const DataSet& dataset, size_t numThreads = 0);
    ~EntireFileQuery() override;

    bool GetNext(BamRecord& record) override;

private:
    class EntireFileQueryPrivate;
    std::unique_ptr<EntireFileQueryPrivate> d_;
};

}  // namespace Zelvor::BAM
