/*
 * Keeps nested datasets in a list element labelled "DataSets"; both operators append through Add.
 */
#include "bam/dataset/SubDataSets.h"

#include <vector>

#include "bam/dataset/DataSetBase.h"

namespace Zelvor::BAM {

SubDataSets::SubDataSets() : DataSetListElement{"DataSets", XsdType::DATASETS} {}

SubDataSets::SubDataSets(const internal::FromInputXml& fromInputXml)
    : DataSetListElement{"DataSets", fromInputXml, XsdType::DATASETS}
{
}

void SubDataSets::Add(const DataSetBase& subdataset)
{
    AppendChild(subdataset);
}

SubDataSets& SubDataSets::operator+=(const DataSetBase& subdataset)
{
    Add(subdataset);
    return *this;
}

SubDataSets& SubDataSets::operator+=(const SubDataSets& other)
{
    // The entries are collected before the first append, so a list added to itself is walked at
    // its old length: two entries become four.
    std::vector<const DataSetBase*> entries;
    for (const auto& subdataset : other) entries.push_back(&subdataset);
    for (const auto* subdataset : entries) Add(*subdataset);
    return *this;
}

}  // namespace Zelvor::BAM
