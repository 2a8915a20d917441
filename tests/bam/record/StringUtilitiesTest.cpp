/*
 * Checks by example how Split treats empty pieces and how MakeSamTag builds a header field.
 */
#include <gtest/gtest.h>

#include "bam/record/SamTagCodec.h"
#include "bam/record/StringUtilities.h"

using namespace Zelvor::BAM;

TEST(Split, KeepsInnerAndLeadingEmptyPiecesButNoTrailingOne)
{
    using V = std::vector<std::string>;
    // Only an empty piece after the last separator is dropped: "a;" gives one piece, while ";;"
    // gives the two empty pieces that each end in a separator.
    const std::vector<std::pair<std::string, V>> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a;b;c", {"a", "b", "c"}},
        {"a;;b", {"a", "", "b"}},
        {";a", {"", "a"}},
        {"a;", {"a"}},
        {";", {""}},
        {";;", {"", ""}},
        {" a ; b ", {" a ", " b "}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Split(text, ';'), expected) << "'" << text << "'";
}

TEST(MakeSamTag, IsTabTagColonValue)
{
    EXPECT_EQ(MakeSamTag("ID", "abc"), "\tID:abc");
    EXPECT_EQ(MakeSamTag("ID", ""), "\tID:");
}
