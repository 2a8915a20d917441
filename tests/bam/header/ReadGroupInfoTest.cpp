/*
 * Checks whole @RG lines: FromSam sets a ReadGroupInfo from the tab-separated fields, passing DS
 * to the description decoder, and ToSam writes the record in a fixed order. The PL value is the
 * same whatever was read, and BC is built from the id's barcode suffix when there is one. The
 * barcode getters refuse until a barcode file is known. Values that would split into other fields
 * or items are accepted by the setters and refused when the line is written.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "bam/header/ReadGroupInfo.h"

using namespace Zelvor::BAM;

TEST(ReadGroupInfo, DefaultRecordLine)
{
    // ID, PL, DS and PM are written even for a record on which nothing was set.
    EXPECT_EQ(ReadGroupInfo{}.ToSam(), "@RG\tID:\tPL:ZELVOR\tDS:READTYPE=UNKNOWN\tPM:OSTREL");
    EXPECT_EQ(ReadGroupInfo::FromSam("@RG\t"), ReadGroupInfo{});
    EXPECT_THROW(ReadGroupInfo::FromSam("@RG"), std::out_of_range);
    EXPECT_THROW(ReadGroupInfo::FromSam("@RG\tID:a\tSM"), std::out_of_range);
}

TEST(ReadGroupInfo, WritesFieldsInFixedOrder)
{
    // The input has no BC field; the one written comes from the suffix of the ID. "PL:other" is
    // dropped: it is neither written back nor kept among the custom tags.
    const auto readGroup = ReadGroupInfo::FromSam(
        "@RG\tZZ:last\tSM:sample\tPU:mv0042_t01\tPI:300\tPG:prog\tLB:lib\tKS:TCAG\tFO:ACGT\tDT:2026-01-01"
        "\tCN:center\tPM:VD\tAA:first\tPL:other\tDS:READTYPE=SUBREAD\tID:ac1b9a78/3--4");
    EXPECT_EQ(
        readGroup.ToSam(),
        "@RG\tID:ac1b9a78/3--4\tPL:ZELVOR\tDS:READTYPE=SUBREAD\tCN:center\tDT:2026-01-01\tFO:ACGT"
        "\tKS:TCAG\tLB:lib\tPG:prog\tPI:300\tPU:mv0042_t01\tSM:sample\tBC:3--4\tPM:VD\tAA:first\tZZ:last");
    EXPECT_EQ(readGroup.BaseId(), "ac1b9a78");
    EXPECT_EQ(readGroup.MovieName(), "mv0042_t01");
    EXPECT_EQ(readGroup.PlatformModel(), PlatformModelType::VD);
    EXPECT_EQ(readGroup.CustomTags().count("PL"), 0u);
}

TEST(ReadGroupInfo, ReadWriteRoundTripKeepsOneBarcodeField)
{
    struct Case
    {
        std::string line;
        std::string written;
    };
    // For a barcoded id BC has a fixed place ahead of PM. Without a barcoded id it is an ordinary
    // custom tag and so comes after PM.
    const std::vector<Case> cases = {
        // BC restating the id's suffix, before or after the id
        {"@RG\tID:ab/1--2\tBC:1--2\tPM:OSTREL",
         "@RG\tID:ab/1--2\tPL:ZELVOR\tDS:READTYPE=UNKNOWN\tBC:1--2\tPM:OSTREL"},
        {"@RG\tBC:1--2\tID:ab/1--2", "@RG\tID:ab/1--2\tPL:ZELVOR\tDS:READTYPE=UNKNOWN\tBC:1--2\tPM:OSTREL"},
        // the id decides when the two disagree
        {"@RG\tID:ab/1--2\tBC:9--9", "@RG\tID:ab/1--2\tPL:ZELVOR\tDS:READTYPE=UNKNOWN\tBC:1--2\tPM:OSTREL"},
        // a BC without a barcoded id travels on as it was
        {"@RG\tID:ab\tBC:ACGT-TTGA", "@RG\tID:ab\tPL:ZELVOR\tDS:READTYPE=UNKNOWN\tPM:OSTREL\tBC:ACGT-TTGA"},
    };
    for (const auto& c : cases) {
        const auto once = ReadGroupInfo::FromSam(c.line).ToSam();
        EXPECT_EQ(once, c.written) << c.line;
        // Writing what was read back must change nothing, or a header would alter, for instance by
        // gaining a second BC, each time it is copied.
        EXPECT_EQ(ReadGroupInfo::FromSam(once).ToSam(), once);
    }
}

TEST(ReadGroupInfo, FieldParsingDetails)
{
    // the third character of a field is not examined
    EXPECT_EQ(ReadGroupInfo::FromSam("@RG\tXY=abc").CustomTags().at("XY"), "abc");
    // the later of two fields wins; a second DS decodes over the first
    const auto twice = ReadGroupInfo::FromSam("@RG\tSM:a\tSM:b\tDS:READTYPE=X;BINDINGKIT=K\tDS:READTYPE=Y");
    EXPECT_EQ(twice.Sample(), "b");
    EXPECT_EQ(twice.ReadType(), "Y");
    // The second DS names no binding kit, so the one from the first stays. READTYPE appearing in
    // both is not an error, because the check for repeated keys covers one description at a time.
    EXPECT_EQ(twice.BindingKit(), "K");
    try {
        ReadGroupInfo::FromSam("@RG\tID:1a2b3c4d\tPM:OSTREL3");
        ADD_FAILURE() << "an unknown platform model was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()},
                  "Unsupported source platform: read group 1a2b3c4d: PM: expected the "
                  "platform model, OSTREL or OSTRELII, found OSTREL3");
    }
    // The suffix has the right shape, but its pieces are not numbers.
    EXPECT_THROW(ReadGroupInfo::FromSam("@RG\tID:a/b--c"), std::runtime_error);
    // A custom tag is written even with an empty value, unlike an empty SM or PU, which is left
    // out.
    EXPECT_EQ(ReadGroupInfo::FromSam("@RG\tXX:").ToSam(),
              "@RG\tID:\tPL:ZELVOR\tDS:READTYPE=UNKNOWN\tPM:OSTREL\tXX:");
}

TEST(ReadGroupInfo, EqualityIgnoresDerivedAndCachedMembers)
{
    // The same id is reached by two routes, the constructor taking a pair and the setter parsing
    // text, and both must give equal objects.
    ReadGroupInfo a{"ab", {1, 2}};
    ReadGroupInfo b;
    b.Id("ab/1--2");
    EXPECT_EQ(a, b);

    a.BindingKit("ZB-1105").SequencingKit("ZS-2107").BasecallerVersion("2.1.0");
    b.BindingKit("ZB-1105").SequencingKit("ZS-2107").BasecallerVersion("2.1.0");
    // Only a is asked for its chemistry, so anything that call stores in the object must not count
    // when the two are compared.
    EXPECT_EQ(a.SequencingChemistry(), "Alder-1");
    EXPECT_EQ(a, b);

    for (const auto& change : std::vector<std::function<void(ReadGroupInfo&)>>{
             [](auto& r) { r.Sample("s"); }, [](auto& r) { r.Control(true); },
             [](auto& r) { r.IpdCodec(FrameCodec::RAW, "ip"); },
             [](auto& r) {
                 r.CustomTags({{"XX", ""}});
             },
             [](auto& r) { r.PlatformModel(PlatformModelType::NIMRA); }}) {
        // Each change is made to a new copy of b, so a failure points to one member and not to
        // several changes together.
        ReadGroupInfo changed = b;
        change(changed);
        EXPECT_NE(changed, b);
    }
}

TEST(ReadGroupInfo, BarcodeAccessorsRefuseWithoutBarcodeData)
{
    ReadGroupInfo readGroup;
    // The hash, count and quality are given without a file, which leaves them stored but out of
    // reach of the getters.
    readGroup.DecodeSamDescription("BarcodeHash=h;BarcodeCount=4;BarcodeQuality=Score");
    // The getter is passed as a callable so that it runs inside the try block, and "what" is the
    // word that differs between the messages.
    const auto expectRefusal = [](auto access, const std::string& what) {
        try {
            access();
            ADD_FAILURE() << what;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, "barcode " + what + " requested but barcode data is missing");
        }
    };
    expectRefusal([&] { readGroup.BarcodeFile(); }, "file");
    expectRefusal([&] { readGroup.BarcodeHash(); }, "hash");
    expectRefusal([&] { readGroup.BarcodeCount(); }, "count");
    expectRefusal([&] { readGroup.BarcodeQuality(); }, "quality");

    // The file name arrives in a second decode and opens access to the count of 4 kept from the
    // first.
    readGroup.DecodeSamDescription("BarcodeFile=bc.fa");
    EXPECT_EQ(readGroup.BarcodeFile(), "bc.fa");
    EXPECT_EQ(readGroup.BarcodeCount(), 4u);
}

TEST(ReadGroupInfo, CodecSettersDefaultTheirTags)
{
    ReadGroupInfo readGroup;
    // IpdCodec is called without a tag and falls back to "ip", while the explicit "xw" is kept for
    // PulseWidth.
    readGroup.IpdCodec(FrameCodec::RAW).PulseWidthCodec(FrameCodec::RAW, "xw");
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::IPD), "ip");
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::PULSE_WIDTH), "xw");
    EXPECT_EQ(readGroup.BaseFeatureTag(BaseFeature::PKMID), "");
}

TEST(ReadGroupInfo, RefusesValuesThatWouldBreakTheLine)
{
    ReadGroupInfo sample;
    // Written as it stands, this sample name would come back as a sample "a" and a separate PU
    // field.
    sample.Sample("a\tPU:forged");
    EXPECT_THROW(sample.ToSam(), std::runtime_error);

    ReadGroupInfo description;
    // The kit travels inside the description, so the message names DS as the field that holds the
    // line break.
    description.BindingKit("K\n@RG\tID:forged");
    try {
        description.ToSam();
        FAIL() << "line break written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SAM header value holds a tab or line break (@RG DS)");
    }

    // The description's own separators would turn one value into other items.
    struct Case
    {
        const char* name;
        ReadGroupInfo readGroup;
        const char* message;
    };
    // Written unchecked, the first kit would read back as kit "a" with the control flag on. The
    // message quotes the whole item, key included, so the member at fault can be found. A '=' is
    // refused as well, although the decoder would keep it as part of the value.
    const Case separators[] = {
        {"kit forging a control item", ReadGroupInfo{}.BindingKit("a;CONTROL=TRUE"),
         "read group description value holds ';' or '=' (BINDINGKIT=a;CONTROL=TRUE)"},
        {"'=' in a kit", ReadGroupInfo{}.SequencingKit("K=2"),
         "read group description value holds ';' or '=' (SEQUENCINGKIT=K=2)"},
        {"read type", ReadGroupInfo{}.ReadType("SUBREAD;x"),
         "read group description value holds ';' or '=' (READTYPE=SUBREAD;x)"},
        {"feature tag", ReadGroupInfo{}.IpdCodec(FrameCodec::V1, "i;p"),
         "read group description value holds ';' or '=' (Ipd:CodecV1=i;p)"},
        {"barcode file", ReadGroupInfo{}.HasBarcodeData(true).BarcodeFile("b;c.fasta"),
         "read group description value holds ';' or '=' (BarcodeFile=b;c.fasta)"},
    };
    for (const auto& c : separators) {
        SCOPED_TRACE(c.name);
        try {
            c.readGroup.ToSam();
            ADD_FAILURE() << "separator written";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A comma or colon inside a value does not divide items, so both may be written.
    EXPECT_NO_THROW(ReadGroupInfo{}.Id("0a1b2c3d").BindingKit("a,b:c").ToSam());

    ReadGroupInfo platform;
    // The setter takes a number that names no platform model, and the refusal comes when PM has to
    // be written.
    platform.PlatformModel(static_cast<PlatformModelType>(9));
    EXPECT_THROW(platform.ToSam(), std::runtime_error);
}
