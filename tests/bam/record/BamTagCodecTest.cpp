/*
 * Checks the tag codec against byte strings written out by hand, so that encoder and decoder
 * cannot agree on a shared mistake. EveryKind and everyKindBytes are two views of the same twenty
 * fields, and the tests compare them in both directions, first as a whole block and then one field
 * at a time. Hex turns the readable byte text into vectors, and ErrorText turns a thrown exception
 * into a string that can be compared. The remaining tests cover name order, repeated names,
 * modifiers, the exact error texts and data that ends too early.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "bam/record/BamTagCodec.h"
#include "tests/bam/record/ErrorText.h"
#include "tests/bam/record/TagPrinting.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;

namespace {

// "52 47 5A" -> {0x52, 0x47, 0x5A}
std::vector<uint8_t> Hex(const std::string& text)
{
    // Splitting is on white space, so the run-together literals of everyKindBytes need the blank
    // at the end of each piece. Empty text gives an empty vector, and a word that does not start
    // as a hex number makes std::stoul throw.
    std::vector<uint8_t> bytes;
    std::istringstream in{text};
    std::string byte;
    while (in >> byte) bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return bytes;
}

// One tag of every kind and written form, and the bytes the codec writes for it.
TagCollection EveryKind()
{
    // Names are in ascending byte order ('9' is 0x39, 'A' is 0x41), the order in which the codec
    // writes them. A new entry must be added to everyKindBytes at the matching place, because the
    // round-trip test walks both side by side.
    TagCollection tags;
    tags["a1"] = int8_t{-5};
    tags["a2"] = uint8_t{200};
    tags["a3"] = int16_t{-300};
    // Multi-byte values go out with the low byte first: -300 is 0xFED4 and appears as D4 FE.
    tags["a4"] = uint16_t{60000};
    tags["a5"] = -70000;
    // A plain int literal becomes a 32-bit signed tag, type 'i': -70000 is 0xFFFEEE90, written 90
    // EE FE FF.
    tags["a6"] = 4000000000U;
    tags["a7"] = 1.5F;
    tags["a8"] = "abc";
    tags["a9"] = Tag{"1AE301", TagModifier::HEX_TEXT};
    // Hex text is stored as its characters plus a NUL, not as packed bytes; only the type code 'H'
    // sets it apart from a string.
    tags["aA"] = Tag{uint8_t{'S'}, TagModifier::PRINTABLE_CHAR};
    tags["b1"] = std::vector<int8_t>{-128, 0, 127};
    tags["b2"] = std::vector<uint8_t>{0, 255};
    tags["b3"] = std::vector<int16_t>{-32768, 32767};
    tags["b4"] = std::vector<uint16_t>{65535};
    tags["b5"] = std::vector<int32_t>{std::numeric_limits<int32_t>::min()};
    tags["b6"] = std::vector<uint32_t>{4294967295U, 1};
    tags["b7"] = std::vector<float>{-0.5F, 2.0F};
    // An empty array still has to keep its element type: this one is written with subtype 'C' and
    // the next with 'f', both with a count of zero.
    tags["e1"] = std::vector<uint8_t>{};
    tags["e2"] = std::vector<float>{};
    // An empty string is a field of its own, written as type 'Z' and a lone NUL.
    tags["e3"] = "";
    return tags;
}

// One field per line: two name bytes, the type code, then the value. An array value is 'B'
// followed by the subtype, a four-byte count and the elements, so b1 reads 42, 63, 03 00 00 00,
// then 80 00 7F for -128, 0 and 127.
const std::string everyKindBytes =
    "61 31 63 FB "
    "61 32 43 C8 "
    "61 33 73 D4 FE "
    "61 34 53 60 EA "
    "61 35 69 90 EE FE FF "
    "61 36 49 00 28 6B EE "
    "61 37 66 00 00 C0 3F "
    "61 38 5A 61 62 63 00 "
    "61 39 48 31 41 45 33 30 31 00 "
    "61 41 41 53 "
    "62 31 42 63 03 00 00 00 80 00 7F "
    "62 32 42 43 02 00 00 00 00 FF "
    "62 33 42 73 02 00 00 00 00 80 FF 7F "
    "62 34 42 53 01 00 00 00 FF FF "
    "62 35 42 69 01 00 00 00 00 00 00 80 "
    "62 36 42 49 02 00 00 00 FF FF FF FF 01 00 00 00 "
    "62 37 42 66 02 00 00 00 00 00 00 BF 00 00 00 40 "
    "65 31 42 43 00 00 00 00 "
    "65 32 42 66 00 00 00 00 "
    "65 33 5A 00";

}  // namespace

TEST(BamTagCodec, EncodesTheDocumentedExamplesByteForByte)
{
    // The first case lists "zm" before "RG" but expects RG first, since 'R' (0x52) sorts below 'z'
    // (0x7A). The "xx" case shows that a tag without a value is left out of the output. The
    // integer type decides the width: 5 takes four bytes as 'i', 5U four as 'I' and uint8_t 7 a
    // single one as 'C'.
    const std::vector<std::pair<TagCollection, std::string>> cases = {
        {{{"zm", Tag{5}}, {"RG", Tag{"abc"}}}, "52 47 5A 61 62 63 00 7A 6D 69 05 00 00 00"},
        {{{"bc", Tag{std::vector<uint16_t>{1, 2}}}}, "62 63 42 53 02 00 00 00 01 00 02 00"},
        {{{"pe", Tag{std::vector<uint8_t>{}}}}, "70 65 42 43 00 00 00 00"},
        {{{"xx", Tag{}}, {"zm", Tag{uint8_t{7}}}}, "7A 6D 43 07"},
        {{{"zm", Tag{5U}}}, "7A 6D 49 05 00 00 00"},
        {{{"sc", Tag{83, TagModifier::PRINTABLE_CHAR}}}, "73 63 41 53"},
        {{{"hx", Tag{"1AE301", TagModifier::HEX_TEXT}}}, "68 78 48 31 41 45 33 30 31 00"},
        {{}, ""},
    };
    for (const auto& [tags, bytes] : cases) EXPECT_EQ(BamTagCodec::Encode(tags), Hex(bytes)) << bytes;
    EXPECT_EQ(BamTagCodec::Encode(EveryKind()), Hex(everyKindBytes));
}

TEST(BamTagCodec, DecodeThenEncodeRoundTripsEveryKind)
{
    const auto bytes = Hex(everyKindBytes);
    const TagCollection decoded = BamTagCodec::Decode(bytes);
    EXPECT_EQ(decoded, EveryKind());
    // Holds only because the input is already in name order and uses upper-case 'A' for
    // characters; other valid input may come back as different bytes.
    EXPECT_EQ(BamTagCodec::Encode(decoded), bytes);

    // Field by field, FromRawData decodes what Decode does.
    size_t offset = 0;
    // offset points at the name of the current field, so the loop relies on the collection
    // yielding its tags in the order of the bytes.
    for (const auto& [name, tag] : EveryKind()) {
        // The length covers the type code and the value but not the name, hence the 2 added to the
        // start and taken from the bytes left. For a3 the value is 73 D4 FE, so the length is 3
        // and offset moves on by 5.
        const size_t length = BamTagCodec::FieldLength(bytes.data() + offset + 2, bytes.size() - offset - 2);
        EXPECT_EQ(BamTagCodec::FromRawData(bytes.data() + offset + 2, length), tag) << name;
        EXPECT_EQ(BamTagCodec::TagTypeCode(tag), static_cast<char>(bytes[offset + 2])) << name;
        const auto raw = BamTagCodec::ToRawData(tag);
        // Raw data starts after the type code. For arrays it therefore still holds subtype and
        // count, and for strings the closing NUL.
        EXPECT_EQ(raw, std::vector<uint8_t>(bytes.begin() + offset + 3, bytes.begin() + offset + 2 + length))
            << name;
        offset += 2 + length;
    }
    // Ending exactly at the block's size shows that the field lengths add up, with no byte skipped
    // or counted twice.
    EXPECT_EQ(offset, bytes.size());
}

TEST(BamTagCodec, DecodeSortsByNameAndReadsLowerCaseAAsPrintable)
{
    EXPECT_TRUE(BamTagCodec::Decode({}).empty());

    // Three fields out of name order: zm as 'a' with 'H', RG as "x", and bc as an empty float
    // array.
    const auto bytes = Hex("7A 6D 61 48 52 47 5A 78 00 62 63 42 66 00 00 00 00");
    const TagCollection tags = BamTagCodec::Decode(bytes);
    EXPECT_EQ(tags.at("zm"), (Tag{uint8_t{'H'}, TagModifier::PRINTABLE_CHAR}));
    EXPECT_EQ(tags.at("bc"), Tag{std::vector<float>{}});
    // Writing back sorts the fields to RG, bc, zm, upper case before lower case, and turns type
    // 0x61 into 0x41, so this block does not return byte for byte.
    EXPECT_EQ(BamTagCodec::Encode(tags), Hex("52 47 5A 78 00 62 63 42 66 00 00 00 00 7A 6D 41 48"));

    // A repeated name keeps the later value; the earlier hex form survives a later "Z".
    const TagCollection repeated = BamTagCodec::Decode(Hex("78 78 48 41 42 00 78 78 5A 63 64 00"));
    // The first field is "AB" with type 'H', the second "cd" with type 'Z': the text is replaced
    // while the modifier stays.
    EXPECT_EQ(repeated.at("xx"), (Tag{"cd", TagModifier::HEX_TEXT}));

    // A blank character is read but cannot be written again.
    const TagCollection blankChar = BamTagCodec::Decode(Hex("73 63 41 20"));
    // A blank is 32, one below '!', the first visible ASCII character. The check sits in Encode,
    // so decoding such a field succeeds.
    EXPECT_EQ(ErrorText([&] { BamTagCodec::Encode(blankChar); }), "not valid ASCII");
}

TEST(BamTagCodec, TypeCodeAndRawDataHonourTheAdditionalModifier)
{
    EXPECT_EQ(BamTagCodec::TagTypeCode(Tag{"1AE3"}), 'Z');
    EXPECT_EQ(BamTagCodec::TagTypeCode(Tag{"1AE3"}, TagModifier::HEX_TEXT), 'H');
    // The hex modifier matters for text only; an integer keeps its own type code.
    EXPECT_EQ(BamTagCodec::TagTypeCode(Tag{5}, TagModifier::HEX_TEXT), 'i');
    EXPECT_EQ(BamTagCodec::TagTypeCode(Tag{83}, TagModifier::PRINTABLE_CHAR), 'A');
    // The integer 83 is narrowed to the single byte of 'S' instead of being written as four bytes.
    EXPECT_EQ(BamTagCodec::ToRawData(Tag{83}, TagModifier::PRINTABLE_CHAR), Hex("53"));
    // The characters '1' and 'A' are written, then the NUL, not the one byte 0x1A.
    EXPECT_EQ(BamTagCodec::ToRawData(Tag{"1A", TagModifier::HEX_TEXT}), Hex("31 41 00"));
}

TEST(BamTagCodec, ErrorTexts)
{
    const auto printable = TagModifier::PRINTABLE_CHAR;
    // The same bad value gives different texts depending on the entry point: 127 as a character is
    // "not valid ASCII" from Encode and ToRawData, but an "invalid integer value" from
    // TagTypeCode. Callers may match on these texts, so each path has its own case.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[] {
             BamTagCodec::Encode({{"xyz", Tag{1}}});
         },
         "malformatted tag name: xyz"},
        {[] {
             // The name is checked before a tag without a value is skipped, so even a field that
             // would not be written needs a two-character name.
             BamTagCodec::Encode({{"x", Tag{}}});
         },
         "malformatted tag name: x"},
        {[&] {
             // Text does not convert to a character, even when it is one character long.
             BamTagCodec::Encode({{"sc", Tag{"S", printable}}});
         },
         "conversion not supported"},
        {[&] {
             // 32 and 127 lie directly outside the printable range of 33 to 126, one at each end.
             BamTagCodec::Encode({{"sc", Tag{32, printable}}});
         },
         "not valid ASCII"},
        {[&] {
             BamTagCodec::Encode({{"sc", Tag{127, printable}}});
         },
         "not valid ASCII"},
        {[&] {
             BamTagCodec::Encode({{"sc", Tag{int8_t{-1}, printable}}});
         },
         "not valid ASCII"},
        {[&] { BamTagCodec::ToRawData(Tag{}, printable); }, "conversion not supported"},
        {[&] { BamTagCodec::ToRawData(Tag{127}, printable); }, "not valid ASCII"},
        {[] { BamTagCodec::ToRawData(Tag{}); }, "unsupported tag-type encountered: 0"},
        {[] { BamTagCodec::TagTypeCode(Tag{}); }, "unsupported tag-type encountered: 0"},
        {[&] { BamTagCodec::TagTypeCode(Tag{"S"}, printable); },
         "tag-type not convertible to ASCII, tag-type: 8"},
        {[&] { BamTagCodec::TagTypeCode(Tag{}, printable); },
         "tag-type not convertible to ASCII, tag-type: 0"},
        {[&] { BamTagCodec::TagTypeCode(Tag{127}, printable); },
         "invalid integer value for ASCII char, value: 127"},
        {[&] {
             BamTagCodec::TagTypeCode(Tag{int8_t{-1}, printable});
         },
         "invalid integer value for ASCII char, value: -1"},
        {[] { BamTagCodec::Decode(Hex("78 78 51 00")); }, "unsupported tag-type encountered: Q"},
        {[] { BamTagCodec::Decode(Hex("78 78 42 64 00 00 00 00")); },
         "unsupported array-tag-type encountered: d"},
        {[] { BamTagCodec::FromRawData(Hex("51 00").data(), 2); }, "unsupported tag-type encountered: Q"},
    };
    // Since ErrorText returns "" when nothing is thrown and no expected text is empty, a call that
    // wrongly succeeds fails here too.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ErrorText(cases[i].first), cases[i].second) << "case " << i;
}

TEST(BamTagCodec, TruncatedOrInconsistentDataFailsWithoutReadingPastTheEnd)
{
    // Each block is copied into a buffer of exactly its size, so a read past
    // the end shows up under the address sanitizer as well.
    const std::vector<std::string> blocks = {
        "7A",                                   // half a name
        "7A 6D",                                // no type code
        "7A 6D 69 05 00 00",                    // int32 with three bytes
        "7A 6D 43",                             // uint8 without its byte
        "52 47 5A 61 62 63",                    // string without its NUL
        "62 63 42",                             // array without subtype
        "62 63 42 53 02 00",                    // array count cut short
        "62 63 42 53 03 00 00 00 01 00 02 00",  // three elements announced, two present
        "62 63 42 49 FF FF FF FF 01 00 00 00",  // absurd count
    };
    // The last block announces 4294967295 four-byte elements and holds one, so the count has to be
    // checked against the bytes left before it is used.
    for (const auto& block : blocks) {
        const auto bytes = Hex(block);
        EXPECT_EQ(ErrorText([&] { BamTagCodec::Decode(bytes); }), "truncated tag data") << block;
        // Blocks of one or two bytes stop within or right after the name and leave no value to
        // pass on.
        if (bytes.size() > 2) {
            // FromRawData expects data that begins at the type code, so the name is dropped.
            const auto value = std::vector<uint8_t>(bytes.begin() + 2, bytes.end());
            EXPECT_EQ(ErrorText([&] { BamTagCodec::FromRawData(value.data(), value.size()); }),
                      "truncated tag data")
                << block;
        }
    }
    // A complete field (zm, 'C', 7) is followed by half a name: the good start does not save the
    // block.
    EXPECT_EQ(ErrorText([] { BamTagCodec::Decode(Hex("7A 6D 43 07 52")); }), "truncated tag data");

    // The bound is the caller's, not the buffer's: a whole field seen through
    // too short a window fails too.
    const auto field = Hex("42 53 02 00 00 00 01 00 02 00");
    // The field is 10 bytes long: type, subtype, four for the count and two for each of its two
    // elements.
    EXPECT_NO_THROW(BamTagCodec::FromRawData(field.data(), field.size()));
    EXPECT_EQ(ErrorText([&] { BamTagCodec::FromRawData(field.data(), field.size() - 1); }),
              "truncated tag data");
    EXPECT_EQ(ErrorText([&] { BamTagCodec::FieldLength(field.data(), field.size() - 1); }),
              "truncated tag data");
    EXPECT_EQ(BamTagCodec::FieldLength(field.data(), field.size()), field.size());
    // Even the type code needs one byte, so a window of length zero must fail although the pointer
    // is valid.
    EXPECT_EQ(ErrorText([&] { BamTagCodec::FromRawData(field.data(), 0); }), "truncated tag data");
}
