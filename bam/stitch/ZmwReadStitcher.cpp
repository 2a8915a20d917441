#include "bam/stitch/ZmwReadStitcher.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <utility>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/index/ZviFilter.h"
#include "bam/stitch/VirtualZmwReader.h"
#include "bam/stitch/WhitelistedZmwReadStitcher.h"

namespace Zelvor::BAM {

namespace {

const std::string subreadsMetaType = "Zelvor.SubreadFile.SubreadBamFile";
const std::string hqRegionsMetaType = "Zelvor.SubreadFile.HqRegionBamFile";
const std::string scrapsMetaType = "Zelvor.SubreadFile.ScrapsBamFile";
const std::string hqScrapsMetaType = "Zelvor.SubreadFile.HqScrapsBamFile";

bool IsPrimaryMetaType(const std::string& metaType)
{
    return metaType == subreadsMetaType || metaType == hqRegionsMetaType;
}

bool IsScrapsMetaType(const std::string& metaType)
{
    return metaType == scrapsMetaType || metaType == hqScrapsMetaType;
}

std::string Quoted(const std::string& text)
{
    return text.empty() ? "none" : "'" + text + "'";
}

// The scraps file of a primary resource. A resource of a kind not known here
// may hold ZMWs (a misspelt kind, a scraps file of another convention), and a
// second scraps file would have its ZMWs left out: both are refused rather
// than passed over.
std::string ScrapsOf(const DataSet& dataset, const ExternalResource& resource, const std::string& primary)
{
    std::string scraps;
    for (const auto& child : resource.ExternalResources()) {
        const std::string& metaType = child.MetaType();
        const std::string path = dataset.ResolvePath(child.ResourceId());
        if (IsScrapsMetaType(metaType)) {
            if (!scraps.empty()) {
                throw std::runtime_error{"resource " + primary +
                                         ": expected one scraps BAM file among its child resources, found a "
                                         "second: " + path + " (beside " + scraps + ")"};
            }
            scraps = path;
        } else if (!ZmwReadStitcher::HoldsNoReads(metaType)) {
            throw std::runtime_error{"resource " + primary + ": child resource " + path +
                                     ": MetaType: expected " + scrapsMetaType + " or " + hqScrapsMetaType +
                                     " (its scraps BAM file), or an adapter, control or reference FASTA or "
                                     "chip statistics file, found " +
                                     Quoted(metaType)};
        }
    }
    if (scraps.empty()) {
        throw std::runtime_error{"resource " + primary + ": expected a child resource of MetaType " + scrapsMetaType +
                                 " (its scraps BAM file, without which its ZMWs cannot be rebuilt), found none"};
    }
    return scraps;
}

// Read on, the second pair would hand out a ZMW again, or one below the hole
// number already reached: the output would hold the ZMW twice, or be out of
// hole-number order. The dataset is named when its file is known.
std::string OverlapMessage(const std::string& dataSet, const std::string& earlier, const int32_t earlierHole,
                           const std::string& later, const int32_t laterHole)
{
    const std::string pairs = "file pairs of the dataset" + (dataSet.empty() ? "" : " " + dataSet);
    if (earlierHole == laterHole) {
        return "ZMW " + std::to_string(laterHole) + " is in two " + pairs + ", " + earlier + " and " + later +
               "; each ZMW must be in one pair only";
    }
    return pairs + " overlap: " + later + " starts at hole number " +
           std::to_string(laterHole) + ", below hole number " + std::to_string(earlierHole) + " of " +
           earlier + "; each ZMW must be in one pair only";
}

}  // namespace

namespace {

// The ZMWs of one file pair as the stitcher walks them: every ZMW read front
// to back, or the ZMWs a filter keeps, read through the files' indexes.
class PairReader
{
public:
    virtual ~PairReader() = default;
    virtual bool HasNext() const = 0;
    virtual int32_t NextHoleNumber() const = 0;
    virtual ZmwRecords NextZmw() = 0;
    virtual BamHeader PrimaryHeader() const = 0;
    virtual BamHeader ScrapsHeader() const = 0;
    virtual BamHeader StitchedHeader() const = 0;
    virtual std::vector<FileRead> FileReads() const = 0;
    virtual void RecycleRecordsFrom(std::shared_ptr<RecordRecycler> recycler) = 0;
};

// Hands each call to the reader of one pair.
template <typename Reader>
class ForwardingPairReader : public PairReader
{
public:
    template <typename... Args>
    explicit ForwardingPairReader(Args&&... args) : reader_{std::forward<Args>(args)...}
    {
    }
    bool HasNext() const override { return reader_.HasNext(); }
    int32_t NextHoleNumber() const override { return reader_.NextHoleNumber(); }
    ZmwRecords NextZmw() override { return reader_.NextZmw(); }
    BamHeader PrimaryHeader() const override { return reader_.PrimaryHeader(); }
    BamHeader ScrapsHeader() const override { return reader_.ScrapsHeader(); }
    BamHeader StitchedHeader() const override { return reader_.StitchedHeader(); }
    std::vector<FileRead> FileReads() const override { return reader_.FileReads(); }

protected:
    Reader reader_;
};

class WholePairReader final : public ForwardingPairReader<VirtualZmwReader>
{
public:
    WholePairReader(const std::string& primary, const std::string& scraps, const size_t numThreads)
        : ForwardingPairReader{primary, scraps, numThreads}
    {
    }
    void RecycleRecordsFrom(std::shared_ptr<RecordRecycler> recycler) override
    {
        reader_.RecycleRecordsFrom(std::move(recycler));
    }
};

// Records read through an index are checked against their rows as they are
// read, so they are not read into recycled records.
class SelectedPairReader final : public ForwardingPairReader<WhitelistedZmwReadStitcher>
{
public:
    SelectedPairReader(const ZmwPairSelection& pair, const size_t numThreads)
        : ForwardingPairReader{pair.kept, pair.primary, pair.scraps, numThreads}
    {
    }
    void RecycleRecordsFrom(std::shared_ptr<RecordRecycler>) override {}
};

// A ZMW is stitched from all of its records: handed out in part it would be
// refused for the gap the filter made, in words that do not name the filter.
void RefusePartlyKeptZmws(const ZmwFilterSelection& selection)
{
    for (const auto& pair : selection.Pairs()) {
        if (!pair.partlyKept) continue;
        const auto& zmw = *pair.partlyKept;
        throw std::runtime_error{"the filter keeps " + std::to_string(zmw.keptRecords) + " of the " +
                                 std::to_string(zmw.records) + " records of ZMW " +
                                 std::to_string(zmw.holeNumber) + " in " + pair.primary + " and " +
                                 pair.scraps + "; a ZMW is read whole or not at all"};
    }
}

}  // namespace

class ZmwReadStitcher::ZmwReadStitcherPrivate
{
public:
    ZmwReadStitcherPrivate(ZmwFilterSelection selection, const size_t numThreads, std::string dataSetName)
        : filtered_{selection.Filtered()}, numThreads_{numThreads}, dataSetName_{std::move(dataSetName)}
    {
        RefusePartlyKeptZmws(selection);
        for (const auto& pair : selection.Pairs()) allPairs_.emplace_back(pair.primary, pair.scraps);
        pairs_.assign(selection.Pairs().begin(), selection.Pairs().end());
        OpenNextReader();
    }

