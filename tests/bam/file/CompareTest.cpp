/*
 * Checks the conversions between comparison types and their texts in both directions.
 * TypeFromOperator accepts several spellings for one type, while TypeToName and TypeToOperator
 * each give one fixed text per type. The two directions are not symmetric: the symbols and most
 * alphabetic forms parse back, but "and" and "not" are output only. Unknown texts and out-of-range
 * types end in std::runtime_error with a fixed wording.
 */
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "bam/file/Compare.h"

using Zelvor::BAM::Compare;

TEST(Compare, EveryAcceptedOperatorTextMapsToItsType)
{
    // Three spellings, "==", "=" and "eq", as well as the list word "in", share EQUAL, so a type
    // cannot tell which text it came from. The HTML-escaped forms cover "<" and ">" but not "&",
    // which the next test rejects as "&amp;".
    const std::pair<std::string, Compare::Type> cases[] = {
        {"==", Compare::EQUAL},
        {"=", Compare::EQUAL},
        {"eq", Compare::EQUAL},
        {"in", Compare::EQUAL},
        {"!=", Compare::NOT_EQUAL},
        {"ne", Compare::NOT_EQUAL},
        {"not_in", Compare::NOT_EQUAL},
        {"<", Compare::LESS_THAN},
        {"lt", Compare::LESS_THAN},
        {"&lt;", Compare::LESS_THAN},
        {"<=", Compare::LESS_THAN_EQUAL},
        {"lte", Compare::LESS_THAN_EQUAL},
        {"&lt;=", Compare::LESS_THAN_EQUAL},
        {">", Compare::GREATER_THAN},
        {"gt", Compare::GREATER_THAN},
        {"&gt;", Compare::GREATER_THAN},
        {">=", Compare::GREATER_THAN_EQUAL},
        {"gte", Compare::GREATER_THAN_EQUAL},
        {"&gt;=", Compare::GREATER_THAN_EQUAL},
        {"&", Compare::CONTAINS},
        {"~", Compare::NOT_CONTAINS},
    };
    for (const auto& [text, type] : cases) EXPECT_EQ(Compare::TypeFromOperator(text), type) << text;
}

TEST(Compare, OtherOperatorTextsAreRejectedWithTheText)
{
    // Produced alphabetic forms are not accepted back; matching is exact.
    for (const std::string text : {"and", "not", "EQ", " ==", "", "&amp;"}) {
        try {
            // Reaching the line after this call is the failure. The message repeats the text
            // unchanged, so the empty text gives a message that starts with a space.
            Compare::TypeFromOperator(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, text + " is not a valid comparison operator.");
        }
    }
}

TEST(Compare, TypesHaveANameAndTwoOperatorForms)
{
    struct Case
    {
        Compare::Type type;
        const char* name;
        const char* op;
        const char* alphaOp;
    };
    const Case cases[] = {
        {Compare::EQUAL, "Compare::EQUAL", "==", "eq"},
        {Compare::NOT_EQUAL, "Compare::NOT_EQUAL", "!=", "ne"},
        {Compare::LESS_THAN, "Compare::LESS_THAN", "<", "lt"},
        {Compare::LESS_THAN_EQUAL, "Compare::LESS_THAN_EQUAL", "<=", "lte"},
        {Compare::GREATER_THAN, "Compare::GREATER_THAN", ">", "gt"},
        {Compare::GREATER_THAN_EQUAL, "Compare::GREATER_THAN_EQUAL", ">=", "gte"},
        {Compare::CONTAINS, "Compare::CONTAINS", "&", "and"},
        {Compare::NOT_CONTAINS, "Compare::NOT_CONTAINS", "~", "not"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compare::TypeToName(c.type), c.name);
        EXPECT_EQ(Compare::TypeToOperator(c.type), c.op);
        // The second argument switches from the symbol to the alphabetic form; without it
        // LESS_THAN gives "<", with it "lt".
        EXPECT_EQ(Compare::TypeToOperator(c.type, true), c.alphaOp);
    }
    // The casts produce values that match no type, one negative and one positive, to reach the
    // error path.
    for (const auto bad : {static_cast<Compare::Type>(8), static_cast<Compare::Type>(-1)}) {
        // The inner catch checks the message and rethrows, since EXPECT_THROW checks only the
        // exception type.
        EXPECT_THROW(
            {
                try {
                    Compare::TypeToName(bad);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "invalid comparison type encountered");
                    throw;
                }
            },
            std::runtime_error);
        EXPECT_THROW(Compare::TypeToOperator(bad, true), std::runtime_error);
    }
}
