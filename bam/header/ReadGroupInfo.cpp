/*
 * Holds one @RG line of a SAM header as a model that can be read, changed, compared and written.
 * FromSam hands the ID to Id, which splits off a barcode suffix, and DS to DecodeSamDescription;
 * ToSam writes the line again with EncodeSamDescription supplying DS. Three fields depend on
 * others and must move with them: the base id and barcodes follow the id, and the cached chemistry
 * name follows the kits and basecaller version. Barcode details count only while hasBarcodeData_
 * is set.
 */
#include "bam/header/ReadGroupInfo.h"

#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "bam/header/NamedConversion.h"
#include "bam/header/ReadGroupRefused.h"
#include "bam/header/SamHeaderFields.h"
#include "bam/header/SamHeaderKeys.h"
#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

namespace Keys = ReadGroupKeys;

namespace {

// Writes the form that Id reads back: the pair 3 and 7 becomes "3--7".
std::string BarcodeSuffix(const ReadGroupInfo::BarcodePair& barcodes)
{
    return std::to_string(barcodes.first) + "--" + std::to_string(barcodes.second);
}

[[noreturn]] void ThrowMalformedId(const std::string& id)
{
    throw std::runtime_error{"could not fetch barcodes from malformatted read group ID: " + id +
                             " Must be in the form: {RGID_STRING}/{bcForward}--{bcReverse}"};
}

// A barcode index as written in an id suffix. Indexes are 16-bit; a larger
// number is refused rather than folded onto another barcode.
uint16_t BarcodeIndex(const std::string& field, const std::string& id)
{
    unsigned long index = 0;
    try {
        // An empty or non-numeric field makes stoul throw; the catch turns that into the message
        // that shows the whole id.
        index = std::stoul(field, nullptr, 10);
    } catch (const std::exception&) {
        ThrowMalformedId(id);
    }
    // 65535 is the largest index accepted. Without this check the cast below would turn 65536 into
    // 0.
    if (index > std::numeric_limits<uint16_t>::max()) ThrowMalformedId(id);
    return static_cast<uint16_t>(index);
}

PlatformModelType PlatformModelOf(const std::string& value, const std::string& id)
{
    try {
        return PlatformModelFromName(value);
    } catch (const std::out_of_range&) {
        // The refusal names the read group and shows an empty value in words, since a blank in the
        // message would be easy to miss.
        throw ReadGroupRefused{"Unsupported source platform", id, "PM",
                               "the platform model, OSTREL or OSTRELII",
                               value.empty() ? "an empty value" : value};
    }
}

}  // namespace

// id_ reads baseId before baseId_ moves it away. Members are initialised in the order of their
// declaration, so id_ has to be declared before baseId_.
ReadGroupInfo::ReadGroupInfo(std::string baseId, const BarcodePair barcodes)
    : id_{baseId + '/' + BarcodeSuffix(barcodes)}, barcodes_{barcodes}, baseId_{std::move(baseId)}
{
}

// Sets the id and the two members derived from it. "abcd1234/3--7" gives the base id "abcd1234"
// and the barcodes 3 and 7; an id without a slash is its own base id and has no barcodes.
ReadGroupInfo& ReadGroupInfo::Id(std::string id)
{
    // Barcodes of an earlier id must not survive when the new one has no suffix.
    barcodes_.reset();
    const auto slash = id.find('/');
    if (slash != std::string::npos) {
        // "{base}/{forward}--{reverse}": split at '-' gives forward, an empty
        // middle piece and reverse.
        const auto fields = Split(id.substr(slash + 1), '-');
        // A single dash, as in "3-7", gives two pieces and is refused.
        if (fields.size() != 3) ThrowMalformedId(id);
        barcodes_ = BarcodePair{BarcodeIndex(fields[0], id), BarcodeIndex(fields[2], id)};
    }
    // Without a slash the position is npos, and substr then takes the whole id. This has to run
    // before the id is moved below.
    baseId_ = id.substr(0, slash);
    id_ = std::move(id);
    return *this;
}