    bool HasNext() const { return currentReader_ && currentReader_->HasNext(); }

    // Passes over pairs without a ZMW. A pair that fails to open, or whose
    // first ZMW does not come after the last one handed out, ends the walk:
    // no reader is left, and later pairs are not read.
    void OpenNextReader()
    {
        CloseReader();
        while (!pairs_.empty()) {
            const ZmwPairSelection pair = std::move(pairs_.front());
            pairs_.pop_front();
            // Nothing of it is wanted: both files are through as they are.
            if (filtered_ && pair.keptZmws == 0) {
                reads_.push_back(FileRead{pair.primary, 0, true});
                reads_.push_back(FileRead{pair.scraps, 0, true});
                continue;
            }
            try {
                if (filtered_) {
                    currentReader_ = std::make_unique<SelectedPairReader>(pair, numThreads_);
                } else {
                    currentReader_ =
                        std::make_unique<WholePairReader>(pair.primary, pair.scraps, numThreads_);
                }
                if (recycler_) currentReader_->RecycleRecordsFrom(recycler_);
                if (currentReader_->HasNext() && lastHole_ &&
                    currentReader_->NextHoleNumber() <= *lastHole_) {
                    throw std::runtime_error{OverlapMessage(dataSetName_, lastPrimary_, *lastHole_, pair.primary,
                                                            currentReader_->NextHoleNumber())};
                }
            } catch (...) {
                currentReader_.reset();
                pairs_.clear();
                throw;
            }
            currentPrimary_ = pair.primary;
            if (currentReader_->HasNext()) return;
            CloseReader();
        }
    }

