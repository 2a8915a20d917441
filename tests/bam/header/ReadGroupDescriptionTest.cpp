/*
 * Checks the text in a read group's DS field, a list of key=value items joined by semicolons.
 * EncodeSamDescription writes the read type, base features, kit and run facts and barcode items in
 * a fixed order, and throws on enum values it has no name for. DecodeSamDescription applies the
 * items from left to right to an existing object, skips keys it does not know, and throws on a bad
 * value or a repeated known key. Items applied before a bad value stay applied.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "bam/header/ReadGroupInfo.h"

using namespace Zelvor::BAM;

TEST(ReadGroupDescription, EncodesSubreadExampleExactly)
{
    ReadGroupInfo readGroup;
    // PulseWidth is set before Ipd but written after it: the output order does not depend on the
    // order of the calls.
    readGroup.ReadType("SUBREAD")
        .PulseWidthCodec(FrameCodec::V1, "pw")
        .IpdCodec(FrameCodec::V1, "ip")
        .BindingKit("K1")
        .SequencingKit("K2")
        .BasecallerVersion("5.0.0")
        .FrameRateHz("80");
    EXPECT_EQ(readGroup.EncodeSamDescription(),
              "READTYPE=SUBREAD;Ipd:CodecV1=ip;PulseWidth:CodecV1=pw;BINDINGKIT=K1;SEQUENCINGKIT=K2;"
              "BASECALLERVERSION=5.0.0;FRAMERATEHZ=80");
}

TEST(ReadGroupDescription, EncodesFeaturesInValueOrderThenFactsThenBarcodes)
{
    EXPECT_EQ(ReadGroupInfo{}.EncodeSamDescription(), "READTYPE=UNKNOWN");

    ReadGroupInfo readGroup;
    // An empty read type replaces the default UNKNOWN and is still written as "READTYPE=". The
    // empty BarcodeHash is written as well, whereas a feature with an empty tag disappears.
    // PULSE_EXCLUSION is set first and comes out last, since features follow their enum values.
    readGroup.ReadType("")
        .BaseFeatureTag(BaseFeature::PULSE_EXCLUSION, "pe")
        .BaseFeatureTag(BaseFeature::DELETION_QV, "dq")
        .BaseFeatureTag(BaseFeature::SUBSTITUTION_QV, "")  // empty tag: left out
        .IpdCodec(FrameCodec::RAW)
        .Control(true)
        .HasBarcodeData(true)
        .BarcodeFile("bc.fasta")
        .BarcodeHash("")
        .BarcodeCount(384)
        .BarcodeMode(BarcodeModeType::SYMMETRIC)
        .BarcodeQuality(BarcodeQualityType::SCORE);
    EXPECT_EQ(readGroup.EncodeSamDescription(),
              "READTYPE=;DeletionQV=dq;Ipd:Frames=ip;PulseExclusion=pe;CONTROL=TRUE;BarcodeFile=bc.fasta;"
              "BarcodeHash=;BarcodeCount=384;BarcodeMode=Symmetric;BarcodeQuality=Score");
}

TEST(ReadGroupDescription, EncodingRefusesValuesOutsideTheVocabulary)
{
    ReadGroupInfo badFeature;
    // The unknown feature is refused even though its tag is empty; for a known feature an empty
    // tag would merely drop the item.
    badFeature.BaseFeatureTag(static_cast<BaseFeature>(99), "");
    EXPECT_THROW(badFeature.EncodeSamDescription(), std::runtime_error);

    ReadGroupInfo badCodec;
    badCodec.IpdCodec(static_cast<FrameCodec>(2));
    EXPECT_THROW(badCodec.EncodeSamDescription(), std::runtime_error);

    ReadGroupInfo badQuality;
    // HasBarcodeData is set so that the encoder goes on to the barcode items, where the quality
    // value 7 has no name.
    badQuality.HasBarcodeData(true).BarcodeFile("f").BarcodeQuality(static_cast<BarcodeQualityType>(7));
    EXPECT_THROW(badQuality.EncodeSamDescription(), std::runtime_error);
}

TEST(ReadGroupDescription, DecodeEdgeCases)
{
    using Check = std::function<void(const ReadGroupInfo&)>;
    struct Case
    {
        std::string description;
        Check check;
    };
    // With a single argument BaseFeatureTag reads the tag, and it gives an empty string for a
    // feature that is not set.
    const auto ipd = [](const ReadGroupInfo& r) { return r.BaseFeatureTag(BaseFeature::IPD); };
    // The codec follows the feature name after one colon, and a bare Ipd means V1. "Ipd:Frames:x"
    // has a colon too many, so the item is ignored: the tag stays empty and the codec reads V1. An
    // item is split at its first '=', which is why "BINDINGKIT=a=b" keeps "a=b" whole.
    const std::vector<Case> cases = {
        {"Ipd=ip",
         [&](const auto& r) {
             EXPECT_EQ(ipd(r), "ip");
             EXPECT_EQ(r.IpdCodec(), FrameCodec::V1);
         }},
        {"Ipd:Frames=ip",
         [&](const auto& r) {
             EXPECT_EQ(ipd(r), "ip");
             EXPECT_EQ(r.IpdCodec(), FrameCodec::RAW);
         }},
        {"PulseWidth:Frames=xw",
         [](const auto& r) {
             EXPECT_EQ(r.BaseFeatureTag(BaseFeature::PULSE_WIDTH), "xw");
             EXPECT_EQ(r.PulseWidthCodec(), FrameCodec::RAW);
         }},
        {"Ipd:Frames:x=ip",
         [&](const auto& r) {
             EXPECT_EQ(ipd(r), "");
             EXPECT_EQ(r.IpdCodec(), FrameCodec::V1);
         }},
        {"Foo:Frames=ip", [](const auto& r) { EXPECT_TRUE(r.Features().empty()); }},
        {"CONTROL=TRUE", [](const auto& r) { EXPECT_TRUE(r.Control()); }},
        {"CONTROL=true", [](const auto& r) { EXPECT_FALSE(r.Control()); }},
        {"READTYPE=SCRAP;junk;;=x;Other=1",
         [](const auto& r) {
             // Pieces without '=', empty pieces and items with an empty key are passed over
             // without an error, and the read type in front of them is kept.
             EXPECT_EQ(r.ReadType(), "SCRAP");
             EXPECT_TRUE(r.Features().empty());
         }},
        {"READTYPE=", [](const auto& r) { EXPECT_EQ(r.ReadType(), ""); }},
        {"BINDINGKIT=a=b", [](const auto& r) { EXPECT_EQ(r.BindingKit(), "a=b"); }},
        {"READTYPE=SUB;READ;BINDINGKIT=K",  // a ';' in a value cuts it
         [](const auto& r) {
             // The piece "READ" has no '=' and is dropped, so the items behind it still decode.
             EXPECT_EQ(r.ReadType(), "SUB");
             EXPECT_EQ(r.BindingKit(), "K");
         }},
        {"BarcodeHash=h;BarcodeCount=12",
         [](const auto& r) {
             // Barcode data counts as present only with a non-empty BarcodeFile. The getter
             // therefore throws here, although the description gave a count of 12.
             EXPECT_FALSE(r.HasBarcodeData());
             EXPECT_THROW(r.BarcodeCount(), std::runtime_error);
             // Named in part: the barcode set is not declared, and the keys say so.
             EXPECT_EQ(r.DescribedBarcodeKeys(), (std::set<std::string>{"BarcodeCount", "BarcodeHash"}));
         }},
        {"BarcodeFile=;BarcodeCount=3",
         [](const auto& r) {
             // An empty file name does not declare barcode data, but its key is still recorded as
             // seen.
             EXPECT_FALSE(r.HasBarcodeData());
             EXPECT_EQ(r.DescribedBarcodeKeys(), (std::set<std::string>{"BarcodeCount", "BarcodeFile"}));
         }},
        {"BarcodeFile=f;BarcodeCount=12;BarcodeMode=Tailed;BarcodeQuality=Probability;BarcodeOther=1",
         [](const auto& r) {
             EXPECT_TRUE(r.HasBarcodeData());
             // BarcodeOther is missing from the set because only the known barcode keys are
             // recorded.
             EXPECT_EQ(r.DescribedBarcodeKeys(),
                       (std::set<std::string>{"BarcodeCount", "BarcodeFile", "BarcodeMode", "BarcodeQuality"}));
             EXPECT_EQ(r.BarcodeCount(), 12u);
             EXPECT_EQ(r.BarcodeMode(), BarcodeModeType::TAILED);
             EXPECT_EQ(r.BarcodeQuality(), BarcodeQualityType::PROBABILITY);
         }},
        {"Label=la", [](const auto& r) { EXPECT_EQ(r.BaseFeatureTag(BaseFeature::LABEL), "la"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Each case starts from a new object, since decoding leaves members alone that the
        // description does not name.
        ReadGroupInfo readGroup;
        readGroup.DecodeSamDescription(c.description);
        c.check(readGroup);
    }
}

TEST(ReadGroupDescription, DecodeErrorsKeepEarlierItems)
{
    struct Case
    {
        std::string description;
        bool invalidArgument;  // else out_of_range
    };
    // The bad item stands between two READTYPE items to show where decoding stops. A count that is
    // not made of digits alone gives std::invalid_argument. A count too large for its type, or a
    // codec, mode or quality name that is not known, gives std::out_of_range.
    const std::vector<Case> cases = {
        {"READTYPE=A;Ipd:CodecV2=ip;READTYPE=B", false},
        {"READTYPE=A;BarcodeCount=x;READTYPE=B", true},
        // Read leniently, the count would travel on as another number.
        {"READTYPE=A;BarcodeCount=12x;READTYPE=B", true},
        {"READTYPE=A;BarcodeCount=+12;READTYPE=B", true},
        {"READTYPE=A;BarcodeCount=-1;READTYPE=B", true},
        {"READTYPE=A;BarcodeCount=99999999999999999999999;READTYPE=B", false},
        {"READTYPE=A;BarcodeMode=none;READTYPE=B", false},
        {"READTYPE=A;BarcodeQuality=;READTYPE=B", false},
    };
    for (const auto& c : cases) {
        ReadGroupInfo readGroup;
        // Both exception types derive from std::logic_error and neither from the other, so each
        // case has to name its own.
        if (c.invalidArgument)
            EXPECT_THROW(readGroup.DecodeSamDescription(c.description), std::invalid_argument)
                << c.description;
        else
            EXPECT_THROW(readGroup.DecodeSamDescription(c.description), std::out_of_range) << c.description;
        // The first READTYPE is not rolled back, and the one behind the bad item is not reached. A
        // caller that catches the exception holds a partly filled object.
        EXPECT_EQ(readGroup.ReadType(), "A") << c.description;
        EXPECT_TRUE(readGroup.Features().empty());
    }
}

TEST(ReadGroupDescription, EmptyDescriptionChangesNothing)
{
    ReadGroupInfo readGroup;
    readGroup.HasBarcodeData(true).ReadType("HQREGION");
    // The flag was set without a barcode file, so a decoder that worked it out again from the file
    // name would clear it.
    readGroup.DecodeSamDescription("");
    EXPECT_TRUE(readGroup.HasBarcodeData());
    EXPECT_EQ(readGroup.ReadType(), "HQREGION");
}

TEST(ReadGroupDescription, RoundTripsEveryMember)
{
    ReadGroupInfo original;
    // The members are given values unlike the defaults, so that one lost on the way shows up as a
    // difference. The barcode count is the largest 64-bit unsigned value, which would not survive
    // a narrower or signed type.
    original.ReadType("POLYMERASE")
        .IpdCodec(FrameCodec::RAW, "ix")
        .PulseWidthCodec(FrameCodec::V1)
        .BaseFeatureTag(BaseFeature::PKMID2, "pm")
        .BaseFeatureTag(BaseFeature::LABEL, "lb")
        .BaseFeatureTag(BaseFeature::START_FRAME, "sf")
        .BindingKit("ZB-1460")
        .SequencingKit("ZS-2590")
        .BasecallerVersion("5.0.3")
        .FrameRateHz("99.5")
        .Control(true)
        .HasBarcodeData(true)
        .BarcodeFile("/data/bc.fa")
        .BarcodeHash("0f")
        .BarcodeCount(18446744073709551615ull)
        .BarcodeMode(BarcodeModeType::ASYMMETRIC)
        .BarcodeQuality(BarcodeQualityType::PROBABILITY);
    ReadGroupInfo decoded;
    decoded.DecodeSamDescription(original.EncodeSamDescription());
    EXPECT_EQ(decoded, original);
    EXPECT_EQ(decoded.EncodeSamDescription(), original.EncodeSamDescription());
}

// A key given twice leaves one of its values unused, whichever would win: it
// is refused, naming the read group, the key and both items. Keys of one
// feature under two codecs are one key; keys the decoder ignores are not
// looked at.
TEST(ReadGroupDescription, RefusesAKeyGivenTwice)
{
    // Each pair holds a description and the message expected after the read group's name. "Ipd"
    // and "Ipd:CodecV1" share one key, as do "Ipd:CodecV1" and "Ipd:Frames". Equal values do not
    // excuse the repeat: BarcodeCount=3 given twice is refused too.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"READTYPE=SUBREAD;FRAMERATEHZ=80;FRAMERATEHZ=100",
         "DS FRAMERATEHZ: expected one FRAMERATEHZ item in the description, found two (FRAMERATEHZ=80 and "
         "FRAMERATEHZ=100)"},
        {"Ipd:CodecV1=ip;PulseWidth:CodecV1=pw;Ipd:Frames=ip",
         "DS Ipd: expected one Ipd item in the description, found two (Ipd:CodecV1=ip and Ipd:Frames=ip)"},
        {"Ipd=ip;Ipd:CodecV1=ip",
         "DS Ipd: expected one Ipd item in the description, found two (Ipd=ip and "
         "Ipd:CodecV1=ip)"},
        {"CONTROL=TRUE;CONTROL=FALSE",
         "DS CONTROL: expected one CONTROL item in the description, found two (CONTROL=TRUE and "
         "CONTROL=FALSE)"},
        {"BarcodeFile=f;BarcodeCount=3;BarcodeCount=3",
         "DS BarcodeCount: expected one BarcodeCount item in the description, found two (BarcodeCount=3 and "
         "BarcodeCount=3)"},
        {"READTYPE=SUBREAD;DeletionQV=dq;DeletionQV=xq",
         "DS DeletionQV: expected one DeletionQV item in the description, found two (DeletionQV=dq and "
         "DeletionQV=xq)"},
    };
    for (const auto& [description, message] : refused) {
        SCOPED_TRACE(description);
        try {
            // The whole line is parsed, not just the description, because the message has to begin
            // with the ID field's value.
            ReadGroupInfo::FromSam("@RG\tID:1a2b3c4d\tPU:m1\tDS:" + description);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, "read group 1a2b3c4d: " + message);
        }
    }
    // None of these repeats a key the decoder uses. "Ipd:Frames:x" is not a valid feature key, so
    // it does not clash with "Ipd:CodecV1".
    for (const std::string description :
         {"Other=1;Other=2", "Foo:Frames=ip;Foo:Frames=ip", "junk;junk", "BarcodeOther=1;BarcodeOther=2",
          "Ipd:CodecV1=ip;PulseWidth:CodecV1=pw;Ipd:Frames:x=ip"}) {
        SCOPED_TRACE(description);
        EXPECT_NO_THROW(ReadGroupInfo{}.DecodeSamDescription(description));
    }
}
