/*
 * Checks the text form of a tag collection in both directions, first against literal strings and
 * expected tags, then with htslib as a second implementation. In the htslib tests a collection is
 * encoded, htslib parses that text into a record, the record's aux bytes are compared with what
 * BamTagCodec gives, and the text htslib prints from the same record is decoded again. HtsRecord
 * holds that record between the two calls, so Format reports on whatever the latest Parse put
 * there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <htslib/sam.h>
#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include "bam/record/BamTagCodec.h"
#include "bam/record/SamTagCodec.h"
#include "bam/record/StringUtilities.h"
#include "tests/bam/record/ErrorText.h"
#include "tests/bam/record/TagPrinting.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;

// The collection iterates in byte order of the names, so "RG" is written before "zm" although it
// is listed second. A blank tag leaves neither text nor an extra separator: with "bb" blank, "aa"
// and "cc" are still one tab apart.
TEST(SamTagCodec, EncodesInNameOrderWithOneTabBetweenNonBlankTags)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Scalar integers of different widths are all written with type i, while an array keeps the
    // letter of its element type, even when empty ("B:S"). PRINTABLE_CHAR turns the number into
    // its character, so 83 is written as S. Nine significant digits are enough to identify a float
    // exactly, which is why 0.1F appears as 0.100000001.
    const std::vector<std::pair<TagCollection, std::string>> cases = {
        {{{"zm", Tag{42}}, {"RG", Tag{"abc"}}}, "RG:Z:abc\tzm:i:42"},
        {{{"aa", Tag{1}}, {"bb", Tag{}}, {"cc", Tag{2}}}, "aa:i:1\tcc:i:2"},
        {{{"bb", Tag{}}}, ""},
        {{}, ""},
        {{{"xx", Tag{int8_t{-5}}}}, "xx:i:-5"},
        {{{"xx", Tag{uint8_t{200}}}}, "xx:i:200"},
        {{{"xx", Tag{3000000000U}}}, "xx:i:3000000000"},
        {{{"xx", Tag{std::vector<int8_t>{-1, 0, 1}}}}, "xx:B:c,-1,0,1"},
        {{{"xx", Tag{std::vector<uint16_t>{}}}}, "xx:B:S"},
        {{{"xx", Tag{std::vector<uint32_t>{4294967295U}}}}, "xx:B:I,4294967295"},
        {{{"sc", Tag{83, TagModifier::PRINTABLE_CHAR}}}, "sc:A:S"},
        {{{"xx", Tag{"1AE3", TagModifier::HEX_TEXT}}}, "xx:H:1AE3"},
        {{{"xx", Tag{0.5F}}}, "xx:f:0.5"},
        {{{"xx", Tag{0.1F}}}, "xx:f:0.100000001"},
        {{{"xx", Tag{std::vector<float>{inf, -inf, -1.5F}}}}, "xx:B:f,inf,-inf,-1.5"},
    };
    for (const auto& [tags, text] : cases) EXPECT_EQ(SamTagCodec::Encode(tags), text);
}

TEST(SamTagCodec, DecodesIntegersIntoTheNarrowestKind)
{
    // The sign picks the family and the size picks the width: 300 needs uint16_t, -200 needs
    // int16_t, and "-0" is signed because of its minus. The letter does not fix a scalar's width,
    // as "c" with -200 shows. In arrays the letter does fix it, and elements wrap to fit: 300 -
    // 256 = 44 for c, and -1 becomes 255 for C. Elements also follow C prefixes, so 0x10 is 16 and
    // 010 is 8, and an empty element between commas counts as 0.
    const std::vector<std::pair<std::string, Tag>> cases = {
        {"zm:i:0", Tag{uint8_t{0}}},
        {"zm:i:-0", Tag{int8_t{0}}},
        {"zm:i:255", Tag{uint8_t{255}}},
        {"zm:i:300", Tag{uint16_t{300}}},
        {"zm:i:70000", Tag{70000U}},
        {"zm:i:4294967295", Tag{4294967295U}},
        {"zm:c:-200", Tag{int16_t{-200}}},
        {"zm:i:-128", Tag{int8_t{-128}}},
        {"zm:i:-32769", Tag{-32769}},
        {"zm:i:-2147483648", Tag{std::numeric_limits<int32_t>::min()}},
        {"zm:i:+7", Tag{uint8_t{7}}},
        {"sc:A:H", Tag{uint8_t{72}, TagModifier::PRINTABLE_CHAR}},
        {"sc:a:H", Tag{uint8_t{72}, TagModifier::PRINTABLE_CHAR}},
        {"RG:Z:ab", Tag{"ab"}},
        {"hx:H:1AE3", Tag{"1AE3", TagModifier::HEX_TEXT}},
        {"rq:f:0.75", Tag{0.75F}},
        {"rq:f:-1e3", Tag{-1000.0F}},
        {"bc:B:S,3,5", Tag{std::vector<uint16_t>{3, 5}}},
        {"bc:B:S,0x10,010", Tag{std::vector<uint16_t>{16, 8}}},
        {"bc:B:C,-1", Tag{std::vector<uint8_t>{255}}},
        {"bc:B:c,-1,300", Tag{std::vector<int8_t>{-1, 44}}},
        {"bc:B:I,4294967295", Tag{std::vector<uint32_t>{4294967295U}}},
        {"bc:B:f,0.5,-2", Tag{std::vector<float>{0.5F, -2.0F}}},
        {"bc:B:S", Tag{std::vector<uint16_t>{}}},
        {"bc:B:S,", Tag{std::vector<uint16_t>{}}},
        {"bc:B:s,1,,2", Tag{std::vector<int16_t>{1, 0, 2}}},
    };
    for (const auto& [text, tag] : cases) {
        const TagCollection tags = SamTagCodec::Decode(text);
        // Must be an assertion that ends the test, because the next check dereferences begin().
        ASSERT_EQ(tags.size(), 1U) << text;
        EXPECT_EQ(tags.begin()->second, tag) << text;
    }
    // NaN compares unequal to itself, so it cannot sit in the table above and is tested with
    // isnan.
    const TagCollection nan = SamTagCodec::Decode("rq:f:nan");
    EXPECT_TRUE(std::isnan(nan.at("rq").ToFloat()));
}

TEST(SamTagCodec, DecodeSkipsShortItemsAndKeepsTheLaterOfTwoFields)
{
    EXPECT_TRUE(SamTagCodec::Decode("").empty());
    EXPECT_TRUE(SamTagCodec::Decode("RG:Z:").empty());
    // Item by item: zm is stored as 1, the empty item between the two tabs and the five-character
    // "RG:Z:" are passed over, zm is replaced by 2, qs is stored, and the closing tab adds
    // nothing.
    const TagCollection tags = SamTagCodec::Decode("zm:i:1\t\tRG:Z:\tzm:i:2\tqs:i:0\t");
    EXPECT_EQ(tags, (TagCollection{{"zm", Tag{uint8_t{2}}}, {"qs", Tag{uint8_t{0}}}}));
    // A later plain string keeps the hex form of the earlier field of that name.
    EXPECT_EQ(SamTagCodec::Decode("xx:H:1A\txx:Z:cd").at("xx"), (Tag{"cd", TagModifier::HEX_TEXT}));
}

TEST(SamTagCodec, ErrorTexts)
{
    const auto printable = TagModifier::PRINTABLE_CHAR;
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] {
             SamTagCodec::Encode({{"xyz", Tag{1}}});
         },
         "malformatted tag name: xyz"},
        {[] {
             // The name is checked before blank tags are left out, so a bad name fails even where
             // no text would be written for it.
             SamTagCodec::Encode({{"x", Tag{}}});
         },
         "malformatted tag name: x"},
        {[&] {
             SamTagCodec::Encode({{"sc", Tag{"S", printable}}});
         },
         "conversion not supported"},
        {[&] {
             // 32 and 127 are the neighbours of the accepted range, which runs from '!' (33) to
             // '~' (126).
             SamTagCodec::Encode({{"sc", Tag{32, printable}}});
         },
         "not valid ASCII"},
        {[&] {
             SamTagCodec::Encode({{"sc", Tag{127, printable}}});
         },
         "not valid ASCII"},
        {[] { SamTagCodec::Decode("xx:d:1.5"); }, "unsupported tag-type encountered: d"},
        {[] { SamTagCodec::Decode("xx:B:q,1"); }, "unsupported array-tag-type encountered: q"},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ErrorText(cases[i].first), cases[i].second) << "case " << i;

    // A scalar has to be used up to its last character, so a trailing space or letter fails.
    // 4294967296 is one above the uint32_t maximum and -2147483649 one below the int32_t minimum,
    // so neither has a kind to go into. Unlike array elements, scalars take no 0x prefix.
    for (const std::string bad : {"zm:i:12x", "zm:i:4294967296", "zm:i:-2147483649", "zm:i:1 ", "zm:i:-",
                                  "zm:i:--5", "zm:i:0x10", "rq:f:1.5e", "rq:f:abc"}) {
        EXPECT_THROW(SamTagCodec::Decode(bad), boost::bad_lexical_cast) << bad;
    }
}

// Cross-check against htslib's own SAM reader and writer.
namespace {

// Owns one header and one record that are used again for each Parse. Parse has to come before
// Format, since Format reads the record Parse filled.
struct HtsRecord
{
    HtsRecord() : header{sam_hdr_init(), sam_hdr_destroy}, record{bam_init1(), bam_destroy1}
    {
        // With a length of 0 htslib measures the string itself, up to its terminator.
        if (sam_hdr_add_lines(header.get(), "@HD\tVN:1.6\n", 0) < 0) throw std::runtime_error{"header"};
    }

    // The aux bytes htslib makes of an unmapped SAM line with these fields.
    std::vector<uint8_t> Parse(const std::string& fields)
    {
        // These are the eleven mandatory columns; flag 4 marks the read unmapped, and with '*' as
        // reference name the header needs no sequence lines. The tab is added only when there are
        // fields, so an empty collection does not leave an empty twelfth column.
        const std::string line =
            "r1\t4\t*\t0\t0\t*\t*\t0\t0\tACGT\t*" + (fields.empty() ? "" : "\t" + fields);
        kstring_t text = KS_INITIALIZE;
        // sam_parse1 wants a kstring_t it may write to, so it gets a copy of the line.
        kputsn(line.data(), line.size(), &text);
        const int rc = sam_parse1(&text, header.get(), record.get());
        // Freed before the result is looked at, so the throw below does not leak the buffer.
        ks_free(&text);
        if (rc < 0) throw std::runtime_error{"sam_parse1 refused: " + line};
        const uint8_t* aux = bam_get_aux(record.get());
        // Copied out because the aux bytes live inside the record and the next Parse overwrites
        // them.
        return {aux, aux + bam_get_l_aux(record.get())};
    }

    // htslib's SAM text of the optional fields of the parsed record.
    std::string Format()
    {
        kstring_t text = KS_INITIALIZE;
        if (sam_format1(header.get(), record.get(), &text) < 0) throw std::runtime_error{"sam_format1"};
        // The text has to be copied before ks_free releases the buffer it lies in.
        const std::string line{ks_str(&text), ks_len(&text)};
        ks_free(&text);
        std::string fields;
        const auto columns = Split(line, '\t');
        // Columns 0 to 10 are the mandatory ones, so the optional fields begin at index 11; they
        // are joined again with single tabs.
        for (size_t i = 11; i < columns.size(); ++i) fields += (fields.empty() ? "" : "\t") + columns[i];
        return fields;
    }

    // The destroy function is part of each pointer's type and is passed in by the constructor, so
    // both objects are released even when a test throws.
    std::unique_ptr<sam_hdr_t, decltype(&sam_hdr_destroy)> header;
    std::unique_ptr<bam1_t, decltype(&bam_destroy1)> record;
};

}  // namespace

TEST(SamTagCodec, AgreesWithHtslibOnTextAndBinaryForm)
{
    // Integers are given in the narrowest kind: the text form carries no
    // width, and both readers pick the narrowest one. Floats in the second
    // direction are ones htslib's six-digit text keeps exactly.
    const std::vector<TagCollection> cases = {
        {},
        {{"RG", Tag{"6f2c1d7e/0--0"}},
         {"zm", Tag{uint16_t{300}}},
         {"qs", Tag{uint8_t{0}}},
         {"qe", Tag{70000U}}},
        {{"a1", Tag{int8_t{-5}}},
         {"a2", Tag{uint8_t{200}}},
         {"a3", Tag{int16_t{-200}}},
         {"a4", Tag{uint16_t{65535}}},
         {"a5", Tag{-70000}},
         {"a6", Tag{4000000000U}},
         {"a7", Tag{std::numeric_limits<int32_t>::min()}}},
        {{"sc", Tag{uint8_t{'A'}, TagModifier::PRINTABLE_CHAR}},
         {"sz", Tag{uint8_t{'~'}, TagModifier::PRINTABLE_CHAR}},
         {"hx", Tag{"1AE301", TagModifier::HEX_TEXT}}},
        {{"rq", Tag{0.5F}}, {"sn", Tag{std::vector<float>{1.25F, -2.0F, 1e10F, 0.1F}}}},
        {{"b1", Tag{std::vector<int8_t>{-128, 0, 127}}},
         {"b2", Tag{std::vector<uint8_t>{0, 255}}},
         {"b3", Tag{std::vector<int16_t>{-32768, 32767}}},
         {"b4", Tag{std::vector<uint16_t>{65535, 1}}},
         {"b5", Tag{std::vector<int32_t>{std::numeric_limits<int32_t>::min(), 5}}},
         {"b6", Tag{std::vector<uint32_t>{4294967295U}}}},
        {{"e1", Tag{std::vector<uint8_t>{}}},
         {"e2", Tag{std::vector<float>{}}},
         {"e3", Tag{std::vector<int32_t>{}}}},
        {{"pc", Tag{"ACgtTTaG"}}, {"dq", Tag{"!!5~#"}}, {"cm", Tag{"with spaces and : colons"}}},
    };
    HtsRecord hts;
    for (const auto& tags : cases) {
        const std::string ourText = SamTagCodec::Encode(tags);
        // Comparing whole byte vectors covers the order of the fields as well as their type
        // letters and values. The call also fills the record that Format prints next.
        EXPECT_EQ(hts.Parse(ourText), BamTagCodec::Encode(tags)) << ourText;
        const std::string htsText = hts.Format();
        EXPECT_EQ(SamTagCodec::Decode(htsText), tags) << htsText;
    }
}

TEST(SamTagCodec, DiffersFromHtslibOnlyWhereItsOwnRulesSaySo)
{
    HtsRecord hts;

    // An empty string is written and htslib reads it, but a field of five
    // characters carries no value for our reader.
    const TagCollection emptyString{{"ee", Tag{""}}};
    EXPECT_EQ(hts.Parse(SamTagCodec::Encode(emptyString)), BamTagCodec::Encode(emptyString));
    EXPECT_TRUE(SamTagCodec::Decode(hts.Format()).empty());

    // The text form has no integer width: a wide kind comes back narrow.
    const TagCollection wide{{"zm", Tag{5}}};
    // Tag{5} is an INT32, but its text "zm:i:5" does not say so, and htslib stores it as type C
    // with a single value byte.
    EXPECT_EQ(hts.Parse(SamTagCodec::Encode(wide)), (std::vector<uint8_t>{'z', 'm', 'C', 5}));
    EXPECT_EQ(SamTagCodec::Decode(hts.Format()).at("zm"), Tag{uint8_t{5}});

    // Our float text keeps nine digits and reads back exactly; htslib prints six.
    const TagCollection precise{{"rq", Tag{0.987654321F}}};
    EXPECT_EQ(hts.Parse(SamTagCodec::Encode(precise)), BamTagCodec::Encode(precise));
    EXPECT_EQ(SamTagCodec::Decode(SamTagCodec::Encode(precise)), precise);
    // Formats the record from the Parse of this same collection; the round trip in between uses
    // only SamTagCodec and leaves the record alone.
    EXPECT_EQ(hts.Format(), "rq:f:0.987654");
}
