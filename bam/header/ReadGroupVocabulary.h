#pragma once

#include <cstdint>
#include <string>

// The fixed words of an @RG line and of its DS description, and the
// enumerations that travel in them as text.
namespace Zelvor::BAM {

namespace ReadGroupKeys {

// @RG fields
inline const std::string Id{"ID"};
inline const std::string SequencingCenter{"CN"};
inline const std::string Description{"DS"};
inline const std::string Date{"DT"};
inline const std::string FlowOrder{"FO"};
inline const std::string KeySequence{"KS"};
inline const std::string Library{"LB"};
inline const std::string Programs{"PG"};
inline const std::string PredictedInsertSize{"PI"};
inline const std::string Platform{"PL"};
inline const std::string PlatformModel{"PM"};
inline const std::string MovieName{"PU"};
inline const std::string Sample{"SM"};
inline const std::string Barcodes{"BC"};

// The one platform value we write; the value read is ignored.
inline const std::string PlatformValue{"ZELVOR"};

// DS description items
inline const std::string ReadType{"READTYPE"};
inline const std::string BindingKit{"BINDINGKIT"};
inline const std::string SequencingKit{"SEQUENCINGKIT"};
inline const std::string BasecallerVersion{"BASECALLERVERSION"};
inline const std::string FrameRateHz{"FRAMERATEHZ"};
inline const std::string Control{"CONTROL"};
inline const std::string BarcodeFile{"BarcodeFile"};
inline const std::string BarcodeHash{"BarcodeHash"};
inline const std::string BarcodeCount{"BarcodeCount"};
inline const std::string BarcodeMode{"BarcodeMode"};
inline const std::string BarcodeQuality{"BarcodeQuality"};
inline const std::string True{"TRUE"};

}  // namespace ReadGroupKeys

// Per-base and per-pulse data kinds a read group can carry. The numbers are
// kept by other subsystems and must not change.
enum class BaseFeature : int32_t
{
    DELETION_QV = 0,
    DELETION_TAG = 1,
    INSERTION_QV = 2,
    MERGE_QV = 3,
    SUBSTITUTION_QV = 4,
    SUBSTITUTION_TAG = 5,
    IPD = 6,
    PULSE_WIDTH = 7,
    PKMID = 8,
    PKMEAN = 9,
    PKMID2 = 10,
    PKMEAN2 = 11,
    LABEL = 12,
    LABEL_QV = 13,
    ALT_LABEL = 14,
    ALT_LABEL_QV = 15,
    PULSE_MERGE_QV = 16,
    PULSE_CALL = 17,
    PRE_PULSE_FRAMES = 18,
    PULSE_CALL_WIDTH = 19,
    START_FRAME = 20,
    PULSE_EXCLUSION = 21
};

// How frame counts (IPD, pulse width) are stored.
enum class FrameCodec : int32_t
{
    RAW = 0,  // "Frames"
    V1 = 1    // "CodecV1", the lossy 8-bit codec
};

enum class BarcodeModeType : int32_t
{
    NONE = 0,
    SYMMETRIC = 1,
    ASYMMETRIC = 2,
    TAILED = 3
};

enum class BarcodeQualityType : int32_t
{
    NONE = 0,
    SCORE = 1,
    PROBABILITY = 2
};

enum class PlatformModelType : int32_t
{
    NIMRA = 0,
    VD = 1,
    OSTREL = 2,
    OSTRELII = 3
};

// Text to value: exact match; an unknown text throws std::out_of_range.
BaseFeature BaseFeatureFromName(const std::string& name);
bool IsBaseFeatureName(const std::string& name);
FrameCodec FrameCodecFromName(const std::string& name);
BarcodeModeType BarcodeModeFromName(const std::string& name);
BarcodeQualityType BarcodeQualityFromName(const std::string& name);
PlatformModelType PlatformModelFromName(const std::string& name);

// Value to text: a value outside the table throws std::runtime_error.
std::string BaseFeatureName(BaseFeature feature);
std::string FrameCodecName(FrameCodec codec);
std::string BarcodeModeName(BarcodeModeType mode);
std::string BarcodeQualityName(BarcodeQualityType quality);
std::string PlatformModelName(PlatformModelType model);

}  // namespace Zelvor::BAM
