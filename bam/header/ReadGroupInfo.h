#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "bam/header/ReadGroupVocabulary.h"

namespace Zelvor::BAM {

// One @RG entry of a SAM header: the SAM fields, the facts carried in its DS
// description (read type, feature tags and frame codecs, kits, barcodes) and
// the id with its optional barcode suffix "base/forward--reverse".
class ReadGroupInfo
{
public:
    using BarcodePair = std::pair<uint16_t, uint16_t>;  // forward, reverse

    ReadGroupInfo() = default;
    // A barcoded read group: id "baseId/forward--reverse".
    ReadGroupInfo(std::string baseId, BarcodePair barcodes);

    // Parses one whole @RG line (prefix included, no line end). Throws what
    // the id, description and platform-model parsers throw, and
    // std::out_of_range for lines or fields too short.
    static ReadGroupInfo FromSam(const std::string& line);

    // The @RG line without a line end. Throws std::runtime_error for values
    // that cannot be written (see CheckedSamTag) or enumerations out of range.
    std::string ToSam() const;

    // The DS description text and back (key=value items joined by ';').
    std::string EncodeSamDescription() const;
    void DecodeSamDescription(const std::string& description);
    void DecodeBarcodeKey(const std::string& key, std::string value);
    void DecodeFrameCodecKey(const std::string& key, std::string value);

    // The base id (text before any '/') read as a hexadecimal number, and back
    // as exactly eight lower-case hex digits.
    static int32_t IdToInt(const std::string& id);
    static std::string IntToId(int32_t id);

    // The chemistry named by the binding kit, sequencing kit and basecaller
    // major.minor; throws when the combination is unknown.
    static std::string SequencingChemistryFromTriple(const std::string& bindingKit,
                                                     const std::string& sequencingKit,
                                                     const std::string& basecallerVersion);

    // Equal in everything but the cached chemistry, the barcode pair and the
    // base id (the last two follow from the id).
    bool operator==(const ReadGroupInfo& other) const;

    // --- identity
    const std::string& Id() const { return id_; }
    // Sets the id and derives the base id and the barcode pair from it.
    // Throws std::runtime_error for a malformed barcode suffix.
    ReadGroupInfo& Id(std::string id);
    const std::string& BaseId() const { return baseId_; }
    const std::optional<BarcodePair>& Barcodes() const { return barcodes_; }

    // --- SAM fields
    const std::string& SequencingCenter() const { return sequencingCenter_; }
    const std::string& Date() const { return date_; }
    const std::string& FlowOrder() const { return flowOrder_; }
    const std::string& KeySequence() const { return keySequence_; }
    const std::string& Library() const { return library_; }
    const std::string& Programs() const { return programs_; }
    const std::string& PredictedInsertSize() const { return predictedInsertSize_; }
    const std::string& MovieName() const { return movieName_; }
    const std::string& Sample() const { return sample_; }
    PlatformModelType PlatformModel() const { return platformModel_; }
    // Whether the platform model was given (read from a PM field or set);
    // without one, PlatformModel holds a default.
    bool HasPlatformModel() const { return hasPlatformModel_; }
    ReadGroupInfo& SequencingCenter(std::string value);
    ReadGroupInfo& Date(std::string value);
    ReadGroupInfo& FlowOrder(std::string value);
    ReadGroupInfo& KeySequence(std::string value);
    ReadGroupInfo& Library(std::string value);
    ReadGroupInfo& Programs(std::string value);
    ReadGroupInfo& PredictedInsertSize(std::string value);
    ReadGroupInfo& MovieName(std::string value);
    ReadGroupInfo& Sample(std::string value);
    ReadGroupInfo& PlatformModel(PlatformModelType model);

