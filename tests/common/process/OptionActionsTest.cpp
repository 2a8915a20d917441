/*
 * Checks what an option does with a value: first whether check_type takes or refuses it for the
 * option's type, then what each action stores once a parser meets the option. The type tests call
 * check_type on a bare Option, where an empty result means the value passed. The action tests run
 * under the ParserTest fixture, whose Parse returns the values, the output, the error text and the
 * exit status. They set no program name themselves; the expected messages carry "prog". One test
 * puts in an exit handler that returns, to see how a parse goes on after an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <regex>
#include <string>

#include "common/process/OptionParser.h"
#include "common/process/Value.h"
#include "tests/common/process/ParserTestSupport.h"

using namespace Zelvor::Process;
using namespace Zelvor::Process::Test;

namespace {

TEST(OptionTypeCheck, AcceptsAndRefusesValuesByType)
{
    struct Case
    {
        std::string type;
        std::string value;
        std::string error;  // empty when the value passes
    };
    // The ranges are tried at both sides of the limit: 2147483647 passes as int and 2147483648
    // does not, while long takes 5000000000. A bool is only 0 or 1, and hexadecimal, infinite and
    // not-a-number texts are refused although the C conversion functions read them. A type name
    // that is not known is reported as an error of its own.
    const Case cases[] = {
        // The whole value is the number, blanks around it aside: what is
        // read later must be what passed here.
        {"int", "12abc", "invalid integer value: '12abc'"},
        {"int", "1e2", "invalid integer value: '1e2'"},
        {"int", "10.9", "invalid integer value: '10.9'"},
        {"int", "0x10", "invalid integer value: '0x10'"},
        {"int", "5 6", "invalid integer value: '5 6'"},
        {"int", " 7", ""},
        {"int", "7 ", ""},
        {"int", "+5", ""},
        {"int", "-0", ""},
        {"int", "-2147483648", ""},
        {"int", "2147483647", ""},
        {"int", "2147483648", "invalid integer value: '2147483648'"},
        {"int", "", "invalid integer value: ''"},
        {"int", "x", "invalid integer value: 'x'"},
        {"long", "5000000000", ""},
        {"long", "99999999999999999999", "invalid integer value: '99999999999999999999'"},
        {"bool", "1", ""},
        {"bool", "0", ""},
        {"bool", "true", "invalid boolean value: 'true'"},
        {"bool", "2", "invalid boolean value: '2'"},
        {"bool", "1x", "invalid boolean value: '1x'"},
        {"float", "1e3", ""},
        {"float", " +.5 ", ""},
        {"double", "-0.5", ""},
        {"float", "abc", "invalid floating-point value: 'abc'"},
        {"float", "2abc", "invalid floating-point value: '2abc'"},
        {"float", "0x10", "invalid floating-point value: '0x10'"},
        {"float", "1e", "invalid floating-point value: '1e'"},
        {"float", "inf", "invalid floating-point value: 'inf'"},
        {"float", "nan", "invalid floating-point value: 'nan'"},
        // Beyond a float, which the value is read back as, not beyond a double.
        {"float", "1e39", "invalid floating-point value: '1e39'"},
        {"double", "1e39", ""},
        {"double", "1e999", "invalid floating-point value: '1e999'"},
        {"complex", "(1,2)", ""},
        {"complex", "(3)", ""},
        {"complex", "3", ""},
        {"complex", "(1,2", "invalid complex value: '(1,2'"},
        {"string", "", ""},
        {"uint", "1", "unsupported type: 'uint'"},
    };
    for (const auto& c : cases) {
        Option option;
        option.type(c.type);
        // The error starts with the option name passed in, not with a name stored in the option;
        // this one has none.
        EXPECT_EQ(option.check_type("--x", c.value), c.error.empty() ? "" : "option --x: " + c.error)
            << c.type << " " << c.value;
    }
}

// Short random texts of number-like characters: an int or float option takes
// exactly those that are wholly a decimal number of its type (blanks around
// it aside), and the value later read from a text it took is that number.
// The seed is printed.
TEST(OptionTypeCheck, ANumberIsTakenWholeOrRefusedAtRandom)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The digits are repeated four times so that they make up 40 of the 50 characters; with even
    // odds hardly any longer text would be a number. The rest can form signs, exponents, blanks
    // and hexadecimal look-alikes.
    const std::string alphabet = "0123456789012345678901234567890123456789+-.eE xaif";
    const std::regex integer(R"(\s*[+-]?[0-9]+\s*)");
    // Digits are needed on at least one side of the point, so "5." and ".5" match and "." does
    // not. An exponent needs digits as well, which rules out "1e".
    const std::regex decimal(R"(\s*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\s*)");
    Option intOption;
    intOption.type("int");
    Option floatOption;
    floatOption.type("float");
    size_t taken = 0;
    for (int k = 0; k < 20000; ++k) {
        std::string text;
        // At most 12 characters, so an integer text always fits a long long and std::stoll below
        // cannot throw for range. Twelve digits are still enough to go beyond 32 bits.
        const size_t length = 1 + random() % 12;
        while (text.size() < length) text += alphabet[random() % alphabet.size()];
        SCOPED_TRACE("'" + text + "'");

        // The 0 for a text that is no integer is only a filler; isInt tests the pattern again
        // before it looks at the range.
        const long long whole = std::regex_match(text, integer) ? std::stoll(text) : 0;
        const bool isInt = std::regex_match(text, integer) &&
                           whole >= std::numeric_limits<int32_t>::min() &&
                           whole <= std::numeric_limits<int32_t>::max();
        ASSERT_EQ(intOption.check_type("-x", text).empty(), isInt);
        if (isInt) {
            // Passing the check is not enough: the conversion used later must give the same
            // number, or a value could be accepted and then read differently.
            ASSERT_EQ(int(Value(text, true)), whole);
        }

        const float number = std::strtof(text.c_str(), nullptr);
        // The pattern alone would let "1e99" through, which becomes infinite as a float and has to
        // be refused.
        const bool isFloat = std::regex_match(text, decimal) && std::isfinite(number) &&
                             std::fabs(number) != HUGE_VALF;
        ASSERT_EQ(floatOption.check_type("-x", text).empty(), isFloat);
        if (isFloat) {
            // Exact comparison is intended, since both sides are to be the float nearest to the
            // same text.
            ASSERT_EQ(float(Value(text, true)), number);
        }
        // A text such as "12" counts twice, once for each type.
        taken += isInt + isFloat;
    }
    // Guards the test itself: if nearly all texts were refused, the comparisons of values above
    // would hardly ever run.
    EXPECT_GT(taken, 1000u);
}

TEST(OptionTypeCheck, ChoicesMatchExactlyAndAreListedWhenRefused)
{
    Option option;
    option.type("choice");
    option.choices_ = {"fast", "slow"};
    EXPECT_EQ(option.check_type("--mode", "slow"), "");
    EXPECT_EQ(option.check_type("--mode", "Fast"),
              "option --mode: invalid choice: 'Fast' (choose from 'fast', 'slow')");
    // With no choices left every value is refused, and the list in the message is empty.
    option.choices_.clear();
    EXPECT_EQ(option.check_type("--mode", "fast"), "option --mode: invalid choice: 'fast' (choose from )");
}

using Actions = ParserTest;

TEST_F(Actions, CountStoreConstAndAppend)
{
    OptionParser parser;
    parser.add_option("-v").action("count");
    parser.add_option("--level").type_int();
    // Shares its dest with --level, so counting goes on from the stored 5 and gives 6.
    parser.add_option("--more").dest("level").action("count");
    parser.add_option("--on").dest("flag").action("store_true");
    parser.add_option("--off").dest("flag").action("store_false");
    // add_option returns a reference to the declared option, so a field without a setter can be
    // assigned at the end of the chain.
    parser.add_option("--fast").dest("mode").action("store_const").const_ = "F";
    parser.add_option("--add").dest("list").action("append");
    parser.add_option("--marker").dest("list").action("append_const").const_ = "M";

    const auto outcome = Parse(parser, {"-vvv", "--level", "5", "--more", "--off", "--on", "--off", "--fast",
                                        "--add", "a", "--marker", "--add", "b"});
    ASSERT_FALSE(outcome.exitStatus) << outcome.err;
    EXPECT_EQ(outcome.values["v"], "3");
    EXPECT_EQ(outcome.values["level"], "6");
    EXPECT_EQ(outcome.values["flag"], "0");  // the later occurrence decides
    EXPECT_EQ(outcome.values["mode"], "F");
    // Indexing gives the last value appended; all() gives the whole list in command line order,
    // with the constant in between.
    EXPECT_EQ(outcome.values["list"], "b");
    EXPECT_EQ(outcome.values.all("list"), (std::list<std::string>{"a", "M", "b"}));
    for (const char* dest : {"v", "level", "flag", "mode", "list"})
        EXPECT_TRUE(outcome.values.is_set_by_user(dest)) << dest;
}

TEST_F(Actions, CallbackIsCalledWithTheOptionAsTyped)
{
    struct Recorder : OptionCallback
    {
        // Joins the three arguments into one text, so that a single comparison covers the dest,
        // the option as typed and the value.
        void operator()(const Option& option, const std::string& text, const std::string& value,
                        OptionParser&) override
        {
            seen = option.dest_ + "|" + text + "|" + value;
        }
        std::string seen;
    } recorder;

    OptionParser parser;
    // The option holds only a pointer, so the recorder has to outlive the parse.
    parser.add_option("--report").action("callback").callback_ = &recorder;
    auto outcome = Parse(parser, {"--rep", "x"});
    ASSERT_FALSE(outcome.exitStatus) << outcome.err;
    // The shortened --rep arrives as typed, while the dest is that of the full option.
    EXPECT_EQ(recorder.seen, "report|--rep|x");
    EXPECT_TRUE(outcome.values.is_set_by_user("report"));
    EXPECT_FALSE(outcome.values.is_set("report"));  // the parser stores nothing itself
}

TEST_F(Actions, UnknownActionsAndCallbacksWithoutObjectFail)
{
    // An action is not checked when it is declared; the error appears only when the option is
    // used. A callback action without an object gets the same message as an unknown action.
    for (const auto& [action, message] :
         {std::pair<std::string, std::string>{"callback", "bad action:callback"},
          {"frobnicate", "bad action:frobnicate"}}) {
        OptionParser parser;
        parser.add_option("--x").action(action);
        const auto outcome = Parse(parser, {"--x", "1"});
        EXPECT_EQ(outcome.exitStatus, 2);
        EXPECT_EQ(outcome.err, "Usage: prog [options]\n\nprog: error: " + message + "\n");
    }
}

TEST_F(Actions, HelpAndVersionPrintToStandardOutputAndExitWithZero)
{
    OptionParser parser;
    parser.set_version("%prog 1.2");
    parser.add_option("--need").required_ = true;
    parser.add_option("-j").type_int();
    // The bad value for -j comes after --help and the required option is missing, but neither is
    // reported, because the help ends the parse first.
    auto outcome = Parse(parser, {"--help", "-j", "x"});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, parser.format_help());
    EXPECT_EQ(outcome.err, "");

    OptionParser second;
    second.set_version("%prog 1.2");
    // The built-in option can be shortened like a declared one.
    outcome = Parse(second, {"--vers"});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, "prog 1.2\n");
}

TEST_F(Actions, NoVersionOptionWithoutAVersionText)
{
    OptionParser parser;
    const auto outcome = Parse(parser, {"--version"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.err, "Usage: prog [options]\n\nprog: error: no such option: --version\n");
}

TEST_F(Actions, AReturningExitHandlerLetsTheParseGoOn)
{
    std::vector<int> statuses;
    // The handler belongs to the class, not to one parser, so it has to be in place before the
    // parse. It only records the status and returns, where an ordinary handler would not come
    // back.
    OptionParser::exit([&statuses](int status) { statuses.push_back(status); });
    OptionParser parser;
    parser.add_option("--mini").type_int();
    parser.add_option("--minimum").type_int();
    parser.add_option("--need").required_ = true;
    parser.set_parser_default("need", "fallback");
    const auto outcome = Parse(parser, {"--min", "x", "--bogus"});
    // In order: --min is ambiguous, "x" is no integer, --bogus is unknown, and at the end the
    // required --need is missing, which has status 1 instead of 2.
    EXPECT_EQ(statuses, (std::vector<int>{2, 2, 2, 1}));
    EXPECT_EQ(outcome.values["mini"], "x");  // the first name of an ambiguous prefix, stored despite its type
    // A default does not satisfy a required option: --need was reported, and its dest is still
    // filled afterwards.
    EXPECT_EQ(outcome.values["need"], "fallback");
}

}  // namespace
