#include <gtest/gtest.h>

#include "postprimary/application/WhiteList.h"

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
        {"7x", {7}},
        {" 7", {7}},
        {"+7", {7}},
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

}  // namespace
