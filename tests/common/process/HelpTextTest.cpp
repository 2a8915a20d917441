/*
 * Checks the text that the help code produces, from the width it may use up to the complete help
 * of a parser. The tests climb in layers: the width read through HelpWidth, the line breaking in
 * wrap_text, the entry of a single option, and then usage, version, description, groups and epilog
 * together. Expected texts are compared character by character, so padding and final newlines
 * count. Where the layout depends on the terminal width, a ScopedColumns object fixes it before
 * anything is formatted.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/process/OptionGroup.h"
#include "common/process/OptionParser.h"
#include "common/process/TextWrap.h"
#include "tests/common/process/ParserTestSupport.h"

using namespace Zelvor::Process;
using namespace Zelvor::Process::Test;

namespace {

TEST(HelpWidth, FollowsColumns)
{
    // A null pointer stands for no setting at all. Unset, empty and blank settings give 80, and a
    // text is read up to its first character that is no digit, so "100x" gives 100. Text without a
    // leading number gives 0, not 80, and a number too large for 32 bits ends at the largest one.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {nullptr, 80}, {"", 80},      {"  ", 80},
        {"100", 100},  {" 100", 100}, {"100x", 100},
        {"abc", 0},    {"-", 0},      {"99999999999", 4294967295u},
    };
    for (const auto& [value, width] : cases) {
        ScopedColumns columns(value);
        // Streaming a null char pointer is undefined, so the unset case gets a word of its own in
        // the message.
        EXPECT_EQ(HelpWidth(), width) << (value ? value : "unset");
    }
}

TEST(WrapText, BreaksAtTheLastSeparatorBeforeAWordThatCrossesTheWidth)
{
    struct Case
    {
        std::string text;
        std::size_t indent;
        std::size_t width;
        bool indentFirst;
        std::string wrapped;
    };
    // The indent is part of the width: "aaa bbb" has 7 characters and fits width 7 bare, but needs
    // width 9 once 2 blanks go before it. A line may fill the width exactly. The separator at a
    // break is dropped, while a second blank before it stays, which gives "a " in the last case.
    const Case cases[] = {
        {"aaa bbb ccc", 0, 7, true, "aaa bbb\nccc\n"},
        {"aaa bbb ccc", 0, 11, true, "aaa bbb ccc\n"},
        {"aaa bbb ccc", 2, 9, true, "  aaa bbb\n  ccc\n"},
        // The indent counts on a first line that is printed without it.
        {"aaa bbb ccc", 2, 8, false, "aaa\n  bbb\n  ccc\n"},
        // A word that would cross the width moves on, also before a newline.
        {"aaa bbb\nccc", 0, 6, true, "aaa\nbbb\nccc\n"},
        // A word wider than the width stands alone, once.
        {"abcdefghij k", 0, 5, true, "abcdefghij\nk\n"},
        {"x\nabcdefghij k", 0, 5, true, "x\nabcdefghij\nk\n"},
        // Newlines always break; two give an empty line; a final one an empty last line.
        {"a\n\nb", 3, 80, true, "   a\n   \n   b\n"},
        {"a\n", 1, 80, false, "a\n \n"},
        {"", 2, 80, true, "  \n"},
        // Runs of blanks and tabs inside a line are kept.
        {"a  b\tc", 0, 80, true, "a  b\tc\n"},
        {"a  b", 0, 3, true, "a \nb\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_text(c.text, c.indent, c.width, c.indentFirst), c.wrapped)
            << c.text << " @" << c.width;
}

TEST(OptionHelp, FlagsShowNamesInOrderWithTheirPlaceholder)
{
    OptionParser parser;
    EXPECT_EQ(parser.add_option("-o", "--output").metavar("STRING").format_option_help(2),
              "  -o STRING, --output=STRING");
    EXPECT_EQ(parser.add_option("-n", "--count").type_int().format_option_help(2), "  -n INT, --count=INT");
    EXPECT_EQ(parser.add_option("--quiet").action_store_true().format_option_help(2), "  --quiet");
    // Names of one kind are printed in sorted order, not as declared: -b was given first, yet -a
    // leads.
    EXPECT_EQ(parser.add_option("-b", "-a").action_store_true().format_option_help(0), "-a, -b");
}

TEST(OptionHelp, HelpStartsAtTheHelpColumnOrOnTheNextLine)
{
    struct Case
    {
        const char* columns;
        std::string longName;  // flags text length = 4 + name length at indent 2
        std::string entry;
    };
    // The expected columns fit three tenths of the width, rounded down and at most 36: 80 gives
    // 24, 30 gives 9, 6 gives 1, and 200 gives 36 instead of 60. Two blanks must remain between
    // flags and help, so 22 characters fit before column 24, and 23 push the help to the next
    // line.
    const Case cases[] = {
        // Width 80: column 24; flags of 22 characters still fit, 23 do not.
        {"80", std::string(18, 'x'), "  --" + std::string(18, 'x') + "  help\n"},
        {"80", std::string(19, 'x'), "  --" + std::string(19, 'x') + "\n" + std::string(24, ' ') + "help\n"},
        // Width 200: the column stops at 36.
        {"200", "x", "  --x" + std::string(31, ' ') + "help\n"},
        // Width 30: column 9.
        {"30", "x", "  --x    help\n"},
        // Width 6: column 1, so nothing ever pads.
        {"6", "x", "  --x\n help\n"},
    };
    for (const auto& c : cases) {
        // Must live until format_help has run, since the help column follows from this width.
        ScopedColumns columns(c.columns);
        Option option;
        option.longNames_.insert(c.longName);
        option.action_store_true().help("help");
        EXPECT_EQ(option.format_help(2), c.entry) << c.columns << " " << c.longName.size();
    }
}

TEST(OptionHelp, EmptyHelpAndWrappedHelp)
{
    ScopedColumns columns("40");  // help column 12
    Option option;
    option.longNames_.insert("x");
    option.action_store_true();
    // Without help text the entry is still padded to the help column: 5 characters of flags and 7
    // blanks make 12.
    EXPECT_EQ(option.format_help(2), "  --x       \n");
    option.help("one two three four five six seven");
    // The first line ends at 12 + 27 = 39 characters; " seven" would take it to 45, past the width
    // of 40.
    EXPECT_EQ(option.format_help(2), "  --x       one two three four five six\n            seven\n");
}

TEST(OptionHelp, DefaultIsReplacedByTheDefaultText)
{
    ScopedColumns columns("200");
    // Cuts off the flags and their padding. This works because width 200 puts the help at column
    // 36 and the short flags stay on the same line.
    auto helpOf = [](Option& option) {
        const std::string entry = option.format_help(0);
        return entry.substr(36);
    };
    Option valued;
    valued.longNames_.insert("n");
    valued.set_default(50).help("Minimal subread length. Default: %default");
    EXPECT_EQ(helpOf(valued), "Minimal subread length. Default: 50\n");

    Option on;
    on.longNames_.insert("n");
    // The marker stands here twice to show that each occurrence is replaced. A switch without a
    // declared default shows the opposite of what it stores: false for store_true, true for
    // store_false below.
    on.action_store_true().help("Default: %default (%default)");
    EXPECT_EQ(helpOf(on), "Default: false (false)\n");

    Option off;
    off.longNames_.insert("n");
    off.action("store_false").help("Default: %default");
    EXPECT_EQ(helpOf(off), "Default: true\n");

    // With neither a default nor a switch action the marker becomes empty text; the marker itself
    // must not reach the user.
    Option plain;
    plain.longNames_.insert("n");
    plain.help("Default: %default");
    EXPECT_EQ(helpOf(plain), "Default: \n");
}

TEST(ParserHelp, LayoutOfTheWholeHelp)
{
    // No setting means width 80, hence the help column 24 in the expected text.
    ScopedColumns columns(nullptr);
    OptionParser parser;
    parser.set_prog("morvane");
    parser.set_version("1.0");
    parser.set_description("First paragraph.\n\nSecond.");
    parser.set_epilog("Bye.");
    OptionGroup group(parser, "Group one", "About the group.");
    group.add_option("--shown").action_store_true().help("shown");
    // This help text keeps the option out of the printed list, so no line for --hidden is expected
    // below.
    group.add_option("--hidden").action_store_true().help("SUPPRESSHELP");
    group.add_option("--also").action_store_true().help("also");
    parser.add_option_group(group);
    parser.parse_args(std::vector<std::string>{});

    // A group is indented by 2 and its description and options by 4, yet their help starts at the
    // same column 24 as that of the parser's own options.
    EXPECT_EQ(parser.format_help(),
              "Usage: morvane [options]\n"
              "\n"
              "Version:1.0\n"
              "\n"
              "First paragraph.\n"
              "\n"
              "Second.\n"
              "\n"
              "Options:\n"
              "  -h, --help            show this help message and exit\n"
              "  --version             show program's version number and exit\n"
              "\n"
              "  Group one:\n"
              "    About the group.\n"
              "\n"
              "    --shown             shown\n"
              "    --also              also\n"
              "\n"
              "Bye.\n");
}

TEST(ParserHelp, SuppressedUsageEmptyVersionAndNoDescription)
{
    OptionParser parser;
    parser.set_usage("SUPPRESSUSAGE");
    parser.set_add_help_option(false);
    parser.parse_args(std::vector<std::string>{});
    // The usage goes together with its blank line, but the version line stays even when there is
    // no version text. With the help option turned off too, nothing follows the options heading.
    EXPECT_EQ(parser.format_help(), "Version:\n\nOptions:\n");
    EXPECT_EQ(parser.get_usage(), "");

    std::ostringstream usage;
    parser.print_usage(usage);
    EXPECT_EQ(usage.str(), "");
    std::ostringstream version;
    parser.print_version(version);
    EXPECT_EQ(version.str(), "\n");
}

TEST(ParserHelp, ProgIsInsertedOnceEvenWhenItHoldsTheMarker)
{
    OptionParser parser;
    // The name contains the marker itself. If inserted text were searched again, the name would
    // keep growing; the expected usage holds it unchanged in both places.
    parser.set_prog("a%progb");
    parser.set_usage("%prog x %prog");
    parser.set_version("%prog v");
    EXPECT_EQ(parser.get_usage(), "Usage: a%progb x a%progb\n");
    EXPECT_EQ(parser.get_version(), "a%progb v");
    // format_usage only adds the prefix and the newline. The program name is put in by get_usage,
    // so a marker passed here comes out as it went in.
    EXPECT_EQ(parser.format_usage("%prog"), "Usage: %prog\n");

    std::ostringstream usage;
    parser.print_usage(usage);
    // print_usage adds one more newline, which leaves a blank line after the usage.
    EXPECT_EQ(usage.str(), "Usage: a%progb x a%progb\n\n");
}

}  // namespace
