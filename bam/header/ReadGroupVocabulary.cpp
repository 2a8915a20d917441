/*
 * Translates the enumerations of a read group to and from their text. One name-to-value table per
 * enumeration is the single source: the FromName functions look a text up in it directly, while
 * the value-to-text functions search a copy turned round by Inverted. A new enumerator therefore
 * needs one row in its table to work both ways; without it, neither direction knows the value and
 * both throw.
 */
#include "bam/header/ReadGroupVocabulary.h"

#include <map>
#include <stdexcept>
#include <unordered_map>

namespace Zelvor::BAM {

namespace {

// Text-to-value maps are complete before main runs, so worker threads only
// ever read them.
const std::map<std::string, BaseFeature> baseFeatureByName{
    {"DeletionQV", BaseFeature::DELETION_QV},
    {"DeletionTag", BaseFeature::DELETION_TAG},
    {"InsertionQV", BaseFeature::INSERTION_QV},
    {"MergeQV", BaseFeature::MERGE_QV},
    {"SubstitutionQV", BaseFeature::SUBSTITUTION_QV},
    {"SubstitutionTag", BaseFeature::SUBSTITUTION_TAG},
    {"Ipd", BaseFeature::IPD},
    {"PulseWidth", BaseFeature::PULSE_WIDTH},
    {"PkMid", BaseFeature::PKMID},
    {"PkMean", BaseFeature::PKMEAN},
    {"PkMid2", BaseFeature::PKMID2},
    {"PkMean2", BaseFeature::PKMEAN2},
    {"Label", BaseFeature::LABEL},
    {"LabelQV", BaseFeature::LABEL_QV},
    {"AltLabel", BaseFeature::ALT_LABEL},
    {"AltLabelQV", BaseFeature::ALT_LABEL_QV},
    {"PulseMergeQV", BaseFeature::PULSE_MERGE_QV},
    {"PulseCall", BaseFeature::PULSE_CALL},
    {"PrePulseFrames", BaseFeature::PRE_PULSE_FRAMES},
    {"PulseCallWidth", BaseFeature::PULSE_CALL_WIDTH},
    {"StartFrame", BaseFeature::START_FRAME},
    {"PulseExclusion", BaseFeature::PULSE_EXCLUSION},
};

const std::map<std::string, FrameCodec> frameCodecByName{
    {"Frames", FrameCodec::RAW},
    {"CodecV1", FrameCodec::V1},
};

const std::map<std::string, BarcodeModeType> barcodeModeByName{
    {"None", BarcodeModeType::NONE},
    {"Symmetric", BarcodeModeType::SYMMETRIC},
    {"Asymmetric", BarcodeModeType::ASYMMETRIC},
    {"Tailed", BarcodeModeType::TAILED},
};

const std::map<std::string, BarcodeQualityType> barcodeQualityByName{
    {"None", BarcodeQualityType::NONE},
    {"Score", BarcodeQualityType::SCORE},
    {"Probability", BarcodeQualityType::PROBABILITY},
};

// Lookups compare whole keys, so "OSTRELII" is never taken for its prefix "OSTREL".
const std::map<std::string, PlatformModelType> platformModelByName{
    {"NIMRA", PlatformModelType::NIMRA},
    {"VD", PlatformModelType::VD},
    {"OSTREL", PlatformModelType::OSTREL},
    {"OSTRELII", PlatformModelType::OSTRELII},
};

// Turns a table round: {"Frames", RAW} becomes {RAW, "Frames"}. The table must already be
// constructed when this runs, so the value-to-text functions must not be called from static
// initialisers of other source files.
template <typename Enum>
std::unordered_map<Enum, std::string> Inverted(const std::map<std::string, Enum>& byName)
{
    std::unordered_map<Enum, std::string> byValue;
    // emplace keeps the first name met for a value, and the map runs in name order: were "Raw"
    // added for RAW as well, "Frames" would still be the text written.
    for (const auto& [name, value] : byName) byValue.emplace(value, name);
    return byValue;
}

// A cast can give an enumeration a number no row holds, such as 7 for a FrameCodec; the search
// then fails and the caller's error text says which kind it was.
template <typename Enum>
std::string NameOf(const std::unordered_map<Enum, std::string>& byValue, const Enum value, const char* error)
{
    const auto found = byValue.find(value);
    if (found == byValue.end()) throw std::runtime_error{error};
    return found->second;
}

}  // namespace

BaseFeature BaseFeatureFromName(const std::string& name)
{
    return baseFeatureByName.at(name);
}

// Tests a text without the exception BaseFeatureFromName would raise. Case counts: "Ipd" is a
// name, "IPD" is not.
bool IsBaseFeatureName(const std::string& name)
{
    return baseFeatureByName.contains(name);
}

// The key is the text, not the enumerator: "CodecV1" gives V1, while "V1" throws.
FrameCodec FrameCodecFromName(const std::string& name)
{
    return frameCodecByName.at(name);
}

// An empty text is not a key, so it throws instead of giving NONE; only "None" gives that.
BarcodeModeType BarcodeModeFromName(const std::string& name)
{
    return barcodeModeByName.at(name);
}

BarcodeQualityType BarcodeQualityFromName(const std::string& name)
{
    return barcodeQualityByName.at(name);
}

PlatformModelType PlatformModelFromName(const std::string& name)
{
    return platformModelByName.at(name);
}

// The value-to-text maps are built on first use; function-local statics make
// that safe when the first callers race.
std::string BaseFeatureName(const BaseFeature feature)
{
    static const auto byValue = Inverted(baseFeatureByName);
    return NameOf(byValue, feature, "unrecognized base feature");
}

std::string FrameCodecName(const FrameCodec codec)
{
    static const auto byValue = Inverted(frameCodecByName);
    return NameOf(byValue, codec, "unrecognized frame codec");
}

std::string BarcodeModeName(const BarcodeModeType mode)
{
    static const auto byValue = Inverted(barcodeModeByName);
    return NameOf(byValue, mode, "unrecognized barcode mode type");
}

std::string BarcodeQualityName(const BarcodeQualityType quality)
{
    static const auto byValue = Inverted(barcodeQualityByName);
    return NameOf(byValue, quality, "unrecognized barcode quality type");
}

// For a listed model the text returned reads back through PlatformModelFromName to the same model,
// as both use the same rows.
std::string PlatformModelName(const PlatformModelType model)
{
    static const auto byValue = Inverted(platformModelByName);
    return NameOf(byValue, model, "unrecognized platform model type");
}

}  // namespace Zelvor::BAM
