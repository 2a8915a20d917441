/*
 * Checks Tag as a value of one of sixteen kinds with a modifier kept beside it. Integer
 * conversions may cross between integer kinds as long as the number fits, whereas the float,
 * string and array fetches demand the exact kind. Several checks compare full error texts, so a
 * change of wording or of exception type shows up here. The last test covers TagCollection, the
 * sorted map that holds tags by name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include <boost/numeric/conversion/cast.hpp>
#include <boost/variant/get.hpp>

#include "bam/record/Tag.h"
#include "tests/bam/record/ErrorText.h"
#include "tests/bam/record/TagPrinting.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;

namespace {

// These are the type names typeid gives under the Itanium C++ ABI with libstdc++. The expected
// error texts below contain them, so they hold only for that combination.
const std::string blankName = "N5boost5blankE";
const std::string stringName = "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";

}  // namespace

TEST(Tag, KindFollowsTheExactArgumentType)
{
    // The rows stand in the order of the TagKind values, because the loop below also compares each
    // kind with its row index. Add a new kind at its numeric position.
    const std::vector<std::pair<Tag, TagKind>> cases = {
        {Tag{}, TagKind::BLANK},
        {Tag{int8_t{1}}, TagKind::INT8},
        {Tag{uint8_t{1}}, TagKind::UINT8},
        {Tag{int16_t{1}}, TagKind::INT16},
        {Tag{uint16_t{1}}, TagKind::UINT16},
        {Tag{1}, TagKind::INT32},
        {Tag{1U}, TagKind::UINT32},
        {Tag{1.0F}, TagKind::FLOAT},
        {Tag{"abc"}, TagKind::STRING},
        {Tag{std::vector<int8_t>{}}, TagKind::INT8_ARRAY},
        {Tag{std::vector<uint8_t>{}}, TagKind::UINT8_ARRAY},
        {Tag{std::vector<int16_t>{}}, TagKind::INT16_ARRAY},
        {Tag{std::vector<uint16_t>{}}, TagKind::UINT16_ARRAY},
        {Tag{std::vector<int32_t>{}}, TagKind::INT32_ARRAY},
        {Tag{std::vector<uint32_t>{}}, TagKind::UINT32_ARRAY},
        {Tag{std::vector<float>{}}, TagKind::FLOAT_ARRAY},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].first.Kind(), cases[i].second) << i;
        // Pins the numeric value of each kind, so reordering the enum fails here even if the names
        // still match.
        EXPECT_EQ(static_cast<size_t>(cases[i].first.Kind()), i);
        EXPECT_EQ(cases[i].first.Modifier(), TagModifier::NO_MODIFIER);
    }
    EXPECT_TRUE(Tag{}.IsBlank());
    EXPECT_FALSE(Tag{0}.IsBlank());
}

TEST(Tag, IntegerConversionsAreExactOrFailWithTheRangeError)
{
    using Convert = std::function<int64_t(const Tag&)>;
    const Convert toInt8 = [](const Tag& t) { return t.ToInt8(); };
    const Convert toUInt8 = [](const Tag& t) { return t.ToUInt8(); };
    const Convert toInt16 = [](const Tag& t) { return t.ToInt16(); };
    const Convert toUInt16 = [](const Tag& t) { return t.ToUInt16(); };
    const Convert toInt32 = [](const Tag& t) { return t.ToInt32(); };
    const Convert toUInt32 = [](const Tag& t) { return t.ToUInt32(); };
    const std::string neg = "bad numeric conversion: negative overflow";
    const std::string pos = "bad numeric conversion: positive overflow";

    // An empty error means the conversion should succeed with the expected value; otherwise
    // expected is ignored and only the message is compared.
    struct Case
    {
        Tag tag;
        Convert convert;
        int64_t expected;
        std::string error;
    };
    // Most rows sit on a limit or one step past it: 127 fits int8_t, 128 is a positive overflow
    // and -129 a negative one. A negative source fails for unsigned targets instead of wrapping,
    // so -1 to uint32_t is an error, not 4294967295.
    const std::vector<Case> cases = {
        {Tag{uint8_t{127}}, toInt8, 127, ""},
        {Tag{uint8_t{128}}, toInt8, 0, pos},
        {Tag{int16_t{-128}}, toInt8, -128, ""},
        {Tag{int16_t{-129}}, toInt8, 0, neg},
        {Tag{int16_t{128}}, toInt8, 0, pos},
        {Tag{int8_t{-1}}, toUInt8, 0, neg},
        {Tag{255}, toUInt8, 255, ""},
        {Tag{256}, toUInt8, 0, pos},
        {Tag{int16_t{-1}}, toUInt16, 0, neg},
        {Tag{65535U}, toUInt16, 65535, ""},
        {Tag{65536U}, toUInt16, 0, pos},
        {Tag{uint16_t{32768}}, toInt16, 0, pos},
        {Tag{int8_t{-7}}, toInt16, -7, ""},
        {Tag{2147483647U}, toInt32, 2147483647, ""},
        {Tag{2147483648U}, toInt32, 0, pos},
        {Tag{int8_t{-5}}, toInt32, -5, ""},
        {Tag{uint16_t{65535}}, toInt32, 65535, ""},
        {Tag{-1}, toUInt32, 0, neg},
        {Tag{int8_t{0}}, toUInt32, 0, ""},
        {Tag{4294967295U}, toUInt32, 4294967295, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        if (c.error.empty()) {
            EXPECT_EQ(c.convert(c.tag), c.expected) << "case " << i;
        } else {
            EXPECT_EQ(ErrorText([&] { c.convert(c.tag); }), c.error) << "case " << i;
        }
    }
    // Checks the exception types as well, since callers may catch the two overflow directions
    // separately.
    EXPECT_THROW(Tag{int8_t{-1}}.ToUInt8(), boost::numeric::negative_overflow);
    EXPECT_THROW(Tag{256}.ToUInt8(), boost::numeric::positive_overflow);
}

TEST(Tag, IntegerConversionOfANonIntegerKindNamesBothTypes)
{
    // Nothing is parsed, truncated or unpacked: the string "7", the float 1.0 and an array of one
    // element are refused just like a blank tag.
    const std::vector<std::pair<Tag, std::string>> sources = {
        {Tag{}, blankName},
        {Tag{1.0F}, "f"},
        {Tag{"7"}, stringName},
        {Tag{std::vector<int8_t>{1}}, "St6vectorIaSaIaEE"},
        {Tag{std::vector<uint8_t>{1}}, "St6vectorIhSaIhEE"},
        {Tag{std::vector<int16_t>{1}}, "St6vectorIsSaIsEE"},
        {Tag{std::vector<uint16_t>{1}}, "St6vectorItSaItEE"},
        {Tag{std::vector<int32_t>{1}}, "St6vectorIiSaIiEE"},
        {Tag{std::vector<uint32_t>{1}}, "St6vectorIjSaIjEE"},
        {Tag{std::vector<float>{1}}, "St6vectorIfSaIfEE"},
    };
    // The letters are the typeid names of the targets: a and h for signed and unsigned char, s and
    // t for the 16-bit types, i and j for the 32-bit ones.
    const std::vector<std::pair<std::function<void(const Tag&)>, std::string>> targets = {
        {[](const Tag& t) { t.ToInt8(); }, "a"},  {[](const Tag& t) { t.ToUInt8(); }, "h"},
        {[](const Tag& t) { t.ToInt16(); }, "s"}, {[](const Tag& t) { t.ToUInt16(); }, "t"},
        {[](const Tag& t) { t.ToInt32(); }, "i"}, {[](const Tag& t) { t.ToUInt32(); }, "j"},
    };
    for (const auto& [tag, source] : sources) {
        for (const auto& [convert, target] : targets) {
            // The init-captures are needed because C++17 does not let a lambda capture structured
            // bindings directly.
            EXPECT_EQ(ErrorText([&convert = convert, &tag = tag] { convert(tag); }),
                      "conversion not supported: " + source + " -> " + target);
        }
    }
}

TEST(Tag, ExactFetchesNeverConvertBetweenKinds)
{
    // The message comes from boost::get on the variant, so it names neither the stored nor the
    // wanted type, unlike the integer conversions.
    const std::string badGet = "boost::bad_get: failed value get using boost::get";
    EXPECT_EQ(ErrorText([] { Tag{}.ToString(); }), badGet);
    EXPECT_EQ(ErrorText([] { Tag{1}.ToFloat(); }), badGet);
    EXPECT_EQ(ErrorText([] { Tag{std::vector<uint8_t>(1)}.ToUInt16Array(); }), badGet);
    EXPECT_EQ(ErrorText([] { Tag{1.0F}.ToFloatArray(); }), badGet);
    EXPECT_THROW(Tag{"x"}.ToInt8Array(), boost::bad_get);

    EXPECT_EQ(Tag{0.25F}.ToFloat(), 0.25F);
    EXPECT_EQ(Tag{"abc"}.ToString(), "abc");
    EXPECT_EQ((Tag{std::vector<int16_t>{-1, 2}}.ToInt16Array()), (std::vector<int16_t>{-1, 2}));
    EXPECT_EQ(Tag{std::vector<uint32_t>{7}}.ToUInt32Array(), (std::vector<uint32_t>{7}));
}

TEST(Tag, PrintableCharAcceptsOnlyIntegersFromBangToTilde)
{
    EXPECT_EQ(Tag{83}.ToPrintableChar(), 'S');
    EXPECT_EQ(Tag{uint8_t{33}}.ToPrintableChar(), '!');
    EXPECT_EQ(Tag{int16_t{126}}.ToPrintableChar(), '~');
    // 65U + 256U is 321, which would turn into 'A' if it were cut to eight bits before the range
    // check, so the check has to see the full number.
    for (const auto& tag : {Tag{32}, Tag{127}, Tag{int8_t{-1}}, Tag{uint8_t{200}}, Tag{65U + 256U}}) {
        EXPECT_EQ(ErrorText([&] { tag.ToPrintableChar(); }), "not valid ASCII");
    }
    // The kind decides before the value does: the float 83 is refused although the integer 83
    // gives 'S'.
    for (const auto& tag : {Tag{"S"}, Tag{}, Tag{83.0F}}) {
        EXPECT_EQ(ErrorText([&] { tag.ToPrintableChar(); }), "conversion not supported");
    }
}

TEST(Tag, AssigningAValueKeepsTheModifierButCopyingATagReplacesIt)
{
    Tag tag{"1A", TagModifier::HEX_TEXT};
    // Assigning a plain value replaces only the value, so HEX_TEXT stays, even in the next step
    // where the tag becomes an INT32.
    tag = std::string{"FF"};
    EXPECT_EQ(tag.Modifier(), TagModifier::HEX_TEXT);
    tag = 5;
    EXPECT_EQ(tag.Kind(), TagKind::INT32);
    EXPECT_EQ(tag.Modifier(), TagModifier::HEX_TEXT);

    Tag printable{65, TagModifier::PRINTABLE_CHAR};
    // The right side is a whole Tag, so its own NO_MODIFIER comes along and replaces
    // PRINTABLE_CHAR.
    printable = Tag{66};
    EXPECT_EQ(printable.Modifier(), TagModifier::NO_MODIFIER);

    Tag modified;
    modified.Modifier(TagModifier::PRINTABLE_CHAR);
    EXPECT_TRUE(modified.IsBlank());
    EXPECT_EQ(modified.Modifier(), TagModifier::PRINTABLE_CHAR);
}

TEST(TagCollection, IteratesInByteOrderAndIndexingAddsABlankTag)
{
    // Upper-case letters come before lower-case ones in byte order, so "RG" leads although "zm"
    // was added first.
    TagCollection tags;
    tags["zm"] = 1;
    tags["RG"] = "x";
    tags["bc"] = std::vector<uint16_t>{1, 2};
    std::vector<std::string> names;
    for (const auto& entry : tags) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"RG", "bc", "zm"}));

    // Indexing a missing name inserts it, so the size goes from 3 to 4 although nothing was
    // assigned. Code that only wants to look must not use [].
    const Tag& added = tags["qs"];
    EXPECT_TRUE(added.IsBlank());
    EXPECT_EQ(added.Modifier(), TagModifier::NO_MODIFIER);
    EXPECT_EQ(tags.size(), 4U);
}
