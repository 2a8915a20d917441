#include <gtest/gtest.h>

#include <map>

#include "postprimary/application/WhiteList.h"
#include "tests/support/ErrorOf.h"

namespace {

TEST(WhiteList, ItemsAndRangesExpandInTheOrderWritten)
{
    const std::pair<std::string, std::vector<int>> cases[] = {
        {"5", {5}},
        {"1,3-5,2", {1, 3, 4, 5, 2}},
        {"3,3", {3, 3}},
        {"5-5", {5}},
        {"5-", {5}},  // a trailing dash makes no second part
        {"1,", {1}},
        {" 7", {7}},
        {"+7", {7}},
        {"3 - 5 ", {3, 4, 5}},
        {"2147483646-2147483647", {2147483646, 2147483647}},  // stops at the largest int
    };
    for (const auto& [text, numbers] : cases) EXPECT_EQ(ParseData(text), numbers) << text;
}

TEST(WhiteList, SplittingKeepsEmptyPiecesButNotAFinalOne)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(SplitStringToArray("a,,b", ','), (Pieces{"a", "", "b"}));
    EXPECT_EQ(SplitStringToArray(",a", ','), (Pieces{"", "a"}));
    EXPECT_EQ(SplitStringToArray("a,", ','), (Pieces{"a"}));
    EXPECT_EQ(SplitStringToArray(",", ','), (Pieces{""}));
    EXPECT_EQ(SplitStringToArray("", ','), Pieces{});
}

TEST(WhiteList, AMalformedListEndsTheProcess)
{
    EXPECT_EXIT(ConvertString2Int("2147483648"), testing::ExitedWithCode(1),
                "^Error converting 2147483648 to integer\n$");
    EXPECT_EXIT(ParseData("1,1-2-3,x"), testing::ExitedWithCode(1), "^Error parsing token 1-2-3\n$");
    // A reversed range would select nothing, which reads as no white list.
    EXPECT_EXIT(ParseData("3-1"), testing::ExitedWithCode(1), "^Error parsing token 3-1\n$");
    EXPECT_EXIT(ParseData("7,5-5,9-8"), testing::ExitedWithCode(1), "^Error parsing token 9-8\n$");
}

// Each message shows the entry it could not read, and names an empty one.
TEST(WhiteList, TheMessageShowsTheEntry)
{
    const std::pair<std::string, std::string> cases[] = {
        {"1,,2", "Error parsing token (an empty entry, number 2 in the list: two commas in a row, or a comma first)"},
        {",1", "Error parsing token (an empty entry, number 1 in the list: two commas in a row, or a comma first)"},
        {"1, ,2", "Error parsing token (an empty entry, number 2 in the list: two commas in a row, or a comma first)"},
        {"-5",
         "Error converting an empty text to integer in entry -5 (hole numbers are written without a sign, and a "
         "range needs a number on each side of '-')"},
        {"3-x", "Error converting x to integer in entry 3-x"},
        {"x-3", "Error converting x to integer in entry x-3"},
        {"abc", "Error converting abc to integer"},
        // Read up to its first letter each would select another ZMW.
        {"7x", "Error converting 7x to integer"},
        {"1e3", "Error converting 1e3 to integer"},
        {"0x10", "Error converting 0x10 to integer"},
        {"2.5", "Error converting 2.5 to integer"},
        {"1-1e3", "Error converting 1e3 to integer in entry 1-1e3"},
        {"1-2-3", "Error parsing token 1-2-3"},
    };
    for (const auto& [list, message] : cases) {
        const std::string& text = list;
        EXPECT_EQ(Zelvor::Test::ErrorOf([&text] { ParseWhiteList(text); }), message) << text;
        EXPECT_EQ(Zelvor::Test::ErrorOf([&text] { ParseWhiteListRanges(text); }), message) << text;
    }
}

// The run takes a list as the set of hole numbers it names: order and
// repeats do not count, and ranges stay ranges however wide they are.
TEST(WhiteList, TheSetOfAListKeepsItsRangesWhole)
{
    using Ranges = std::map<int32_t, int32_t>;
    const std::pair<std::string, Ranges> cases[] = {
        {"150,7,7,3-5,4-6", {{3, 7}, {150, 150}}},
        {"0-2147483647", {{0, 2147483647}}},
        {"5,1-3,4", {{1, 5}}},
        {"2147483647,2147483646", {{2147483646, 2147483647}}},
        {"5-,1,", {{1, 1}, {5, 5}}},
    };
    for (const auto& [text, ranges] : cases) EXPECT_EQ(ParseDataRanges(text).Ranges(), ranges) << text;

    // A malformed list fails with the words of the expanding parse.
    for (const std::string text : {"1,1-2-3,x", "3-1", "x", "1,,2", "-5", "2147483648", "4-2147483648"}) {
        const auto ranges = Zelvor::Test::ErrorOf([&text] { ParseWhiteListRanges(text); });
        EXPECT_NE(ranges, "no error") << text;
        EXPECT_EQ(ranges, Zelvor::Test::ErrorOf([&text] { ParseWhiteList(text); })) << text;
    }
    EXPECT_EXIT(ParseDataRanges("0-5,9-8"), testing::ExitedWithCode(1), "^Error parsing token 9-8\n$");
}

}  // namespace
