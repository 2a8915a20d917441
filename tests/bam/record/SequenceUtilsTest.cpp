/*
 * Checks two in-place reverse complements against tables: one that accepts IUPAC letters and gives
 * upper case, and one that keeps case and puts byte 4 for what it does not know.
 */
#include <gtest/gtest.h>

#include "bam/record/SequenceUtils.h"

using namespace Zelvor::BAM;

TEST(ReverseComplement, MapsIupacLettersToUpperCaseComplements)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},           {"ACGTN", "NACGT"},
        {"acgtu", "AACGT"}, {"BDHKMRSVWY", "RWBSYKMDHV"},
        {"A-*C", "G*-T"},   {std::string{"X=a"}, std::string{"T\0\0", 3}},
    };
    for (auto [in, expected] : cases) {
        ReverseComplement(in);
        EXPECT_EQ(in, expected);
    }
    // 0xC1 is 'A' (0x41) with the top bit set; a lookup that dropped this bit would give T instead
    // of zero.
    std::string high{"\xC1"};
    ReverseComplement(high);
    EXPECT_EQ(high, std::string(1, '\0'));
}

TEST(ReverseComplement, CaseSensitiveFormKeepsCaseAndMarksEverythingElse)
{
    // Lower-case n is unknown here although N is known. The last input is split into two literals
    // so that the A is not read as part of the hex escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ACgtTaG", "CtAacGT"},
        {"Uu Nn*-", "-*\x04N aA"},
        {"R", "\x04"},
        {"\x80\xFF"
         "A",
         "T\x04\x04"},  // bytes above 127 are unknown too
    };
    for (auto [in, expected] : cases) {
        ReverseComplementCaseSens(in);
        EXPECT_EQ(in, expected);
    }
}
