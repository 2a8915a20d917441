/*
 * Puts a dataset's filters into words and folds the per-pair counts of a ZmwFilterSelection into
 * one FilterSelection. The text is built before the pairs are walked, because both the refusal and
 * the returned result carry it. The first pair with a partly kept ZMW ends the walk with an
 * exception, so no totals come back in that case.
 */
#include "postprimary/application/DataSetFilterCheck.h"

#include <stdexcept>

#include "bam/dataset/DataSetBase.h"

namespace Zelvor::Primary::Postprimary {

std::string DataSetFilterText(const BAM::Filters& filters)
{
    std::string text;
    const size_t numFilters = filters.NumChildren();
    for (size_t i = 0; i < numFilters; ++i) {
        const auto& properties = filters.Child<BAM::Filter>(i).Properties();
        std::string conditions;
        for (size_t j = 0; j < properties.NumChildren(); ++j) {
            const auto& property = properties.Child<BAM::Property>(j);
            conditions += (j == 0 ? "" : " and ") + property.Name() + " " + property.Operator() + " " +
                          property.Value();
        }
        // Keeps the "and" groups apart once "or" joins them: two filters give "(length >= 100 and
        // rq >= 0.9) or (length >= 500)", a single one stays bare.
        if (numFilters > 1) conditions = "(" + conditions + ")";
        text += (i == 0 ? "" : " or ") + conditions;
    }
    return text;
}

std::optional<FilterSelection> CheckDataSetFilter(const BAM::DataSet& dataset, const std::string& datasetName,
                                                  const BAM::ZmwFilterSelection& selection)
{
    if (!selection.Filtered()) return std::nullopt;
    FilterSelection result;
    result.text = DataSetFilterText(dataset.Root().Filters());
    for (const auto& pair : selection.Pairs()) {
        if (pair.partlyKept) {
            const auto& zmw = *pair.partlyKept;
            throw std::runtime_error(
                datasetName + ": the dataset's filter " + result.text + " keeps " +
                std::to_string(zmw.keptRecords) + " of the " + std::to_string(zmw.records) +
                " records of ZMW " + std::to_string(zmw.holeNumber) + " in " + pair.primary + " and " +
                pair.scraps +
                ": a ZMW's read is rebuilt from all of its records, so a filter must keep every record of a "
                "ZMW or none");
        }
        // A pair that holds no ZMW must not bring its hole numbers into the range.
        if (pair.heldZmws == 0) continue;
        // A count still at 0 marks the first pair that holds ZMWs, whose bounds replace the
        // initial zeros; otherwise a lowest hole number of 5 would lose to 0. The count may
        // therefore grow only after both bounds are set.
        if (result.heldZmws == 0 || pair.firstHoleNumber < result.firstHoleNumber)
            result.firstHoleNumber = pair.firstHoleNumber;
        if (result.heldZmws == 0 || pair.lastHoleNumber > result.lastHoleNumber)
            result.lastHoleNumber = pair.lastHoleNumber;
        result.heldZmws += pair.heldZmws;
        result.keptZmws += pair.keptZmws;
    }
    return result;
}

}  // namespace Zelvor::Primary::Postprimary