// Reads the part before the slash as hexadecimal, so ids that differ only in barcodes give the
// same number. A base that does not start with a hexadecimal number throws from stoul.
int32_t ReadGroupInfo::IdToInt(const std::string& id)
{
    const auto base = id.substr(0, id.find('/'));
    // Going through uint32_t keeps the 32-bit pattern, so "ffffffff" becomes -1. IntToId reverses
    // this.
    return static_cast<int32_t>(static_cast<uint32_t>(std::stoul(base, nullptr, 16)));
}

std::string ReadGroupInfo::IntToId(const int32_t id)
{
    std::ostringstream out;
    // The cast to unsigned makes -1 print as "ffffffff", and the fill keeps leading zeros, so 255
    // becomes "000000ff".
    out << std::hex << std::nouppercase << std::setw(8) << std::setfill('0') << static_cast<uint32_t>(id);
    return out.str();
}

// Builds the line without a line end, in a fixed tag order with the custom tags last. ID, PL and
// PM are written whatever the members hold, while the text members passed to the helper below are
// left out when empty.
std::string ReadGroupInfo::ToSam() const
{
    const auto& line = SamHeaderKeys::ReadGroupLine;
    std::string out = line;
    out += CheckedSamTag(line, Keys::Id, id_);
    // The platform is a constant and not a member, which is why FromSam drops the value it reads.
    out += CheckedSamTag(line, Keys::Platform, Keys::PlatformValue);
    const auto description = EncodeSamDescription();
    if (!description.empty()) out += CheckedSamTag(line, Keys::Description, description);
    const auto optional = [&](const std::string& tag, const std::string& value) {
        if (!value.empty()) out += CheckedSamTag(line, tag, value);
    };
    optional(Keys::SequencingCenter, sequencingCenter_);
    optional(Keys::Date, date_);
    optional(Keys::FlowOrder, flowOrder_);
    optional(Keys::KeySequence, keySequence_);
    optional(Keys::Library, library_);
    optional(Keys::Programs, programs_);
    optional(Keys::PredictedInsertSize, predictedInsertSize_);
    optional(Keys::MovieName, movieName_);
    optional(Keys::Sample, sample_);
    // Written from the parsed pair, so BC cannot disagree with the suffix of the id.
    if (barcodes_) out += CheckedSamTag(line, Keys::Barcodes, BarcodeSuffix(*barcodes_));
    out += CheckedSamTag(line, Keys::PlatformModel, PlatformModelName(platformModel_));
    for (const auto& [tag, value] : custom_) out += CheckedSamTag(line, tag, value);
    return out;
}

// Sorts the fields into members in the order they stand on the line; tags without a member are
// kept as custom tags. Errors from the description, the id or the platform model reach the caller.
ReadGroupInfo ReadGroupInfo::FromSam(const std::string& line)
{
    ReadGroupInfo readGroup;
    std::map<std::string, std::string> custom;
    for (auto& [tag, value] : SplitHeaderLine(line)) {
        // Goes through the setter so that the base id and barcodes are filled as well.
        if (tag == Keys::Id)
            readGroup.Id(std::move(value));
        else if (tag == Keys::SequencingCenter)
            readGroup.sequencingCenter_ = std::move(value);
        else if (tag == Keys::Date)
            readGroup.date_ = std::move(value);
        else if (tag == Keys::FlowOrder)
            readGroup.flowOrder_ = std::move(value);
        else if (tag == Keys::KeySequence)
            readGroup.keySequence_ = std::move(value);
        else if (tag == Keys::Library)
            readGroup.library_ = std::move(value);
        else if (tag == Keys::Programs)
            readGroup.programs_ = std::move(value);
        else if (tag == Keys::PredictedInsertSize)
            readGroup.predictedInsertSize_ = std::move(value);
        else if (tag == Keys::MovieName)
            readGroup.movieName_ = std::move(value);
        else if (tag == Keys::Sample)
            readGroup.sample_ = std::move(value);
        else if (tag == Keys::Description)
            readGroup.DecodeSamDescription(value);
        else if (tag == Keys::PlatformModel) {
            // The id only serves the error text here, and is empty if PM comes before ID.
            readGroup.platformModel_ = PlatformModelOf(value, readGroup.id_);
            // Records that the line stated a model, which the value alone cannot show if it equals
            // the default.
            readGroup.hasPlatformModel_ = true;
        } else if (tag != Keys::Platform)
            custom[tag] = std::move(value);
    }
    // BC restates the id's barcode suffix, and ToSam writes it from there; a
    // BC kept as a custom tag as well would come out twice. A BC without a
    // barcoded id is not ours to interpret and travels on unchanged.
    if (readGroup.barcodes_) custom.erase(Keys::Barcodes);
    // The tags are collected apart until now because BC may stand before ID, and only the complete
    // line tells whether the id has barcodes.
    readGroup.custom_ = std::move(custom);
    return readGroup;
}