    // --- description
    const std::string& ReadType() const { return readType_; }
    const std::string& BindingKit() const { return bindingKit_; }
    const std::string& SequencingKit() const { return sequencingKit_; }
    const std::string& BasecallerVersion() const { return basecallerVersion_; }
    // Looked up once and cached; setting a kit or the basecaller version drops
    // the cache. Not safe to call on one record from two threads at once.
    std::string SequencingChemistry() const;
    const std::string& FrameRateHz() const { return frameRateHz_; }
    bool Control() const { return control_; }
    FrameCodec IpdCodec() const { return ipdCodec_; }
    FrameCodec PulseWidthCodec() const { return pulseWidthCodec_; }
    ReadGroupInfo& ReadType(std::string value);
    ReadGroupInfo& BindingKit(std::string value);
    ReadGroupInfo& SequencingKit(std::string value);
    ReadGroupInfo& BasecallerVersion(std::string value);
    ReadGroupInfo& FrameRateHz(std::string value);
    ReadGroupInfo& Control(bool control);
    // Set the codec and the tag that carries the feature ("ip" / "pw" when
    // the tag is empty).
    ReadGroupInfo& IpdCodec(FrameCodec codec, std::string tag = {});
    ReadGroupInfo& PulseWidthCodec(FrameCodec codec, std::string tag = {});

    // Feature kinds and the BAM tags that carry them.
    const std::map<BaseFeature, std::string>& Features() const { return features_; }
    // The tag of a feature; empty when the read group does not carry it.
    std::string BaseFeatureTag(BaseFeature feature) const;
    ReadGroupInfo& BaseFeatureTag(BaseFeature feature, std::string tag);
    ReadGroupInfo& Features(std::map<BaseFeature, std::string> features);

    // --- barcode set; the getters refuse when the description named no file
    bool HasBarcodeData() const { return hasBarcodeData_; }
    std::string BarcodeFile() const;
    std::string BarcodeHash() const;
    uint64_t BarcodeCount() const;
    BarcodeModeType BarcodeMode() const { return barcodeMode_; }
    BarcodeQualityType BarcodeQuality() const;
    ReadGroupInfo& HasBarcodeData(bool hasData);
    ReadGroupInfo& BarcodeFile(std::string file);
    ReadGroupInfo& BarcodeHash(std::string hash);
    ReadGroupInfo& BarcodeCount(uint64_t count);
    ReadGroupInfo& BarcodeMode(BarcodeModeType mode);
    ReadGroupInfo& BarcodeQuality(BarcodeQualityType quality);
    // The barcode keys (BarcodeFile, BarcodeHash, BarcodeCount, BarcodeMode,
    // BarcodeQuality) the decoded description named, empty values included:
    // a set named in part is told apart from one not named at all.
    const std::set<std::string>& DescribedBarcodeKeys() const { return describedBarcodeKeys_; }

    // --- other @RG fields, written after PM in tag order
    const std::map<std::string, std::string>& CustomTags() const { return custom_; }
    ReadGroupInfo& CustomTags(std::map<std::string, std::string> custom);

private:
    std::string id_;
    std::string sequencingCenter_;
    std::string date_;
    std::string flowOrder_;
    std::string keySequence_;
    std::string library_;
    std::string programs_;
    std::string predictedInsertSize_;
    std::string movieName_;
    std::string sample_;
    PlatformModelType platformModel_ = PlatformModelType::OSTREL;
    bool hasPlatformModel_ = false;
    std::string readType_ = "UNKNOWN";
    std::string bindingKit_;
    std::string sequencingKit_;
    std::string basecallerVersion_;
    mutable std::string sequencingChemistry_;
    std::string frameRateHz_;
    bool control_ = false;
    FrameCodec ipdCodec_ = FrameCodec::V1;
    FrameCodec pulseWidthCodec_ = FrameCodec::V1;
    bool hasBarcodeData_ = false;
    std::string barcodeFile_;
    std::string barcodeHash_;
    uint64_t barcodeCount_ = 0;
    BarcodeModeType barcodeMode_ = BarcodeModeType::NONE;
    BarcodeQualityType barcodeQuality_ = BarcodeQualityType::NONE;
    std::map<BaseFeature, std::string> features_;
    std::optional<BarcodePair> barcodes_;
    std::set<std::string> describedBarcodeKeys_;
    std::string baseId_;
    std::map<std::string, std::string> custom_;
};

}  // namespace Zelvor::BAM
