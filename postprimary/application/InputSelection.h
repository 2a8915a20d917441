#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/record/RecordType.h"
#include "bam/stitch/WhitelistedZmwReadStitcher.h"
#include "bam/stitch/ZmwReadStitcher.h"
#include "postprimary/application/DataSetFilterCheck.h"
#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

// The inputs of one run: which file is the primary input and which the
// scraps input, what kind of reads the primary input holds, and the stitcher
// that delivers its ZMWs. Made once on the main thread before any worker
// exists; the stitcher then belongs to the producer.
class InputSelection
{
public:
    InputSelection() = default;
    InputSelection(const InputSelection&) = delete;
    InputSelection& operator=(const InputSelection&) = delete;

    // The kind of one BAM file by the read type its read groups declare:
    // SUBREAD, HQREGION, SCRAP, or ZMW for whole-ZMW reads. Throws
    // std::runtime_error when the read groups disagree or the type is
    // unknown (no read group at all included).
    static BAM::RecordType ConvertBamType(const std::string& path);

    // Classifies one BAM file and records it as the primary or the scraps
    // input; a second file of the same kind replaces the first. Refuses
    // whole-ZMW reads as well as what ConvertBamType refuses.
    void SetBamFile(const std::string& path);

    // Chooses the inputs from the run parameters (two BAM files, or a
    // dataset XML when no scraps path is given), opens the stitcher and
    // applies the HQ-region output rule to `user`. Throws std::runtime_error
    // for unusable inputs, before any output exists.
    void Select(UserParameters& user);

    // The kind of reads the primary input holds, as Select will find it,
    // from the headers of the BAM files given or the resources of the
    // dataset; UNKNOWN when the inputs cannot be read (Select then refuses
    // them, saying why). Opens nothing for longer than it looks.
    static BAM::RecordType ExpectedInputType(const UserParameters& user);

    // A run whose primary input holds HQ regions and that calls no adapters
    // or controls writes HQ regions instead of subreads.
    static void ApplyHqRegionOutputRule(UserParameters& user, BAM::RecordType inputType);
    // Whether that rule switches HQ-region output on.
    static bool WritesHqRegions(const UserParameters& user, BAM::RecordType inputType);

    const std::string& PrimaryBamFile() const { return primaryBamFile_; }
    const std::string& ScrapsBamFile() const { return scrapsBamFile_; }
    BAM::RecordType InputType() const { return inputType_; }
    bool UseWhitelist() const { return useWhitelist_; }
    // Exactly one of the two exists after Select; UseWhitelist tells which.
    std::unique_ptr<BAM::ZmwReadStitcher>& Stitcher() { return stitcher_; }
    std::unique_ptr<BAM::WhitelistedZmwReadStitcher>& WhitelistStitcher() { return whitelistStitcher_; }

    // Private copies of the headers of the primary and the scraps file that
    // the stitcher reads first. An input without any ZMW still has headers:
    // they are then read from the first file pair itself.
    BAM::BamHeader PrimaryHeader() const;
    BAM::BamHeader ScrapsHeader() const;

    // Every (primary, scraps) file pair the run reads, in reading order: the
    // one pair of two BAM files, or each pair a dataset names.
    const std::vector<std::pair<std::string, std::string>>& FilePairs() const { return filePairs_; }

    // The top-level resources of a dataset that hold no reads and are passed
    // over: (resolved path, MetaType), in document order.
    const std::vector<std::pair<std::string, std::string>>& PassedOver() const { return passedOver_; }
    // What the user is to be told about the inputs that does not stop the
    // run (a dataset in a namespace of its own), in the order found.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // What the filters of a dataset keep; nothing without filters.
    const std::optional<FilterSelection>& DataSetFilter() const { return dataSetFilter_; }

private:
    // SetBamFile, returning the file's read type, upper-cased.
    std::string PlaceBamFile(const std::string& path);
    void SelectBamPair(const UserParameters& user);
    void SelectDataSet(const UserParameters& user);

    std::string primaryBamFile_;
    std::string scrapsBamFile_;
    BAM::RecordType inputType_ = BAM::RecordType::UNKNOWN;
    std::unique_ptr<BAM::ZmwReadStitcher> stitcher_;
    std::unique_ptr<BAM::WhitelistedZmwReadStitcher> whitelistStitcher_;
    bool useWhitelist_ = false;
    std::vector<std::pair<std::string, std::string>> filePairs_;
    std::vector<std::pair<std::string, std::string>> passedOver_;
    std::vector<std::string> warnings_;
    std::optional<FilterSelection> dataSetFilter_;
};

}  // namespace Zelvor::Primary::Postprimary
