/*
 * Runs whole command lines through OptionParser and checks which values, positional arguments,
 * messages and exit statuses come out. Most tests use the ParserTest fixture: they declare options
 * on a new parser, hand the arguments to Parse and read the outcome. A parser is built anew for
 * each command line, so nothing set by one can reach the next. The later tests cover how options
 * get their names and dests, how the program name enters the usage, and the default exit handler,
 * which ends the process and is therefore run in a child process.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "common/process/OptionGroup.h"
#include "common/process/OptionParser.h"
#include "tests/common/process/ParserTestSupport.h"

using namespace Zelvor::Process;
using namespace Zelvor::Process::Test;

namespace {

// What comes before the message of a parse error: the usage, a blank line, and the program name.
// Tests append the message and one newline and compare the whole text, so a second error line
// would make them fail.
const std::string errorPrefix = "Usage: prog [options]\n\nprog: error: ";

// Options shaped like the tool's: a valued int option with a short and a long
// name, two switches, a long int option whose value may be negative, a long
// switch and a string.
void DeclareToolLikeOptions(OptionParser& parser)
{
    // The value is stored under "threads", not under a name made from the flag. The long names,
    // --help among them, begin with different letters, so even --n is a unique prefix here.
    parser.add_option("-j", "--nProcs").type_int().dest("threads");
    parser.add_option("-a").action_store_true();
    parser.add_option("-b").action_store_true();
    parser.add_option("--flankLength").type_int();
    parser.add_option("--silent").action_store_true();
    parser.add_option("-o").dest("output");
}

using ParseRules = ParserTest;

TEST_F(ParseRules, ValuesAreTakenAfterEqualsAttachedOrFromTheNextArgument)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string dest;
        std::string value;
    };
    // An option that takes a value uses the rest of its own argument if there is any, and
    // otherwise the next argument without looking at it. That is why "-1" and "--silent" can be
    // values. In "-aj4" the switch -a takes nothing, so the parser goes on to j, which takes the
    // 4.
    const Case cases[] = {
        {{"--nProcs", "4"}, "threads", "4"},
        {{"--nProcs=4"}, "threads", "4"},
        {{"--nProc", "4"}, "threads", "4"},  // a unique prefix
        {{"--n=4"}, "threads", "4"},
        {{"--flankLength", "-1"}, "flankLength", "-1"},  // the next argument, whatever it looks like
        {{"-o", "--silent"}, "output", "--silent"},
        {{"-j4"}, "threads", "4"},
        {{"-j", "4"}, "threads", "4"},
        {{"-j", "-1"}, "threads", "-1"},
        {{"-o", ""}, "output", ""},
        {{"-o", "\xE2\x80\x94x"}, "output", "\xE2\x80\x94x"},  // a value escapes the dash test
        {{"-j", "1", "--nProcs", "2"}, "threads", "2"},        // the last occurrence wins
        {{"-aj4"}, "threads", "4"},
    };
    for (const auto& c : cases) {
        // A new parser for each case, as a value left from the case before could hide a failure.
        OptionParser parser;
        DeclareToolLikeOptions(parser);
        const auto outcome = Parse(parser, c.args);
        // Stops at the first parse that fails and shows its error text, since the values would
        // mean little after that.
        ASSERT_FALSE(outcome.exitStatus) << c.args[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.values[c.dest], c.value) << c.args[0];
        EXPECT_TRUE(outcome.values.is_set_by_user(c.dest)) << c.args[0];
    }
}

TEST_F(ParseRules, GroupedShortSwitchesAreHandledOneByOne)
{
    OptionParser parser;
    DeclareToolLikeOptions(parser);
    // "-ab" sets two switches. In the second argument -j ends the group, because everything after
    // the j is its value, and "x" is left as a positional argument.
    const auto outcome = Parse(parser, {"-ab", "-aj4", "x"});
    ASSERT_FALSE(outcome.exitStatus) << outcome.err;
    EXPECT_EQ(outcome.values["a"], "1");
    EXPECT_EQ(outcome.values["b"], "1");
    EXPECT_EQ(outcome.values["threads"], "4");
    EXPECT_EQ(outcome.args, std::vector<std::string>{"x"});
}

TEST_F(ParseRules, ErrorsPrintUsageAndOneLineAndExitWithTwo)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // Long and short options treat an empty value differently: --nProcs reports a missing
    // argument, while -j passes the empty text on to the type check. An equals sign has no meaning
    // after a short name, so "-j=4" has the value "=4". In these literals a hexadecimal escape
    // takes in all hex digits that follow it, so a name after the dash bytes must not begin with
    // 0-9 or a-f.
    const Case cases[] = {
        {{"--bogus"}, "no such option: --bogus"},
        {{"-z"}, "no such option: -z"},
        {{"-1"}, "no such option: -1"},  // a negative number is no positional argument
        {{"--silent=yes"}, "--silent option does not take a value"},
        {{"--silent="}, "--silent option does not take a value"},
        {{"--nProcs="}, "--nProcs option requires an argument"},
        {{"--nProcs"}, "--nProcs option requires an argument"},
        {{"--nProcs", ""}, "--nProcs option requires an argument"},
        {{"-j"}, "-j option requires an argument"},
        {{"-j", ""}, "option -j: invalid integer value: ''"},
        {{"-j=4"}, "option -j: invalid integer value: '=4'"},
        {{"--nProc", "x"}, "option --nProc: invalid integer value: 'x'"},  // named as typed
        {{"-j", "5000000000"}, "option -j: invalid integer value: '5000000000'"},
        {{"-j", "-2147483649"}, "option -j: invalid integer value: '-2147483649'"},
        {{"\xE2\x80\x94nProcs", "4"},
         "argument \"\xE2\x80\x94nProcs\" starts with em-dash or en-dash. Replace with hyphen(s) please."},
        {{"x", "\xE2\x80\x93j"},
         "argument \"\xE2\x80\x93j\" starts with em-dash or en-dash. Replace with hyphen(s) please."},
    };
    for (const auto& c : cases) {
        OptionParser parser;
        DeclareToolLikeOptions(parser);
        const auto outcome = Parse(parser, c.args);
        EXPECT_EQ(outcome.exitStatus, 2) << c.message;
        EXPECT_EQ(outcome.err, errorPrefix + c.message + "\n");
        // Errors go to the error stream alone; standard output has to stay empty.
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(ParseRules, AnEmptyValueCountsOnlyWhereTheOptionAllowsOne)
{
    // Covers the three ways to give an empty value to a long option: as the next argument, after
    // the equals sign, and after a shortened name.
    for (const auto& args : {std::vector<std::string>{"--list", ""}, {"--list="}, {"--li="}}) {
        OptionParser parser;
        parser.add_option("--list").allow_empty_value();
        const auto outcome = Parse(parser, args);
        ASSERT_FALSE(outcome.exitStatus) << args[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.values["list"], "");
        // An empty value given by the user counts as set, which tells it apart from an option that
        // was left out.
        EXPECT_TRUE(outcome.values.is_set_by_user("list"));
    }
    // Still a value must be given.
    OptionParser parser;
    parser.add_option("--list").allow_empty_value();
    // Allowing an empty value does not make the value optional: with no argument left there is
    // nothing to take.
    const auto outcome = Parse(parser, {"--list"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.err, errorPrefix + "--list option requires an argument\n");
}

TEST_F(ParseRules, LongPrefixesMustBeUniqueAndAnExactNameDoesNotWin)
{
    OptionParser parser;
    parser.add_option("--min").type_int();
    parser.add_option("--minimum").type_int();

    auto outcome = Parse(parser, {"--min", "3"});
    EXPECT_EQ(outcome.exitStatus, 2);
    // --min is an exact name but also a prefix of --minimum, so it is refused and both candidates
    // are listed. A new option can therefore make an existing name ambiguous, if that name is a
    // prefix of the new one.
    EXPECT_EQ(outcome.err, errorPrefix + "ambiguous option: --min (min, minimum?)\n");

    // One more letter, --mini, is enough to leave a single candidate.
    for (const auto& args : {std::vector<std::string>{"--mini", "3"}, {"--minimum=3"}}) {
        OptionParser p;
        p.add_option("--min").type_int();
        p.add_option("--minimum").type_int();
        outcome = Parse(p, args);
        ASSERT_FALSE(outcome.exitStatus) << outcome.err;
        EXPECT_EQ(outcome.values["minimum"], "3");
        EXPECT_FALSE(outcome.values.is_set("min"));
    }
}

TEST_F(ParseRules, PositionalArgumentsDashAndDoubleDash)
{
    OptionParser parser;
    DeclareToolLikeOptions(parser);
    // A single dash is a positional argument. The double dash is dropped, and everything after it
    // is positional, even --help, a text with a leading long dash that would otherwise be an
    // error, and -j without its value.
    const auto outcome = Parse(parser, {"in.bam", "-", "-o", "out", "--", "--help", "\xE2\x80\x94x", "-j"});
    ASSERT_FALSE(outcome.exitStatus) << outcome.err;
    EXPECT_EQ(outcome.values["output"], "out");  // options may follow positional arguments
    EXPECT_EQ(outcome.args, (std::vector<std::string>{"in.bam", "-", "--help", "\xE2\x80\x94x", "-j"}));
}

TEST_F(ParseRules, WithoutInterspersedArgumentsTheFirstPositionalEndsTheOptions)
{
    OptionParser parser;
    DeclareToolLikeOptions(parser);
    // Parsing of options now stops at the first argument that is neither an option nor the value
    // of one. "in.bam" and all that follows are returned untouched, so -o stores nothing.
    parser.set_interspersed_args(false);
    const auto outcome = Parse(parser, {"-a", "in.bam", "-o", "out"});
    ASSERT_FALSE(outcome.exitStatus) << outcome.err;
    EXPECT_EQ(outcome.values["a"], "1");
    EXPECT_FALSE(outcome.values.is_set("output"));
    EXPECT_EQ(outcome.args, (std::vector<std::string>{"in.bam", "-o", "out"}));
}

TEST_F(ParseRules, HelpEndsTheParseOnlyWhereItStands)
{
    OptionParser parser;
    DeclareToolLikeOptions(parser);
    // Arguments are handled from left to right: the unknown option ends the parse before --help is
    // reached, so no help is printed.
    auto outcome = Parse(parser, {"--bogus", "--help"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");

    OptionParser second;
    DeclareToolLikeOptions(second);
    // The other way round, help is printed with status 0, and the errors behind it are never seen.
    outcome = Parse(second, {"--help", "--bogus", "-j", "x"});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, second.format_help());
    EXPECT_EQ(outcome.err, "");
}

TEST_F(ParseRules, RequiredOptionsAreAllListedWithStatusOne)
{
    OptionParser parser;
    parser.add_option("--min-length").required_ = true;
    parser.add_option("--count").type_int().required_ = true;
    parser.add_option("--given").required_ = true;
    const auto outcome = Parse(parser, {"--given", "x"});
    EXPECT_EQ(outcome.exitStatus, 1);
    // Unlike a parse error, this report has no usage and no program name in front. It has one line
    // for each missing option in the order of declaration, and the option that was given is not
    // among them.
    EXPECT_EQ(outcome.err, "Option --min_length is required\nOption --count is required\n");
}

TEST_F(ParseRules, DefaultsFillOnlyDestsLeftWithoutValueAndAreNotUserSet)
{
    OptionParser parser;
    // Defaults are stored as text, whatever type they are given in; the values below are compared
    // as strings.
    parser.add_option("--a").set_default(1);
    parser.add_option("--b").set_default(2);
    parser.add_option("--shared").dest("b").set_default(3);  // the first option with a default wins
    parser.add_option("--c");
    parser.add_option("--list").action("append");
    parser.set_parser_default("a", "parser");  // an option default comes first
    parser.set_parser_default("c", "parser");
    const auto outcome = Parse(parser, {"--a", "9"});
    ASSERT_FALSE(outcome.exitStatus) << outcome.err;
    EXPECT_EQ(outcome.values["a"], "9");
    // Two options share the dest b with the defaults 2 and 3. The first one fills it, and the
    // second then finds it filled.
    EXPECT_EQ(outcome.values["b"], "2");
    EXPECT_EQ(outcome.values["c"], "parser");
    EXPECT_TRUE(outcome.values.is_set_by_user("a"));
    // A default makes the value readable but does not mark it as coming from the user, so callers
    // can still tell the two apart.
    EXPECT_FALSE(outcome.values.is_set_by_user("b"));
    EXPECT_FALSE(outcome.values.is_set("list"));  // an append dest gets an empty list, no value
    EXPECT_TRUE(outcome.values.all("list").empty());
}

TEST_F(ParseRules, GroupOptionsAreKnownOnlyOnceTheGroupIsAdded)
{
    OptionParser parser;
    OptionGroup group(parser, "Group", "");
    group.add_option("--early").set_default(1);
    parser.add_option_group(group);
    // Declared after the group was added, so the parser does not know the name --late, though it
    // still sees the option when it fills in defaults.
    group.add_option("--late").set_default(2);

    auto outcome = Parse(parser, {"--early", "5"});
    ASSERT_FALSE(outcome.exitStatus) << outcome.err;
    EXPECT_EQ(outcome.values["early"], "5");
    EXPECT_EQ(outcome.values["late"], "2");  // its default still fills its dest

    OptionParser second;
    OptionGroup secondGroup(second, "Group", "");
    // Here the group is added while still empty, so using --late is an error. Declare the options
    // of a group first and add the group last.
    second.add_option_group(secondGroup);
    secondGroup.add_option("--late");
    outcome = Parse(second, {"--late", "1"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.err, errorPrefix + "no such option: --late\n");
}

TEST_F(ParseRules, NamesAndDestsOfDeclaredOptions)
{
    OptionParser parser;
    // Dashes inside the long name become underscores in the dest, and the short name is used only
    // when there is no long one.
    EXPECT_EQ(parser.add_option("-n", "--num-reads").dest_, "num_reads");  // from the first long name
    EXPECT_EQ(parser.add_option("-q").dest_, "q");
    // Behind a single dash only the first character counts, so this declares -a and drops the
    // "bc". Each returned reference is read before the next option is declared.
    const Option& abc = parser.add_option("-abc");
    EXPECT_EQ(abc.shortNames_, std::set<std::string>{"a"});
    // Both names in one string do not give two names: the text starts with a single dash, so only
    // the x is taken. Names have to be passed as separate arguments, which the parse of --extra
    // below confirms.
    const Option& blank = parser.add_option("-x --extra");  // one name holding a blank
    EXPECT_EQ(blank.shortNames_, std::set<std::string>{"x"});
    EXPECT_TRUE(blank.longNames_.empty());
    // An empty name is refused by an exception at the declaration, not by an error during the
    // parse.
    EXPECT_THROW(parser.add_option(""), std::out_of_range);

    const auto outcome = Parse(parser, {"--extra"});
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.err, errorPrefix + "no such option: --extra\n");
}

TEST_F(ParseRules, ALaterDeclarationTakesOverAName)
{
    OptionParser parser;
    parser.add_option("-v", "--verbose").action_store_true();
    // Takes -v away from --verbose, which remains usable by its long name. No error or warning
    // marks the takeover.
    parser.add_option("-v", "--value");
    const auto outcome = Parse(parser, {"-v", "x"});
    ASSERT_FALSE(outcome.exitStatus) << outcome.err;
    EXPECT_EQ(outcome.values["value"], "x");
    EXPECT_FALSE(outcome.values.is_set("verbose"));
    // The help of the first option still lists -v, since only the lookup by name has changed, not
    // the option itself.
    EXPECT_NE(parser.format_help().find("-v, --verbose"), std::string::npos);
}

TEST(ParserNaming, ProgramNameIsTheLastPathComponentOfArgvZero)
{
    // Slashes at the end are ignored before the last component is taken, so "a//b//" gives "b". A
    // path of slashes alone gives a single slash, and an empty one stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/morvane", "morvane"},
        {"morvane/", "morvane"},
        {"a//b//", "b"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
    };
    for (const auto& [argv0, name] : cases) {
        OptionParser parser;
        parser.set_usage("%prog");
        // The name is taken from the first entry, so no set_prog is called here; a count of 1
        // means that there are no arguments to parse.
        const char* argv[] = {argv0};
        parser.parse_args(1, argv);
        EXPECT_EQ(parser.get_usage(), std::string("Usage: ") + name + "\n") << argv0;
    }
}

TEST(ParserNaming, SetUsageDropsAUsagePrefixInAnyCase)
{
    // The prefix is dropped because get_usage puts its own in front, and it would otherwise appear
    // twice. It is recognised only with the blank after the colon, so "usage:x" is kept whole.
    const std::pair<const char*, const char*> cases[] = {{"Usage: %prog -x", "Usage: prog -x\n"},
                                                         {"USAGE: x", "Usage: x\n"},
                                                         {"usage:x", "Usage: usage:x\n"},
                                                         {"%prog %prog", "Usage: prog prog\n"}};
    for (const auto& [text, usage] : cases) {
        OptionParser parser;
        parser.set_prog("prog");
        parser.set_usage(text);
        EXPECT_EQ(parser.get_usage(), usage) << text;
    }
}

TEST(ParserExit, TheDefaultHandlerEndsTheProcess)
{
    // EXPECT_EXIT runs the statement in a child process and checks how that ends, so the test
    // program itself survives. With an int argument exit calls the handler; other tests pass a
    // function to replace it.
    EXPECT_EXIT(OptionParser::exit(3), ::testing::ExitedWithCode(3), "");
    // The error text has to reach the error stream before the process ends, because the last
    // argument is matched against it. The block is a macro argument, so a comma outside round
    // brackets would split it.
    EXPECT_EXIT(
        {
            OptionParser parser;
            parser.set_prog("prog");
            parser.parse_args(std::vector<std::string>{"--nope"});
        },
        ::testing::ExitedWithCode(2), "prog: error: no such option: --nope");
}

}  // namespace
