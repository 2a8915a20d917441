/*
 * Checks how Version reads a text of dot-separated numbers, which texts it refuses and how it
 * orders versions. Reading goes field by field and is lenient about what follows a number, but a
 * field that is present in the middle must start with one.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "bam/header/Version.h"

using Zelvor::BAM::Version;

TEST(Version, ParsesLenientlyFieldByField)
{
    struct Case
    {
        std::string text;
        Version expected;
    };
    // Missing fields count as 0 and anything after the third is ignored, so 3.0.7.x passes. Each
    // field is read up to its first non-digit, which turns 3a into 3.
    const std::vector<Case> cases = {
        {"3.0.7", {3, 0, 7}},
        {"3", {3, 0, 0}},
        {"3.1", {3, 1, 0}},
        {"3.", {3, 0, 0}},
        {"3.0.7.9", {3, 0, 7}},
        {"3.0.7.x", {3, 0, 7}},
        {"3a.1.2", {3, 1, 2}},
        {" 3.1.2", {3, 1, 2}},
        {"+3.1.2", {3, 1, 2}},
        {"03.00.07", {3, 0, 7}},
        {"2147483647.0.0", {2147483647, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(Version{c.text}, c.expected) << c.text;
    EXPECT_EQ(Version{"03.00.07"}.ToString(), "3.0.7");
}

TEST(Version, RefusesTextItCannotReadNamingTheWholeText)
{
    // 2147483648 is one more than a 32-bit int holds. An empty field is refused here when more
    // text follows it, whereas "3." above is accepted.
    for (const std::string text : {"", "3.x.1", "3..1", ".3", "2147483648.0.0", "a.b.c"}) {
        try {
            Version{text};
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, "invalid version number (" + text + "): failed to parse");
        }
    }
    for (const std::string text : {"3.-1.0", "-3", "1.2.-5"}) {
        try {
            Version{text};
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "version cannot contain negative numbers");
        }
    }
}

TEST(Version, OrdersByFirstDifferingNumber)
{
    EXPECT_EQ(Version::Minimum, Version(3, 0, 1));
    EXPECT_EQ(Version::Current.ToString(), "3.0.7");
    // 3.0.1 equals the minimum, so it does not count as older.
    EXPECT_FALSE(Version{"3.0.1"} < Version::Minimum);
    EXPECT_TRUE(Version{"3.0.0"} < Version::Minimum);
    EXPECT_TRUE(Version{"2.9.9"} < Version::Minimum);
    EXPECT_TRUE(Version{"3.1.0"} > Version::Current);
    EXPECT_TRUE(Version(2, 10, 0) < Version(3, 0, 0));
    // The fields compare as numbers; as text, 10 would sort before 9.
    EXPECT_TRUE(Version(3, 0, 10) > Version(3, 0, 9));
}
