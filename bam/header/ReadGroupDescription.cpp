// The DS description of an @RG line: key=value items joined by ';'.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bam/header/NamedConversion.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/header/ReadGroupRefused.h"
#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

namespace Keys = ReadGroupKeys;

namespace {

// The text has no escapes: a value holding a separator would come back as
// other items (a kit "a;CONTROL=TRUE" as a control read group).
std::string Item(const std::string& key, const std::string& value)
{
    if (value.find_first_of(";=") != std::string::npos) {
        throw std::runtime_error{"read group description value holds ';' or '=' (" + key + "=" + value + ")"};
    }
    return key + '=' + value;
}

// Where a value that could not be read stands, for the user to find it.
std::string InDescriptionOf(const std::string& id)
{
    // The text starts with a blank so that it can be appended to a message directly. The id is
    // still empty when DS stands before ID on the line, because the fields are handled in the
    // order they are written.
    return id.empty() ? " in a read-group description" : " in the description of read group " + id;
}

// The member an item sets, as the key that names it: one feature under any
// codec ("Ipd" for Ipd=ip and Ipd:Frames=ip). Empty for items the decoder
// ignores.
std::string MemberKey(const std::string& key)
{
    // These keys each set one member and stand for themselves.
    for (const auto* fact :
         {&Keys::ReadType, &Keys::BindingKit, &Keys::BasecallerVersion, &Keys::SequencingKit,
          &Keys::FrameRateHz, &Keys::Control, &Keys::BarcodeFile, &Keys::BarcodeHash, &Keys::BarcodeCount,
          &Keys::BarcodeMode, &Keys::BarcodeQuality}) {
        if (key == *fact) return key;
    }
    if (IsBaseFeatureName(key)) return key;
    // Only the feature part decides here; whether the codec name is known is checked later, in
    // DecodeFrameCodecKey. "Ipd:Frames" gives "Ipd", while a key with a second colon has three
    // parts and is ignored.
    const auto parts = Split(key, ':');
    if (parts.size() == 2 && (parts[0] == BaseFeatureName(BaseFeature::IPD) ||
                              parts[0] == BaseFeatureName(BaseFeature::PULSE_WIDTH)))
        return parts[0];
    return {};
}

}  // namespace

// Collects the items in a fixed order and joins them at the end. The read type is written even
// when it is empty, so the description itself is never empty. A value that holds a separator makes
// Item throw, and ToSam with it.
std::string ReadGroupInfo::EncodeSamDescription() const
{
    std::vector<std::string> items{Item(Keys::ReadType, readType_)};
    for (const auto& [feature, tag] : features_) {
        auto key = BaseFeatureName(feature);
        // A feature with no tag name has nothing to point at and is left out.
        if (tag.empty()) continue;
        // Only these two features have a codec, which goes into the key: tag "ip" with codec
        // Frames becomes "Ipd:Frames=ip".
        if (feature == BaseFeature::IPD)
            key += ':' + FrameCodecName(ipdCodec_);
        else if (feature == BaseFeature::PULSE_WIDTH)
            key += ':' + FrameCodecName(pulseWidthCodec_);
        items.push_back(Item(key, tag));
    }
    const auto optional = [&](const std::string& key, const std::string& value) {
        if (!value.empty()) items.push_back(Item(key, value));
    };
    optional(Keys::BindingKit, bindingKit_);
    optional(Keys::SequencingKit, sequencingKit_);
    optional(Keys::BasecallerVersion, basecallerVersion_);
    optional(Keys::FrameRateHz, frameRateHz_);
    // Written only when true; a missing item stands for false in a newly read group.
    if (control_) items.push_back(Keys::Control + '=' + Keys::True);
    // The five barcode items are written together or not at all, even if single members hold
    // values while the flag is off.
    if (hasBarcodeData_) {
        const auto quality = BarcodeQualityName(barcodeQuality_);
        const auto mode = BarcodeModeName(barcodeMode_);
        items.push_back(Item(Keys::BarcodeFile, barcodeFile_));
        items.push_back(Item(Keys::BarcodeHash, barcodeHash_));
        // The count is digits only, so it needs no check for separators.
        items.push_back(Keys::BarcodeCount + '=' + std::to_string(barcodeCount_));
        items.push_back(Keys::BarcodeMode + '=' + mode);
        items.push_back(Keys::BarcodeQuality + '=' + quality);
    }

    std::string description;
    for (const auto& item : items) {
        // The separator goes between items only, so the text has no trailing ';'.
        if (!description.empty()) description += ';';
        description += item;
    }
    return description;
}