bool ReadGroupInfo::operator==(const ReadGroupInfo& other) const
{
    const auto compared = [](const ReadGroupInfo& r) {
        // A new member that is part of the header content has to be added to this list. The base
        // id and barcodes are left out because they follow from the id, and the cached chemistry
        // because merely asking for it would otherwise make equal groups differ. The notes on
        // which values were stated, hasPlatformModel_ and describedBarcodeKeys_, do not count
        // either.
        return std::tie(r.id_, r.sequencingCenter_, r.date_, r.flowOrder_, r.keySequence_, r.library_,
                        r.programs_, r.predictedInsertSize_, r.movieName_, r.sample_, r.platformModel_,
                        r.readType_, r.bindingKit_, r.sequencingKit_, r.basecallerVersion_, r.frameRateHz_,
                        r.control_, r.ipdCodec_, r.pulseWidthCodec_, r.hasBarcodeData_, r.barcodeFile_,
                        r.barcodeHash_, r.barcodeCount_, r.barcodeMode_, r.barcodeQuality_, r.features_,
                        r.custom_);
    };
    return compared(*this) == compared(other);
}

std::string ReadGroupInfo::SequencingChemistry() const
{
    // Looked up on first use and then kept until a kit or the basecaller version is set. If the
    // lookup throws, the cache stays empty and the next call tries again.
    if (sequencingChemistry_.empty())
        sequencingChemistry_ = SequencingChemistryFromTriple(bindingKit_, sequencingKit_, basecallerVersion_);
    return sequencingChemistry_;
}

// A feature that is absent and one with an empty tag both give an empty string;
// EncodeSamDescription leaves out both.
std::string ReadGroupInfo::BaseFeatureTag(const BaseFeature feature) const
{
    const auto found = features_.find(feature);
    return found == features_.end() ? std::string{} : found->second;
}

ReadGroupInfo& ReadGroupInfo::BaseFeatureTag(const BaseFeature feature, std::string tag)
{
    features_[feature] = std::move(tag);
    return *this;
}

// Sets codec and tag together, as the description writes them in one item. An empty tag selects
// "ip", so this call always leaves the feature present.
ReadGroupInfo& ReadGroupInfo::IpdCodec(const FrameCodec codec, std::string tag)
{
    ipdCodec_ = codec;
    features_[BaseFeature::IPD] = tag.empty() ? "ip" : std::move(tag);
    return *this;
}

ReadGroupInfo& ReadGroupInfo::PulseWidthCodec(const FrameCodec codec, std::string tag)
{
    pulseWidthCodec_ = codec;
    // Works as IpdCodec does, with "pw" as the default tag.
    features_[BaseFeature::PULSE_WIDTH] = tag.empty() ? "pw" : std::move(tag);
    return *this;
}

// This and the three getters below throw while the flag is off, so that a default is not taken for
// real barcode data. The barcode setters do not raise the flag; a caller building a group by hand
// must also call HasBarcodeData(true).
std::string ReadGroupInfo::BarcodeFile() const
{
    if (!hasBarcodeData_) throw std::runtime_error{"barcode file requested but barcode data is missing"};
    return barcodeFile_;
}

