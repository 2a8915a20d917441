/*
 * Checks what a file header answers when empty, after its fields are set directly, and after its
 * experiment metadata is filled from JSON. The accessors compute from those public fields, so a
 * test only assigns the fields it needs and then asks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/reader.h>

#include "common/zelvor/primary/FileHeader.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor::Primary;
using Zelvor::Test::ErrorOf;

TEST(FileHeader, DefaultHeaderKnowsNothing)
{
    const FileHeader header;
    EXPECT_EQ(header.TobVersion(), "0.0.0");
    EXPECT_EQ(header.frameRateHz_, -1.0);
    // With an empty feature list an index gives 0, whereas a filled list throws for an index past
    // its end.
    EXPECT_EQ(header.ZmwUnitFeatures(7), 0u);
    EXPECT_EQ(header.BaseMap(), "");
    EXPECT_TRUE(header.RelativeAmplitudes().empty());
    EXPECT_TRUE(header.packetFields_.empty());
}

TEST(FileHeader, TobVersionJoinsThePartsAsUnsignedNumbers)
{
    FileHeader header;
    header.tobMajorVersion_ = 5;
    header.tobMinorVersion_ = 10;
    header.tobPatchVersion_ = 3;
    EXPECT_EQ(header.TobVersion(), "5.10.3");
    header.tobMajorVersion_ = 4294967295u;
    // This is the largest 32-bit unsigned value; printed as a signed number it would read -1.
    EXPECT_EQ(header.TobVersion(), "4294967295.10.3");
}

TEST(FileHeader, UnitFeaturesAreLookedUpOrRejectedPastTheList)
{
    FileHeader header;
    header.zmwUnitFeatures_ = {1, 2};
    EXPECT_EQ(header.ZmwUnitFeatures(0), 1u);
    EXPECT_EQ(header.ZmwUnitFeatures(1), 2u);
    // Index 2 equals the list size, which makes it the first one refused.
    EXPECT_THROW(header.ZmwUnitFeatures(2), std::runtime_error);
    const std::string error = ErrorOf([&] { header.ZmwUnitFeatures(2); });
    // Only parts of the text are searched for, since it also carries the location of the failure.
    EXPECT_NE(error.find("zmwIndex out of range: 2 size:2"), std::string::npos) << error;
    EXPECT_NE(error.find("ZmwUnitFeatures"), std::string::npos) << error;
    EXPECT_NE(error.find("common/zelvor/primary/FileHeader"), std::string::npos) << error;
}

TEST(FileHeader, DyeSetIsReadFromTheExperimentMetadata)
{
    const auto headerWith = [](const std::string& json) {
        FileHeader header;
        std::string errors;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // ASSERT_TRUE would not compile here: it returns without a value, and this lambda returns
        // a header.
        EXPECT_TRUE(
            reader->parse(json.data(), json.data() + json.size(), &header.experimentMetadata_, &errors))
            << errors;
        return header;
    };

    const FileHeader full =
        headerWith(R"({"DyeSet": {"BaseMap": "CTAG", "RelativeAmp": [1, 0.5, 0.25, 2]}})");
    EXPECT_EQ(full.BaseMap(), "CTAG");
    // These fractions are exact in binary, so comparing floats for equality is sound.
    EXPECT_EQ(full.RelativeAmplitudes(), (std::vector<float>{1.0f, 0.5f, 0.25f, 2.0f}));

    // Metadata of other shapes are as good as none.
    for (const std::string json : {R"({"Other": 1})", R"({"DyeSet": "CTAG"})", R"([1, 2])",
                                   R"({"DyeSet": {"BaseMap": 7, "RelativeAmp": {"A": 1}}})"}) {
        // The shapes are: no DyeSet, a DyeSet that is a string, an array at the top, and members
        // of the wrong type. JsonCpp throws when a member is looked up by name in an array or
        // string, yet the accessors must answer empty.
        const FileHeader header = headerWith(json);
        EXPECT_EQ(header.BaseMap(), "") << json;
        EXPECT_TRUE(header.RelativeAmplitudes().empty()) << json;
    }
}