    void CloseReader()
    {
        if (!currentReader_) return;
        for (auto& read : currentReader_->FileReads()) reads_.push_back(std::move(read));
        currentReader_.reset();
    }

    // The records of the next ZMW; then moves on to the next pair when this
    // one is through.
    ZmwRecords Take()
    {
        const int32_t holeNumber = currentReader_->NextHoleNumber();
        auto records = currentReader_->NextZmw();
        lastHole_ = holeNumber;
        lastPrimary_ = currentPrimary_;
        if (!currentReader_->HasNext()) OpenNextReader();
        return records;
    }

    const PairReader& Current(const char* what) const
    {
        if (!HasNext()) {
            throw std::runtime_error{
                std::string{
                    "no readers active, make sure you use ZmwReadStitcher::HasNext before requesting "} +
                what};
        }
        return *currentReader_;
    }

    std::vector<std::pair<std::string, std::string>> allPairs_;
    // The pairs not opened yet.
    std::deque<ZmwPairSelection> pairs_;
    bool filtered_;
    std::unique_ptr<PairReader> currentReader_;
    std::string currentPrimary_;
    // The last ZMW handed out and the primary file it came from.
    std::optional<int32_t> lastHole_;
    std::string lastPrimary_;
    size_t numThreads_;
    // Named when pairs overlap; empty when not known.
    std::string dataSetName_;
    std::shared_ptr<RecordRecycler> recycler_;
    // The files of the readers closed so far, and of the pairs passed over.
    std::vector<FileRead> reads_;
};

// Files that travel with a run and hold no ZMW: the adapter, control and
// reference sequences and the chip statistics.
bool ZmwReadStitcher::HoldsNoReads(const std::string& metaType)
{
    return metaType == "Zelvor.SubreadFile.AdapterFastaFile" ||
           metaType == "Zelvor.SubreadFile.ControlFastaFile" ||
           metaType == "Zelvor.SubreadFile.ChipStatsFile" ||
           metaType == "Zelvor.ReferenceFile.ReferenceFastaFile";
}

std::vector<std::pair<std::string, std::string>> ZmwReadStitcher::ListedPairs(const DataSet& dataset)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& resource : dataset.Root().ExternalResources()) {
        const std::string primary = dataset.ResolvePath(resource.ResourceId());
        if (HoldsNoReads(resource.MetaType())) continue;
        if (!IsPrimaryMetaType(resource.MetaType())) {
            throw std::runtime_error{"resource " + primary + ": MetaType: expected " + subreadsMetaType +
                                     " or " + hqRegionsMetaType +
                                     " (a primary BAM file with its scraps BAM file as "
                                     "child resource), or an adapter, control or reference FASTA or chip "
                                     "statistics file, found " +
                                     Quoted(resource.MetaType())};
        }
        pairs.emplace_back(primary, ScrapsOf(dataset, resource, primary));
    }
    // A run over no ZMW at all would look like a successful one.
    if (pairs.empty()) {
        throw std::runtime_error{
            "dataset names no subreads or HQ-region BAM file with a scraps BAM file beside it"};
    }
    return pairs;
}