std::string ReadGroupInfo::BarcodeHash() const
{
    if (!hasBarcodeData_) throw std::runtime_error{"barcode hash requested but barcode data is missing"};
    return barcodeHash_;
}

uint64_t ReadGroupInfo::BarcodeCount() const
{
    if (!hasBarcodeData_) throw std::runtime_error{"barcode count requested but barcode data is missing"};
    return barcodeCount_;
}

BarcodeQualityType ReadGroupInfo::BarcodeQuality() const
{
    if (!hasBarcodeData_) throw std::runtime_error{"barcode quality requested but barcode data is missing"};
    return barcodeQuality_;
}

// Plain setters.

using FeatureMap = std::map<BaseFeature, std::string>;
using TagMap = std::map<std::string, std::string>;

// Defines a setter that takes its value by copy, moves it into the member and returns the object
// for chaining. It suits only members that no other member depends on.
#define ZELVOR_RG_SETTER(Name, Type, member)       \
    ReadGroupInfo& ReadGroupInfo::Name(Type value) \
    {                                              \
        member = std::move(value);                 \
        return *this;                              \
    }

ZELVOR_RG_SETTER(SequencingCenter, std::string, sequencingCenter_)
ZELVOR_RG_SETTER(Date, std::string, date_)
ZELVOR_RG_SETTER(FlowOrder, std::string, flowOrder_)
ZELVOR_RG_SETTER(KeySequence, std::string, keySequence_)
ZELVOR_RG_SETTER(Library, std::string, library_)
ZELVOR_RG_SETTER(Programs, std::string, programs_)
ZELVOR_RG_SETTER(PredictedInsertSize, std::string, predictedInsertSize_)
ZELVOR_RG_SETTER(MovieName, std::string, movieName_)
ZELVOR_RG_SETTER(Sample, std::string, sample_)
ReadGroupInfo& ReadGroupInfo::PlatformModel(const PlatformModelType model)
{
    platformModel_ = model;
    // The extra flag is why this setter is written out and does not use the macro.
    hasPlatformModel_ = true;
    return *this;
}
// Features and CustomTags below replace the whole map, whereas BaseFeatureTag changes one entry.
ZELVOR_RG_SETTER(ReadType, std::string, readType_)
ZELVOR_RG_SETTER(FrameRateHz, std::string, frameRateHz_)
ZELVOR_RG_SETTER(Control, bool, control_)
ZELVOR_RG_SETTER(Features, FeatureMap, features_)
ZELVOR_RG_SETTER(HasBarcodeData, bool, hasBarcodeData_)
ZELVOR_RG_SETTER(BarcodeFile, std::string, barcodeFile_)
ZELVOR_RG_SETTER(BarcodeHash, std::string, barcodeHash_)
ZELVOR_RG_SETTER(BarcodeCount, uint64_t, barcodeCount_)
ZELVOR_RG_SETTER(BarcodeMode, BarcodeModeType, barcodeMode_)
ZELVOR_RG_SETTER(BarcodeQuality, BarcodeQualityType, barcodeQuality_)
ZELVOR_RG_SETTER(CustomTags, TagMap, custom_)

#undef ZELVOR_RG_SETTER

// The chemistry follows from these three, so each drops the cached name.

ReadGroupInfo& ReadGroupInfo::BindingKit(std::string value)
{
    bindingKit_ = std::move(value);
    // An empty string marks the cache as unset, so the next SequencingChemistry call searches the
    // tables with the new kit.
    sequencingChemistry_.clear();
    return *this;
}

ReadGroupInfo& ReadGroupInfo::SequencingKit(std::string value)
{
    sequencingKit_ = std::move(value);
    sequencingChemistry_.clear();
    return *this;
}

ReadGroupInfo& ReadGroupInfo::BasecallerVersion(std::string value)
{
    // The version is kept at full length for the header, although the chemistry search uses only
    // its first two parts.
    basecallerVersion_ = std::move(value);
    sequencingChemistry_.clear();
    return *this;
}

}  // namespace Zelvor::BAM