// Applies each item to this object and leaves members that no item names as they were. Keys that
// nothing recognises are skipped, but a known key with an unreadable value throws, and items
// before it have then already been applied.
void ReadGroupInfo::DecodeSamDescription(const std::string& description)
{
    const auto items = Split(description, ';');
    // A key given twice leaves one of its values unused: the last would win,
    // and with it another codec or frame rate than the first one says.
    std::map<std::string, std::string> given;
    for (const auto& item : items) {
        const auto equals = item.find('=');
        if (equals == std::string::npos) continue;
        // The first '=' ends the key, so "K=a=b" gives the key "K" and the value "a=b".
        const auto key = item.substr(0, equals);
        auto value = item.substr(equals + 1);
        // Repeats are counted by member and not by key, so "Ipd=ip;Ipd:Frames=ip" is refused
        // although its keys differ. Unknown keys have no member and may repeat.
        if (auto member = MemberKey(key); !member.empty()) {
            // emplace keeps the entry that is already there, so the message can quote both the
            // earlier item and this one.
            const auto [first, added] = given.emplace(member, item);
            if (!added) {
                throw ReadGroupRefused{"", id_, "DS " + member, "one " + member + " item in the description",
                                       "two (" + first->second + " and " + item + ")"};
            }
        }

        // The kits and the basecaller version go through their setters, which also drop the cached
        // chemistry name. A feature key without a codec sets the tag name and leaves the codec
        // member alone.
        if (key == Keys::ReadType)
            readType_ = std::move(value);
        else if (key == Keys::BindingKit)
            BindingKit(std::move(value));
        else if (key == Keys::BasecallerVersion)
            BasecallerVersion(std::move(value));
        else if (key == Keys::SequencingKit)
            SequencingKit(std::move(value));
        else if (key == Keys::FrameRateHz)
            frameRateHz_ = std::move(value);
        else if (key == Keys::Control)
            control_ = (value == Keys::True);
        else if (IsBaseFeatureName(key))
            features_[BaseFeatureFromName(key)] = std::move(value);
        else if (key.starts_with("Barcode"))
            DecodeBarcodeKey(key, std::move(value));
        else
            DecodeFrameCodecKey(key, std::move(value));
    }
    // The barcode file decides whether the group has barcode data. Other barcode items without a
    // file are stored, but the flag stays false and the barcode getters that check it throw.
    if (!items.empty()) hasBarcodeData_ = !barcodeFile_.empty();
}

// Takes any key that starts with "Barcode"; one that is not among the five known keys changes
// nothing.
void ReadGroupInfo::DecodeBarcodeKey(const std::string& key, std::string value)
{
    // Remembers which barcode keys the text really named, since a member alone cannot tell a
    // stated value from its default.
    for (const auto* known :
         {&Keys::BarcodeFile, &Keys::BarcodeHash, &Keys::BarcodeCount, &Keys::BarcodeMode, &Keys::BarcodeQuality}) {
        if (key == *known) describedBarcodeKeys_.insert(key);
    }
    if (key == Keys::BarcodeFile)
        barcodeFile_ = std::move(value);
    else if (key == Keys::BarcodeHash)
        barcodeHash_ = std::move(value);
    else if (key == Keys::BarcodeCount)
        barcodeCount_ = ConvertNamed(
            [&] {
                // The count travels on to the output's header: "12x" or "+12"
                // must not come back as 12.
                if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                    throw std::invalid_argument{value};
                // With only digits left, the remaining failure is a number too large for unsigned
                // long, which ConvertNamed reports with the same text as a std::out_of_range.
                return std::stoul(value, nullptr, 10);
            },
                                     [&] { return "Malformed " + key + " '" + value + "'" + InDescriptionOf(id_); });
    else if (key == Keys::BarcodeMode)
        barcodeMode_ = ConvertNamed([&] { return BarcodeModeFromName(value); },
                                    [&] { return "Unknown " + key + " '" + value + "'" + InDescriptionOf(id_); });
    else if (key == Keys::BarcodeQuality)
        barcodeQuality_ = ConvertNamed([&] { return BarcodeQualityFromName(value); },
                                       [&] { return "Unknown " + key + " '" + value + "'" + InDescriptionOf(id_); });
}

// Receives the keys that no other branch took. A key that does not have exactly two parts is
// ignored.
void ReadGroupInfo::DecodeFrameCodecKey(const std::string& key, std::string value)
{
    const auto parts = Split(key, ':');
    if (parts.size() != 2) return;
    // The codec is looked up only once the feature is known to be one of the two below, so an
    // unknown key such as "Foo:Bar" is skipped and not reported as a bad codec.
    const auto codec = [&] {
        return ConvertNamed([&] { return FrameCodecFromName(parts[1]); },
                            [&] {
                                return "Unknown frame codec '" + parts[1] + "' of " + parts[0] +
                                       InDescriptionOf(id_);
                            });
    };
    if (parts[0] == BaseFeatureName(BaseFeature::IPD)) {
        // The codec comes first because it may throw; the tag is then not set without its codec.
        ipdCodec_ = codec();
        features_[BaseFeature::IPD] = std::move(value);
    } else if (parts[0] == BaseFeatureName(BaseFeature::PULSE_WIDTH)) {
        pulseWidthCodec_ = codec();
        features_[BaseFeature::PULSE_WIDTH] = std::move(value);
    }
}

}  // namespace Zelvor::BAM
