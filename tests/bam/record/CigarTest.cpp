/*
 * Checks the conversion between CIGAR text and operations, the limits on what an operation may
 * hold, and the version test for long CIGARs. Text is read as a length followed by an operation
 * character, and printing reverses this. Several cases are deliberately lopsided, because some
 * input is accepted and printed differently while other input must throw.
 */
#include <gtest/gtest.h>

#include "bam/record/Cigar.h"
#include "tests/bam/record/ErrorText.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;

namespace {
// Shared by the two ways to ask for 'M', parsing text and building an operation directly, which
// must give the same message.
const std::string noM = "CIGAR operation 'M' is not allowed in Zelvor BAM files. Use 'X/=' instead.";
}

TEST(Cigar, ParsesAndPrintsSamText)
{
    const Cigar cigar{"10=2X5I3D"};
    ASSERT_EQ(cigar.size(), 4U);
    EXPECT_EQ(cigar[0], (CigarOperation{CigarOperationType::SEQUENCE_MATCH, 10}));
    EXPECT_EQ(cigar[1], (CigarOperation{CigarOperationType::SEQUENCE_MISMATCH, 2}));
    EXPECT_EQ(cigar[2], (CigarOperation{CigarOperationType::INSERTION, 5}));
    EXPECT_EQ(cigar[3], (CigarOperation{CigarOperationType::DELETION, 3}));
    EXPECT_EQ(cigar.ToStdString(), "10=2X5I3D");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"1N2S3H4P5=6X", "1N2S3H4P5=6X"},
        {"5S10=5S7", "5S10=5S"},  // trailing digits carry no operation
        {"3B", "3?"},             // 'B' is printed but never read back
        {"268435455=", "268435455="},
    };
    // Input and output are separate columns because parsing may drop or change something: in
    // "5S10=5S7" the final 7 has no operation after it and disappears.
    for (const auto& [text, printed] : cases) EXPECT_EQ(Cigar{text}.ToStdString(), printed) << text;
    EXPECT_EQ(Cigar{"3B"}[0].Type(), CigarOperationType::UNRECOGNISED_OP);
}

TEST(Cigar, LetterMappings)
{
    const std::string letters = "MIDNSHP=X";
    // The position in the string is the numeric value of the type, so 'M' is 0, '=' is 7 and 'X'
    // is 8. Reordering either side breaks the mapping.
    for (size_t code = 0; code < letters.size(); ++code) {
        EXPECT_EQ(CigarOperation::CharToType(letters[code]), static_cast<CigarOperationType>(code));
        EXPECT_EQ(CigarOperation::TypeToChar(static_cast<CigarOperationType>(code)), letters[code]);
    }
    EXPECT_EQ(CigarOperation::TypeToChar(CigarOperationType::BACK), 'B');
    EXPECT_EQ(CigarOperation::TypeToChar(CigarOperationType::UNRECOGNISED_OP), '?');
    // A number outside the listed types still gives a printable character rather than an error.
    EXPECT_EQ(CigarOperation::TypeToChar(static_cast<CigarOperationType>(12)), '?');
    // 'B' maps one way only: its type prints as 'B', but the letter is not recognised. Lower case
    // is not folded to upper case.
    for (const char c : {'B', 'm', 'x', '*', '0'}) {
        EXPECT_EQ(CigarOperation::CharToType(c), CigarOperationType::UNRECOGNISED_OP) << c;
    }
}

TEST(Cigar, RejectsMAndTextWithoutLengthsAndLengthsBeyondTwentyEightBits)
{
    EXPECT_EQ(ErrorText([] { Cigar{"10M"}; }), noM);
    EXPECT_EQ(ErrorText([] { CigarOperation(CigarOperationType::ALIGNMENT_MATCH, 1); }), noM);

    for (const std::string text : {"=5", "5==", "*", "S"}) {
        EXPECT_THROW(Cigar{text}, std::invalid_argument) << text;
        // "stoul" is the text libstdc++ gives when there are no digits to convert, so this line
        // depends on the standard library in use. In "5==" it is the second '=' that lacks a
        // length.
        EXPECT_EQ(ErrorText([&] { Cigar{text}; }), "stoul") << text;
    }
    // Too large even for unsigned long, so the conversion itself throws before the 28-bit limit is
    // looked at.
    EXPECT_THROW(Cigar{"99999999999999999999999="}, std::out_of_range);

    // A BAM CIGAR word keeps 28 bits of length: larger lengths must not wrap
    // into another alignment.
    for (const std::string text : {"268435456=", "4294967296=", "4294967297S"}) {
        // In 32 bits 4294967296 would become 0 and 4294967297 would become 1, both acceptable
        // lengths, so the limit must be applied before narrowing. The substr drops the operation
        // character to leave the number for the message.
        EXPECT_EQ(ErrorText([&] { Cigar{text}; }), "CIGAR operation length " +
                                                       text.substr(0, text.size() - 1) +
                                                       " does not fit a BAM CIGAR word (at most 268435455)")
            << text;
    }
    // 1U << 28 is 268435456, one more than the largest length, and the constructor refuses it
    // without any parsing.
    EXPECT_THROW(CigarOperation(CigarOperationType::SOFT_CLIP, 1U << 28), std::runtime_error);
}

TEST(Cigar, LongCigarSupportFollowsTheHtslibVersion)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1.9", true},  {"1.10", true},   {"2.0", true},  {"1.16", true}, {"1.9-5-gabc", true},
        {"1.6", false}, {"1.6.1", false}, {"0.9", false}, {"1.7", true},
    };
    for (const auto& [version, supported] : cases) {
        // Parts compare as numbers: "1.10" counts as newer than "1.7" although it sorts lower as
        // text, and "0.9" fails despite its 9.
        EXPECT_EQ(DoesHtslibVersionSupportLongCigar(version), supported) << version;
    }
    for (const std::string bad : {"1", ""}) {
        EXPECT_EQ(ErrorText([&] { DoesHtslibVersionSupportLongCigar(bad); }),
                  "invalid htslib version format: " + bad);
    }
    // The dot satisfies the format check, so the failure comes from converting "x" to a number.
    EXPECT_THROW(DoesHtslibVersionSupportLongCigar("x.1"), std::invalid_argument);
    EXPECT_TRUE(DoesHtslibSupportLongCigar());
}
