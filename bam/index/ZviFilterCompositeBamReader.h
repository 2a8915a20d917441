#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bam/dataset/DataSet.h"
#include "bam/file/BamFile.h"
#include "bam/file/Compare.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviIndexedBamReader.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::BAM {
namespace internal {

// One input file of a composite reader with the record it has read ahead.
struct CompositeMergeItem
{
    explicit CompositeMergeItem(std::unique_ptr<ZviIndexedBamReader> itemReader)
        : reader{std::move(itemReader)}
    {
    }

    std::unique_ptr<ZviIndexedBamReader> reader;
    BamRecord record;
};

// Orders the items by their read-ahead records.
template <typename OrderByType>
struct CompositeMergeItemSorter
{
    bool operator()(const CompositeMergeItem& lhs, const CompositeMergeItem& rhs) const
    {
        return OrderByType{}(lhs.record, rhs.record);
    }
};

}  // namespace internal

// The records of several BAM files that a read-index filter accepts, merged
// in the record order OrderByType. Each distinct file is read once, through a
// ZviIndexedBamReader, so every file needs its ".zvi" index. Under
// Compare::None no record comes before another: the files follow one another
// in byte-wise order of their names.
template <typename OrderByType>
class ZviFilterCompositeBamReader
{
public:
    // Throws as Filter does.
    ZviFilterCompositeBamReader(const ZviFilter& filter, std::vector<std::string> bamFilenames)
        : filenames_{std::move(bamFilenames)}
    {
        Filter(filter);
    }

    ZviFilterCompositeBamReader(const ZviFilter& filter, const DataSet& dataset)
        : ZviFilterCompositeBamReader{filter, FilenamesOf(dataset)}
    {
    }

    // (Re)opens the files for a filter; a file in which it accepts nothing is
    // passed over. Files without an index are all named in one error:
    // "failed to open ZviFilterCompositeBamReader because the following files
    // are missing a ZVI file:\n" and "  <file>\n" for each.
    ZviFilterCompositeBamReader& Filter(const ZviFilter& filter)
    {
        std::set<std::string> pending{filenames_.begin(), filenames_.end()};
        std::deque<internal::CompositeMergeItem> items;

        // Files already open are filtered again rather than reopened.
        while (!mergeItems_.empty()) {
            internal::CompositeMergeItem item = std::move(mergeItems_.front());
            mergeItems_.pop_front();
            pending.erase(item.reader->Filename());
            item.reader->Filter(filter);
            if (item.reader->GetNext(item.record)) items.push_back(std::move(item));
        }

        std::vector<std::string> missingIndex;
        for (const auto& filename : pending) {
            BamFile file{filename};
            if (!file.ZelvorIndexExists()) {
                missingIndex.push_back(filename);
                continue;
            }
            internal::CompositeMergeItem item{std::make_unique<ZviIndexedBamReader>(filter, std::move(file))};
            if (item.reader->GetNext(item.record)) items.push_back(std::move(item));
        }
        if (!missingIndex.empty()) {
            std::string message =
                "failed to open ZviFilterCompositeBamReader because the following files are missing a ZVI "
                "file:\n";
            for (const auto& filename : missingIndex) message += "  " + filename + "\n";
            throw std::runtime_error{message};
        }

        mergeItems_ = std::move(items);
        numMatchingReads_ = 0;
        for (const auto& item : mergeItems_) numMatchingReads_ += item.reader->NumReads();
        UpdateSort();
        return *this;
    }

    // Hands over the next record in order; false once every file is read.
    bool GetNext(BamRecord& record)
    {
        if (mergeItems_.empty()) return false;
        // Taken out first: if reading ahead fails, the file is dropped.
        internal::CompositeMergeItem item = std::move(mergeItems_.front());
        mergeItems_.pop_front();
        std::swap(record, item.record);
        if (item.reader->GetNext(item.record)) {
            mergeItems_.push_front(std::move(item));
            UpdateSort();
        }
        return true;
    }

    // The rows the filter accepted over all files, each distinct file once.
    uint32_t NumReads() const { return numMatchingReads_; }

private:
    static std::vector<std::string> FilenamesOf(const DataSet& dataset)
    {
        std::vector<std::string> filenames;
        const auto files = dataset.BamFiles();
        filenames.reserve(files.size());
        for (const auto& file : files) filenames.push_back(file.Filename());
        return filenames;
    }

    void UpdateSort()
    {
        // Nothing can move under an order that puts no record before another.
        if constexpr (!std::is_same_v<OrderByType, Compare::None>) {
            std::stable_sort(mergeItems_.begin(), mergeItems_.end(),
                             internal::CompositeMergeItemSorter<OrderByType>{});
        }
    }

    std::deque<internal::CompositeMergeItem> mergeItems_;
    std::vector<std::string> filenames_;
    uint32_t numMatchingReads_ = 0;
};

}  // namespace Zelvor::BAM