std::vector<std::pair<std::string, std::string>> ZmwReadStitcher::FilePairs(const DataSet& dataset)
{
    struct Listed
    {
        std::pair<std::string, std::string> pair;
        std::optional<int32_t> firstHole;
    };
    std::vector<Listed> listed;
    for (auto& pair : ListedPairs(dataset)) {
        // One record of each file: no thread reads ahead.
        const VirtualZmwReader reader{pair.first, pair.second, 0};
        std::optional<int32_t> firstHole;
        if (reader.HasNext()) firstHole = reader.NextHoleNumber();
        listed.push_back({std::move(pair), firstHole});
    }
    // A pair without records has no place by hole number and hands out
    // nothing: it goes last.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (!a.firstHole || !b.firstHole) return a.firstHole.has_value() && !b.firstHole.has_value();
        return *a.firstHole < *b.firstHole;
    });
    for (size_t k = 1; k < listed.size(); ++k) {
        if (listed[k].firstHole && listed[k].firstHole == listed[k - 1].firstHole) {
            throw std::runtime_error{OverlapMessage(dataset.FileName(), listed[k - 1].pair.first,
                                                    *listed[k - 1].firstHole,
                                                    listed[k].pair.first, *listed[k].firstHole)};
        }
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto& entry : listed) pairs.push_back(std::move(entry.pair));
    return pairs;
}

ZmwReadStitcher::ZmwReadStitcher(std::string primaryPath, std::string scrapsPath, const size_t numThreads)
    : ZmwReadStitcher{ZmwFilterSelection{{{std::move(primaryPath), std::move(scrapsPath)}}}, numThreads}
{
}

ZmwReadStitcher::ZmwReadStitcher(std::string primaryPath, std::string scrapsPath, const ZviFilter& filter,
                                 const size_t numThreads)
    : ZmwReadStitcher{
          ZmwFilterSelection{{{std::move(primaryPath), std::move(scrapsPath)}}, filter, numThreads},
          numThreads}
{
}

ZmwReadStitcher::ZmwReadStitcher(const DataSet& dataset, const size_t numThreads)
{
    // The filter comes first: its errors are reported before those of the resources.
    const ZviFilter filter = ZviFilter::FromDataSet(dataset);
    d_ = std::make_unique<ZmwReadStitcherPrivate>(ZmwFilterSelection{FilePairs(dataset), filter, numThreads},
                                                  numThreads, dataset.FileName());
}

ZmwReadStitcher::ZmwReadStitcher(ZmwFilterSelection selection, const size_t numThreads,
                                 std::string dataSetName)
    : d_{std::make_unique<ZmwReadStitcherPrivate>(std::move(selection), numThreads, std::move(dataSetName))}
{
}

ZmwReadStitcher::~ZmwReadStitcher() = default;

bool ZmwReadStitcher::HasNext() const
{
    return d_->HasNext();
}

const std::vector<std::pair<std::string, std::string>>& ZmwReadStitcher::Pairs() const
{
    return d_->allPairs_;
}

std::vector<BamRecord> ZmwReadStitcher::NextRaw()
{
    return NextZmw().records;
}

ZmwRecords ZmwReadStitcher::NextZmw()
{
    d_->Current("next group of records");
    return d_->Take();
}

std::vector<FileRead> ZmwReadStitcher::FileReads() const
{
    std::vector<FileRead> reads = d_->reads_;
    if (d_->currentReader_) {
        for (auto& read : d_->currentReader_->FileReads()) reads.push_back(std::move(read));
    }
    return reads;
}

VirtualZmwBamRecord ZmwReadStitcher::Next()
{
    const BamHeader stitchedHeader = d_->Current("next record").StitchedHeader();
    // Moves on before stitching, so that a ZMW that cannot be stitched does
    // not end the walk over the pairs.
    auto records = d_->Take();
    return VirtualZmwBamRecord{std::move(records.records), stitchedHeader};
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
