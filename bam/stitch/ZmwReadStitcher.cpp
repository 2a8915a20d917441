#include "bam/stitch/ZmwReadStitcher.h"

#include <deque>
#include <stdexcept>
#include <utility>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/index/ZviFilter.h"
#include "bam/stitch/VirtualZmwReader.h"

namespace Zelvor::BAM {

namespace {

bool IsPrimaryMetaType(const std::string& metaType)
{
    return metaType == "Zelvor.SubreadFile.SubreadBamFile" ||
           metaType == "Zelvor.SubreadFile.HqRegionBamFile";
}

bool IsScrapsMetaType(const std::string& metaType)
{
    return metaType == "Zelvor.SubreadFile.ScrapsBamFile" || metaType == "Zelvor.SubreadFile.HqScrapsBamFile";
}

}  // namespace

class ZmwReadStitcher::ZmwReadStitcherPrivate
{
public:
    ZmwReadStitcherPrivate(std::deque<std::pair<std::string, std::string>> pairs, ZviFilter filter,
                           const size_t numThreads)
        : pairs_{std::move(pairs)}, filter_{std::move(filter)}, numThreads_{numThreads}
    {
        OpenNextReader();
    }

    bool HasNext() const { return currentReader_ && currentReader_->HasNext(); }

    // Passes over pairs without a ZMW. A pair that fails to open ends the
    // walk: no reader is left, and later pairs are not read.
    void OpenNextReader()
    {
        currentReader_.reset();
        while (!pairs_.empty()) {
            const auto [primary, scraps] = std::move(pairs_.front());
            pairs_.pop_front();
            try {
                currentReader_ = std::make_unique<VirtualZmwReader>(primary, scraps, filter_, numThreads_);
                if (recycler_) currentReader_->RecycleRecordsFrom(recycler_);
            } catch (...) {
                pairs_.clear();
                throw;
            }
            if (currentReader_->HasNext()) return;
        }
    }

    const VirtualZmwReader& Current(const char* what) const
    {
        if (!HasNext()) {
            throw std::runtime_error{
                std::string{
                    "no readers active, make sure you use ZmwReadStitcher::HasNext before requesting "} +
                what};
        }
        return *currentReader_;
    }

    std::deque<std::pair<std::string, std::string>> pairs_;
    std::unique_ptr<VirtualZmwReader> currentReader_;
    ZviFilter filter_;
    size_t numThreads_;
    std::shared_ptr<RecordRecycler> recycler_;
};

std::vector<std::pair<std::string, std::string>> ZmwReadStitcher::FilePairs(const DataSet& dataset)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& resource : dataset.Root().ExternalResources()) {
        if (!IsPrimaryMetaType(resource.MetaType())) continue;
        for (const auto& child : resource.ExternalResources()) {
            if (!IsScrapsMetaType(child.MetaType())) continue;
            pairs.emplace_back(dataset.ResolvePath(resource.ResourceId()),
                               dataset.ResolvePath(child.ResourceId()));
            break;
        }
    }
    // A run over no ZMW at all would look like a successful one.
    if (pairs.empty()) {
        throw std::runtime_error{
            "dataset names no subreads or HQ-region BAM file with a scraps BAM file beside it"};
    }
    return pairs;
}

ZmwReadStitcher::ZmwReadStitcher(std::string primaryPath, std::string scrapsPath, const size_t numThreads)
    : ZmwReadStitcher{std::move(primaryPath), std::move(scrapsPath), ZviFilter{}, numThreads}
{
}

ZmwReadStitcher::ZmwReadStitcher(std::string primaryPath, std::string scrapsPath, ZviFilter filter,
                                 const size_t numThreads)
    : d_{std::make_unique<ZmwReadStitcherPrivate>(
          std::deque<std::pair<std::string, std::string>>{{std::move(primaryPath), std::move(scrapsPath)}},
          std::move(filter), numThreads)}
{
}

ZmwReadStitcher::ZmwReadStitcher(const DataSet& dataset, const size_t numThreads)
{
    // The filter comes first: its errors are reported before those of the resources.
    ZviFilter filter = ZviFilter::FromDataSet(dataset);
    const auto pairs = FilePairs(dataset);
    d_ = std::make_unique<ZmwReadStitcherPrivate>(
        std::deque<std::pair<std::string, std::string>>{pairs.begin(), pairs.end()}, std::move(filter),
        numThreads);
}

ZmwReadStitcher::~ZmwReadStitcher() = default;

bool ZmwReadStitcher::HasNext() const
{
    return d_->HasNext();
}

std::vector<BamRecord> ZmwReadStitcher::NextRaw()
{
    d_->Current("next group of records");
    auto records = d_->currentReader_->NextRaw();
    if (!d_->currentReader_->HasNext()) d_->OpenNextReader();
    return records;
}

VirtualZmwBamRecord ZmwReadStitcher::Next()
{
    const BamHeader stitchedHeader = d_->Current("next record").StitchedHeader();
    auto records = d_->currentReader_->NextRaw();
    // Moves on before stitching, so that a ZMW that cannot be stitched does
    // not end the walk over the pairs.
    if (!d_->currentReader_->HasNext()) d_->OpenNextReader();
    return VirtualZmwBamRecord{std::move(records), stitchedHeader};
}

BamHeader ZmwReadStitcher::PrimaryHeader() const
{
    return d_->Current("headers").PrimaryHeader().DeepCopy();
}

BamHeader ZmwReadStitcher::ScrapsHeader() const
{
    return d_->Current("headers").ScrapsHeader().DeepCopy();
}

BamHeader ZmwReadStitcher::StitchedHeader() const
{
    return d_->Current("headers").StitchedHeader().DeepCopy();
}

BamHeader ZmwReadStitcher::SharedPrimaryHeader() const
{
    return d_->Current("headers").PrimaryHeader();
}

void ZmwReadStitcher::RecycleRecordsFrom(std::shared_ptr<RecordRecycler> recycler)
{
    d_->recycler_ = recycler;
    if (d_->currentReader_) d_->currentReader_->RecycleRecordsFrom(std::move(recycler));
}

}  // namespace Zelvor::BAM
