#include "postprimary/application/InputSelection.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/file/BamFile.h"

namespace Zelvor::Primary::Postprimary {

using BAM::RecordType;

namespace {

const std::string subreadMetaType = "Zelvor.SubreadFile.SubreadBamFile";
const std::string hqRegionMetaType = "Zelvor.SubreadFile.HqRegionBamFile";

std::string UpperCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The upper-cased read type all read groups of the file agree on; empty when
// the file has none or declares none.
std::string ReadTypeOf(const std::string& path)
{
    const BAM::BamFile file{path};
    std::string held;
    for (const auto& readGroup : file.Header().ReadGroups()) {
        const std::string readType = UpperCase(readGroup.ReadType());
        if (held.empty()) {
            held = readType;
        } else if (held != readType) {
            throw std::runtime_error("Multiple read groups in " + path + ". Could not identify bam type.");
        }
    }
    return held;
}

// The white list finds its ZMWs through the read index. Without this check
// a missing one ends the run with the index reader's bare open failure.
void RequireReadIndex(const std::string& path)
{
    const BAM::BamFile file{path};
    if (!file.ZelvorIndexExists()) {
        throw std::runtime_error("A hole-number white list (--whitelistZmwNum) needs the read index beside each "
                                 "input BAM file; there is no " + file.ZelvorIndexFilename());
    }
}

}  // namespace

RecordType InputSelection::ConvertBamType(const std::string& path)
{
    const std::string readType = ReadTypeOf(path);
    if (readType == "SUBREAD") return RecordType::SUBREAD;
    if (readType == "HQREGION") return RecordType::HQREGION;
    if (readType == "SCRAP") return RecordType::SCRAP;
    if (readType == "POLYMERASE" || readType == "ZMW") return RecordType::ZMW;
    throw std::runtime_error("Read type unknown.");
}

void InputSelection::SetBamFile(const std::string& path)
{
    const RecordType type = ConvertBamType(path);
    switch (type) {
        case RecordType::SUBREAD:
        case RecordType::HQREGION:
            inputType_ = type;
            primaryBamFile_ = path;
            return;
        case RecordType::SCRAP:
            scrapsBamFile_ = path;
            return;
        case RecordType::ZMW:
            throw std::runtime_error("ZMW not allowed as input BAM file.");
        default:
            throw std::runtime_error("Read type unknown.");
    }
}

void InputSelection::Select(UserParameters& user)
{
    if (user.scrapsInputFile.empty()) {
        SelectDataSet(user);
    } else {
        SelectBamPair(user);
    }
    ApplyHqRegionOutputRule(user, inputType_);
}

void InputSelection::SelectBamPair(const UserParameters& user)
{
    if (user.primaryInputFile == user.scrapsInputFile) throw std::runtime_error("Input files are identical!");
    SetBamFile(user.primaryInputFile);
    SetBamFile(user.scrapsInputFile);
    if (primaryBamFile_.empty())
        throw std::runtime_error("Primary BAM file not set (subreads, hqregion, or polymerase)!");
    if (scrapsBamFile_.empty()) throw std::runtime_error("Scraps BAM file not set!");

    filePairs_ = {{primaryBamFile_, scrapsBamFile_}};
    useWhitelist_ = !user.whiteListZmwNumbers.Empty();
    if (useWhitelist_) {
        RequireReadIndex(primaryBamFile_);
        RequireReadIndex(scrapsBamFile_);
        whitelistStitcher_ = std::make_unique<BAM::WhitelistedZmwReadStitcher>(user.whiteListZmwNumbers,
                                                                               primaryBamFile_, scrapsBamFile_);
    } else {
        stitcher_ = std::make_unique<BAM::ZmwReadStitcher>(primaryBamFile_, scrapsBamFile_);
    }
}

namespace {

// A primary file named twice would have every one of its ZMWs converted and
// written twice, and the run would still look successful.
void RefuseRepeatedPrimaryFiles(const BAM::DataSet& dataset)
{
    std::set<std::string> seen;
    for (const auto& resource : dataset.Root().ExternalResources()) {
        const std::string& metaType = resource.MetaType();
        if (metaType != subreadMetaType && metaType != hqRegionMetaType) continue;
        const std::string path = dataset.ResolvePath(resource.ResourceId());
        std::error_code error;
        const auto canonical = std::filesystem::weakly_canonical(path, error);
        const std::string key = error ? path : canonical.string();
        if (!seen.insert(key).second) {
            throw std::runtime_error("dataset names the primary BAM file " + path + " more than once");
        }
    }
}

}  // namespace

void InputSelection::SelectDataSet(const UserParameters& user)
{
    // Processing every ZMW of a dataset when the user asked for a few would
    // hand back far more than was asked for, and without a word.
    if (!user.whiteListZmwNumbers.Empty()) {
        throw std::runtime_error(
            "A hole-number white list (--whitelistZmwNum) cannot be used with dataset input; give the "
            "primary and the scraps BAM file instead.");
    }

    const BAM::DataSet dataset{user.primaryInputFile};
    RefuseRepeatedPrimaryFiles(dataset);
    stitcher_ = std::make_unique<BAM::ZmwReadStitcher>(dataset);
    filePairs_ = BAM::ZmwReadStitcher::FilePairs(dataset);

    for (const auto& resource : dataset.Root().ExternalResources()) {
        const std::string& metaType = resource.MetaType();
        if (metaType == subreadMetaType || metaType == hqRegionMetaType) {
            inputType_ = metaType == subreadMetaType ? RecordType::SUBREAD : RecordType::HQREGION;
            break;
        }
    }
}

void InputSelection::ApplyHqRegionOutputRule(UserParameters& user, const RecordType inputType)
{
    if (user.adapters.empty() && user.controls.empty() && inputType == RecordType::HQREGION &&
        !user.polymeraseReadMode) {
        user.hqRegionMode = true;
    }
}

BAM::BamHeader InputSelection::PrimaryHeader() const
{
    if (useWhitelist_) return whitelistStitcher_->PrimaryHeader();
    if (stitcher_ && stitcher_->HasNext()) return stitcher_->PrimaryHeader();
    return BAM::BamFile{filePairs_.front().first}.Header().DeepCopy();
}

BAM::BamHeader InputSelection::ScrapsHeader() const
{
    if (useWhitelist_) return whitelistStitcher_->ScrapsHeader();
    if (stitcher_ && stitcher_->HasNext()) return stitcher_->ScrapsHeader();
    return BAM::BamFile{filePairs_.front().second}.Header().DeepCopy();
}

}  // namespace Zelvor::Primary::Postprimary
