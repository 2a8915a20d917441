#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/Filter.h"
#include "bam/stitch/ZmwFilterSelection.h"

namespace Zelvor::Primary::Postprimary {

// What a dataset's filters keep of the ZMWs of its file pairs, found before
// any ZMW is converted.
struct FilterSelection
{
    // The filters as the dataset states them, e.g. "length >= 100".
    std::string text;
    // The ZMWs the pairs hold, with their lowest and highest hole numbers,
    // and how many of them the filters keep.
    size_t heldZmws = 0;
    int32_t firstHoleNumber = 0;
    int32_t lastHoleNumber = 0;
    size_t keptZmws = 0;
};

// The filters in the words of the dataset: each filter's properties as
// "Name Operator Value" joined by "and", several filters joined by "or".
std::string DataSetFilterText(const BAM::Filters& filters);

// What the dataset's filters keep, as `selection` found it from the records;
// nothing when the dataset has no filter. Each ZMW is rebuilt from all of its
// records, so a filter that keeps some records of a ZMW and not others is
// refused (std::runtime_error naming `datasetName`, the filters, the ZMW and
// its files): read on, the ZMW would be refused for the gap the filter made,
// in words that do not name it.
std::optional<FilterSelection> CheckDataSetFilter(const BAM::DataSet& dataset, const std::string& datasetName,
                                                  const BAM::ZmwFilterSelection& selection);

}  // namespace Zelvor::Primary::Postprimary
