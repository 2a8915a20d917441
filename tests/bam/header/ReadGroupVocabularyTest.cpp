/*
 * Checks the tables that turn read group enum values into text and back. A lookup by text throws
 * std::out_of_range on anything but an exact match, while a lookup by value throws
 * std::runtime_error with a message of its own for each enum. Some enumerators are also pinned to
 * their numbers, so reordering an enum fails here even when both directions still agree.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "bam/header/ReadGroupVocabulary.h"

using namespace Zelvor::BAM;

TEST(ReadGroupVocabulary, TextToValueIsExact)
{
    EXPECT_EQ(FrameCodecFromName("Frames"), FrameCodec::RAW);
    EXPECT_EQ(FrameCodecFromName("CodecV1"), FrameCodec::V1);
    EXPECT_EQ(PlatformModelFromName("OSTREL"), PlatformModelType::OSTREL);
    EXPECT_EQ(static_cast<int>(PlatformModelFromName("OSTRELII")), 3);
    EXPECT_EQ(static_cast<int>(BaseFeatureFromName("PulseMergeQV")), 16);
    EXPECT_EQ(static_cast<int>(BaseFeatureFromName("PulseCall")), 17);
    EXPECT_EQ(BaseFeatureFromName("Label"), BaseFeature::LABEL);
    EXPECT_EQ(BarcodeModeFromName("None"), BarcodeModeType::NONE);
    EXPECT_EQ(BarcodeQualityFromName("None"), BarcodeQualityType::NONE);
    EXPECT_TRUE(IsBaseFeatureName("Ipd"));
    // The text after the colon is not cut off, so a caller has to split such a key before asking.
    EXPECT_FALSE(IsBaseFeatureName("Ipd:CodecV1"));

    // Matching neither folds case nor trims, as the trailing space in the next line shows.
    EXPECT_THROW(FrameCodecFromName("codecv1"), std::out_of_range);
    EXPECT_THROW(FrameCodecFromName("Frames "), std::out_of_range);
    EXPECT_THROW(BaseFeatureFromName("ipd"), std::out_of_range);
    EXPECT_THROW(BarcodeModeFromName("none"), std::out_of_range);
    EXPECT_THROW(BarcodeQualityFromName("Probable"), std::out_of_range);
    EXPECT_THROW(PlatformModelFromName("Ostrel"), std::out_of_range);
}

TEST(ReadGroupVocabulary, EveryValueRoundTripsThroughItsText)
{
    // 0 to 21 covers 22 features; 22 is the first value refused below, so a new feature moves both
    // numbers.
    for (int v = 0; v <= 21; ++v) {
        const auto feature = static_cast<BaseFeature>(v);
        EXPECT_EQ(BaseFeatureFromName(BaseFeatureName(feature)), feature) << v;
    }
    for (int v = 0; v <= 3; ++v) {
        const auto model = static_cast<PlatformModelType>(v);
        EXPECT_EQ(PlatformModelFromName(PlatformModelName(model)), model);
        const auto mode = static_cast<BarcodeModeType>(v);
        EXPECT_EQ(BarcodeModeFromName(BarcodeModeName(mode)), mode);
    }
    EXPECT_EQ(PlatformModelName(PlatformModelType::OSTRELII), "OSTRELII");
    EXPECT_EQ(BarcodeQualityName(BarcodeQualityType::PROBABILITY), "Probability");
}

TEST(ReadGroupVocabulary, ValueOutsideTableFailsWithItsOwnMessage)
{
    // Any exception not derived from std::runtime_error, std::out_of_range included, escapes the
    // lambda and fails the test.
    const auto expectError = [](auto lookup, const char* message) {
        try {
            lookup();
            ADD_FAILURE() << "no error for " << message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message);
        }
    };
    expectError([] { BaseFeatureName(static_cast<BaseFeature>(22)); }, "unrecognized base feature");
    expectError([] { FrameCodecName(static_cast<FrameCodec>(2)); }, "unrecognized frame codec");
    expectError([] { BarcodeModeName(static_cast<BarcodeModeType>(-1)); }, "unrecognized barcode mode type");
    expectError([] { BarcodeQualityName(static_cast<BarcodeQualityType>(3)); },
                "unrecognized barcode quality type");
    expectError([] { PlatformModelName(static_cast<PlatformModelType>(4)); },
                "unrecognized platform model type");
}
