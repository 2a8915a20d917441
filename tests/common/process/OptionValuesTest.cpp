/*
 * Checks how an option starts out and reacts to its setters, how parsed text converts to numbers
 * and truth values, and which names a parse result lets callers read. The parse result comes from
 * a real OptionParser run, because a Values object accepts a name only after a parse has told it
 * which are allowed. A shared helper makes a fresh result for each test that needs one.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/process/Option.h"
#include "common/process/OptionParser.h"
#include "common/process/Values.h"

using namespace Zelvor::Process;

namespace {

TEST(OptionModel, NewOptionAndItsSetters)
{
    Option option;
    EXPECT_EQ(option.action_, "store");
    EXPECT_EQ(option.type_, "string");
    EXPECT_EQ(option.nargs_, 1u);
    EXPECT_TRUE(option.dest_.empty() && option.default_.empty() && option.help_.empty());
    EXPECT_FALSE(option.required_);

    option.action("count");
    EXPECT_EQ(option.nargs_, 0u);
    option.action("store");  // taking a value back is not implied
    EXPECT_EQ(option.nargs_, 0u);

    // Each action gets a new Option, since a nargs_ of 0 left by an earlier action would survive
    // the next call and hide a wrong result.
    for (const char* action : {"store_const", "store_true", "store_false", "append_const", "help", "version"})
        EXPECT_EQ(Option().action(action).nargs_, 0u) << action;
    for (const char* action : {"append", "callback"}) EXPECT_EQ(Option().action(action).nargs_, 1u) << action;

    EXPECT_EQ(Option().set_default(50).default_, "50");
    EXPECT_EQ(Option().set_default(0.5).default_, "0.5");
    EXPECT_EQ(Option().set_default(-1.0).default_, "-1");
}

TEST(OptionModel, ValuesConvertLeadingNumbersAndOtherwiseGiveZero)
{
    EXPECT_EQ(int(Value("4x", true)), 4);
    EXPECT_EQ(int(Value("abc", true)), 0);
    EXPECT_EQ(int(Value("-7", true)), -7);
    EXPECT_FLOAT_EQ(float(Value("0.25", true)), 0.25f);
    EXPECT_FLOAT_EQ(float(Value("x", true)), 0.0f);
    EXPECT_TRUE(bool(Value("1", true)));
    EXPECT_FALSE(bool(Value("0", true)));
    // Truth is not a test for nonzero: 2 gives false, as does the word true, while 1 gives true.
    EXPECT_FALSE(bool(Value("2", true)));
    EXPECT_FALSE(bool(Value("true", true)));
    // Without a value every conversion is zero, whatever the text.
    EXPECT_EQ(int(Value("5", false)), 0);
    EXPECT_FALSE(bool(Value("1", false)));
}

// A parse result in which the dests a and b are allowed and only a has a value.
Values ParsedValues()
{
    OptionParser parser;
    parser.add_option("--a");
    parser.add_option("--b");
    return parser.parse_args(std::vector<std::string>{"--a", "x"});
}

TEST(OptionModel, ValuesReadOnlyAllowedDests)
{
    Values values = ParsedValues();
    EXPECT_TRUE(values.get("a").valid());
    EXPECT_FALSE(values.get("b").valid());
    EXPECT_EQ(int(values.get("b")), 0);

    const Values& constant = values;
    // This read has to come before the non-constant subscript below, which adds an entry for b and
    // would make is_set true.
    EXPECT_EQ(constant["b"], "");
    EXPECT_FALSE(values.is_set("b"));  // the constant subscript creates nothing
    EXPECT_EQ(values["b"], "");
    EXPECT_TRUE(values.is_set("b"));  // the other one does

    try {
        values.get("c");
        FAIL() << "an unknown dest was read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "option c not found in allowed set of options");
    }
    EXPECT_THROW(values["c"], std::runtime_error);
    EXPECT_THROW(values.is_set("c"), std::runtime_error);
    EXPECT_THROW(values.is_set_by_user("c"), std::runtime_error);
    // Here an unknown name is not an error: the constant subscript gives an empty string where the
    // other one throws.
    EXPECT_EQ(constant["c"], "");
    EXPECT_THROW(Values().get("a"), std::runtime_error);  // nothing is allowed before a parse
}

TEST(OptionModel, UserMarksAreASet)
{
    Values values = ParsedValues();
    EXPECT_TRUE(values.is_set_by_user("a"));
    // Two marks followed by one removal leave b unmarked, so marks are not counted.
    values.is_set_by_user("b", true);
    values.is_set_by_user("b", true);
    values.is_set_by_user("b", false);
    EXPECT_FALSE(values.is_set_by_user("b"));
}

}  // namespace
