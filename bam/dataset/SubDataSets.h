#pragma once

#include "bam/dataset/DataSetElement.h"

namespace Zelvor::BAM {

class DataSetBase;

// The nested datasets of a dataset (element "DataSets"), e.g. the inputs of a merge.
class SubDataSets : public internal::DataSetListElement<DataSetBase>
{
public:
    SubDataSets();
    explicit SubDataSets(const internal::FromInputXml& fromInputXml);

    // Appends a copy of the root as a plain DataSetBase (children shared,
    // namespace registry copied).
    void Add(const DataSetBase& subdataset);

    SubDataSets& operator+=(const DataSetBase& subdataset);
    SubDataSets& operator+=(const SubDataSets& other);
};

}  // namespace Zelvor::BAM
