/*
 * Decides row by row whether an index row belongs to a chosen set of read groups. The public
 * constructors reduce their arguments to one lookup table keyed by read-group number, whose value
 * is either unset (the whole group) or a list of barcode pairs. Accepts looks up the row's number
 * there and reads the barcode columns only when the entry found has pairs.
 */
#include "bam/index/ZviReadGroupFilter.h"

#include <algorithm>
#include <stdexcept>

namespace Zelvor::BAM {
namespace {

std::vector<ReadGroupInfo> ReadGroupsOf(const std::vector<std::string>& ids)
{
    std::vector<ReadGroupInfo> readGroups;
    readGroups.reserve(ids.size());
    for (const auto& id : ids) readGroups.push_back(ReadGroupInfo{}.Id(id));
    return readGroups;
}

}  // namespace

// The public constructors all end up delegating here, so an unsupported compare type throws before
// any read group is entered.
ZviReadGroupFilter::ZviReadGroupFilter(Compare::Type cmp) : cmp_{cmp}
{
    if (cmp_ != Compare::EQUAL && cmp_ != Compare::NOT_EQUAL) {
        throw std::runtime_error{
            "Unsupported compare type for this property. Read group filter can only compare EQUAL or "
            "NOT_EQUAL"};
    }
}

ZviReadGroupFilter::ZviReadGroupFilter(int32_t rgId, Compare::Type cmp)
    : ZviReadGroupFilter{std::vector<int32_t>{rgId}, cmp}
{
}

ZviReadGroupFilter::ZviReadGroupFilter(const std::vector<int32_t>& rgIds, Compare::Type cmp)
    : ZviReadGroupFilter{cmp}
{
    for (const auto rgId : rgIds) lookup_.try_emplace(rgId);
}

ZviReadGroupFilter::ZviReadGroupFilter(const std::string& rgId, Compare::Type cmp)
    : ZviReadGroupFilter{std::vector<std::string>{rgId}, cmp}
{
}

ZviReadGroupFilter::ZviReadGroupFilter(const std::vector<std::string>& rgIds, Compare::Type cmp)
    : ZviReadGroupFilter{cmp}
{
    AddReadGroups(ReadGroupsOf(rgIds));
}

ZviReadGroupFilter::ZviReadGroupFilter(const ReadGroupInfo& readGroup, Compare::Type cmp)
    : ZviReadGroupFilter{std::vector<ReadGroupInfo>{readGroup}, cmp}
{
}

ZviReadGroupFilter::ZviReadGroupFilter(const std::vector<ReadGroupInfo>& readGroups, Compare::Type cmp)
    : ZviReadGroupFilter{cmp}
{
    AddReadGroups(readGroups);
}

// Once any listed read group of a number carries barcodes, that number
// matches only its listed pairs.
void ZviReadGroupFilter::AddReadGroups(const std::vector<ReadGroupInfo>& readGroups)
{
    for (const auto& readGroup : readGroups) {
        // Indexing creates an unset entry for a new number and keeps an existing one. Listing
        // number 5 plain and also with (1, 2) leaves just the pair (1, 2), in either order.
        auto& entry = lookup_[ReadGroupInfo::IdToInt(readGroup.Id())];
        if (const auto& barcodes = readGroup.Barcodes()) {
            if (!entry) entry.emplace();
            entry->emplace_back(static_cast<int16_t>(barcodes->first),
                                static_cast<int16_t>(barcodes->second));
        }
    }
}

bool ZviReadGroupFilter::Accepts(const ZviRawData& index, size_t row) const
{
    bool matched = false;
    const auto found = lookup_.find(index.basicData_.rgId_.at(row));
    if (found != lookup_.end()) {
        if (!found->second) {
            matched = true;
        } else {
            index.RequireRow(BARCODE, row);
            const std::pair<int16_t, int16_t> rowBarcodes{index.barcodeData_.bc_forward_.at(row),
                                                          index.barcodeData_.bc_reverse_.at(row)};
            const auto& pairs = *found->second;
            matched = std::find(pairs.begin(), pairs.end(), rowBarcodes) != pairs.end();
        }
    }
    // The inversion covers barcodes too: with group 5 listed with (1, 2), a row of group 5
    // carrying (3, 4) passes under NOT_EQUAL. An empty table passes no row under EQUAL and every
    // row under NOT_EQUAL.
    return cmp_ == Compare::EQUAL ? matched : !matched;
}

}  // namespace Zelvor::BAM
