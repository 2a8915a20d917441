#include "postprimary/application/DataSetFilterCheck.h"

#include <algorithm>
#include <stdexcept>

#include "bam/dataset/DataSetBase.h"
#include "bam/file/BamFile.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviRawData.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// The records of one ZMW in a file, and how many of them the filter keeps.
struct ZmwRows
{
    int32_t holeNumber;
    size_t rows;
    size_t kept;
};

// Per ZMW of one file, in ascending hole-number order.
std::vector<ZmwRows> RowsByZmw(const std::string& bam, const BAM::ZviFilter& filter)
{
    const BAM::ZviRawData index{BAM::BamFile{bam}.ZelvorIndexFilename()};
    const std::vector<int32_t>& holes = index.basicData_.holeNumber_;
    std::vector<ZmwRows> zmws;
    for (size_t row = 0; row < holes.size(); ++row) {
        if (zmws.empty() || zmws.back().holeNumber != holes[row]) zmws.push_back({holes[row], 0, 0});
        ++zmws.back().rows;
        if (filter.Accepts(index, row)) ++zmws.back().kept;
    }
    // A file out of hole-number order is refused once it is read; here its
    // pieces of one ZMW still count together.
    std::stable_sort(zmws.begin(), zmws.end(),
                     [](const ZmwRows& a, const ZmwRows& b) { return a.holeNumber < b.holeNumber; });
    std::vector<ZmwRows> merged;
    for (const auto& zmw : zmws) {
        if (!merged.empty() && merged.back().holeNumber == zmw.holeNumber) {
            merged.back().rows += zmw.rows;
            merged.back().kept += zmw.kept;
        } else {
            merged.push_back(zmw);
        }
    }
    return merged;
}

}  // namespace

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
        if (numFilters > 1) conditions = "(" + conditions + ")";
        text += (i == 0 ? "" : " or ") + conditions;
    }
    return text;
}

std::optional<FilterSelection> CheckDataSetFilter(
    const BAM::DataSet& dataset, const std::string& datasetName,
    const std::vector<std::pair<std::string, std::string>>& pairs)
{
    const BAM::ZviFilter filter = BAM::ZviFilter::FromDataSet(dataset);
    if (filter.IsEmpty()) return std::nullopt;
    FilterSelection selection;
    selection.text = DataSetFilterText(dataset.Root().Filters());
    for (const auto& [primary, scraps] : pairs) {
        const auto primaryZmws = RowsByZmw(primary, filter);
        const auto scrapsZmws = RowsByZmw(scraps, filter);
        // Both lists ascend: walked together, each ZMW once with the rows of both files.
        auto p = primaryZmws.begin();
        auto s = scrapsZmws.begin();
        while (p != primaryZmws.end() || s != scrapsZmws.end()) {
            ZmwRows zmw{0, 0, 0};
            const bool takePrimary =
                s == scrapsZmws.end() || (p != primaryZmws.end() && p->holeNumber <= s->holeNumber);
            const bool takeScraps =
                p == primaryZmws.end() || (s != scrapsZmws.end() && s->holeNumber <= p->holeNumber);
            if (takePrimary) zmw = *p++;
            if (takeScraps) {
                zmw.holeNumber = s->holeNumber;
                zmw.rows += s->rows;
                zmw.kept += s->kept;
                ++s;
            }
            if (zmw.kept != 0 && zmw.kept != zmw.rows) {
                throw std::runtime_error(
                    datasetName + ": the dataset's filter " + selection.text + " keeps " +
                    std::to_string(zmw.kept) + " of the " + std::to_string(zmw.rows) + " records of ZMW " +
                    std::to_string(zmw.holeNumber) + " in " + primary + " and " + scraps +
                    ": a ZMW's read is rebuilt from all of its records, so a filter must keep every record "
                    "of a "
                    "ZMW or none");
            }
            if (selection.heldZmws == 0 || zmw.holeNumber < selection.firstHoleNumber)
                selection.firstHoleNumber = zmw.holeNumber;
            if (selection.heldZmws == 0 || zmw.holeNumber > selection.lastHoleNumber)
                selection.lastHoleNumber = zmw.holeNumber;
            ++selection.heldZmws;
            if (zmw.kept != 0) ++selection.keptZmws;
        }
    }
    return selection;
}

}  // namespace Zelvor::Primary::Postprimary
