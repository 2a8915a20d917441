#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/zelvor/primary/RegionLabel.h"
#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/bam/ProductivityInfo.h"
#include "postprimary/labelling/ControlMetrics.h"
#include "postprimary/labelling/FastaEntry.h"
#include "postprimary/labelling/RegionLabels.h"
#include "postprimary/labelling/ResultPacket.h"
#include "postprimary/labelling/AdapterCallResult.h"

namespace Zelvor::Primary::Postprimary {

class AdapterLabeler;
class ControlFilter;
struct ScoringScheme;
struct AdapterCallResult;

// The one labelling object of a run: built once from the run settings and
// run facts, then shared read-only by every worker, so every operation is
// const and thread-safe.
//
// The definitions are spread by concern: construction and read cutting in
// SubreadLabeler.cpp and SubreadLabelerCutting.cpp, adapter set-up and
// calling in SubreadLabelerAdapters.cpp, control set-up and testing in
// SubreadLabelerControls.cpp.
class SubreadLabeler
{
public:
    // Reads and checks the configured FASTA files and builds the adapter
    // labellers and the control filter they call for. Throws
    // std::runtime_error on a bad FASTA file or platform.
    SubreadLabeler(const std::shared_ptr<UserParameters>& user, const std::shared_ptr<RuntimeMetaData>& rmd);
    ~SubreadLabeler();
    SubreadLabeler(const SubreadLabeler&) = delete;
    SubreadLabeler& operator=(const SubreadLabeler&) = delete;

    // Finds the adapters of one read again; the result's adapters and HQ
    // region replace the ZMW's.
    AdapterCallResult CallAdapters(const EventData& events, const RegionLabel& hqRegion, bool isControl) const;

    // The control verdict of a ZMW; `isControl` is what the input records
    // said, kept when the test does not run.
    ControlMetrics CallControls(const ProductivityInfo& info, const EventData& events, const RegionLabel& hqRegion,
                                bool isControl) const;
    // The control test without the qualification gates.
    ControlMetrics FilterControls(const RegionLabel& hqRegion, const EventData& events) const;

    // Cuts the read into its result packets (subreads, scraps, or the whole
    // read or HQ region as the mode asks), in ascending order of start.
    // `barcodeQuality` is the ZMW's barcode score, none when it has none.
    std::vector<ResultPacket> ReadToResultPacket(const ProductivityInfo& info, const EventData& events,
                                                 const RegionLabels& labels, std::optional<double> barcodeQuality,
                                                 const ControlMetrics& control) const;

    bool AdaptersLoaded() const { return adaptersLoaded_; }
    // The labeller of the first search, with the settings in effect; none
    // without adapters.
    const AdapterLabeler* MainAdapterLabeler() const { return adapterLabeler_.get(); }
    bool ControlsLoaded() const { return controlsLoaded_; }

private:
    void ParseFastaFiles();
    // Each reads and checks its own lists; called only when its path is set.
    void ParseAdapterFastaFile();
    void ParseControlFastaFiles();
    // Build the owned objects; called only when the matching lists are loaded.
    void InitAdapterLabelers();
    void InitControlFilter();

    // Puts the input's cx values back on the rebuilt subreads, one for one.
    // A subread over a stretch the input filtered had no cx there: it keeps
    // the flags its position gives and takes none of the input's.
    static void ApplyInputContextFlags(std::vector<ResultPacket>& packets, const std::vector<uint8_t>& flags,
                                       const std::vector<RegionLabel>& inputFiltered);
    // Pass directions, adapter QC text and barcode pair of the subreads. With
    // `inputBarcodes` every subread gets that pair, and the barcodes read
    // as asymmetric when they differ; without, the pair comes from the
    // barcode labels around the subreads.
    static void AddSubreadTags(std::optional<double> barcodeQuality, std::vector<ResultPacket>& packets,
                               bool hasInputFlags, bool adpqc, int32_t asymmetric,
                               const std::optional<std::pair<int32_t, int32_t>>& inputBarcodes = std::nullopt);

    bool adaptersLoaded_ = false;
    bool controlsLoaded_ = false;
    std::shared_ptr<std::vector<FastaEntry>> adapterList_;
    std::shared_ptr<std::vector<FastaEntry>> controlList_;
    std::shared_ptr<std::vector<FastaEntry>> controlAdapterList_;
    std::shared_ptr<UserParameters> user_;
    std::shared_ptr<RuntimeMetaData> rmd_;
    // Owned by the labeller alone. Held through shared_ptr only so that this
    // header can name the types without defining them: the deleter is fixed
    // where each object is made.
    std::shared_ptr<ScoringScheme> scoringScheme_;
    std::shared_ptr<AdapterLabeler> sensitiveAdapterLabeler_;
    std::shared_ptr<AdapterLabeler> adapterLabeler_;
    std::shared_ptr<ControlFilter> controlFilter_;
};

}  // namespace Zelvor::Primary::Postprimary
