/*
 * Checks how an exception's text is put together from message, inner exception, location and
 * backtrace, and how the backtrace text is built. Hand-written frame text is used where the whole
 * result must match, and a real GetBackTrace result where only its shape is predictable.
 * FormatBackTrace and Demangle get fixed symbol lines, so the expected text doesn't depend on how
 * the test binary was linked.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"

using Zelvor::Demangle;
using Zelvor::FormatBackTrace;
using Zelvor::GetBackTrace;
using Zelvor::ZVExceptionEx;

TEST(ZVExceptionEx, TextNamesMessageLocationAndInnerException)
{
    // An empty backtrace adds nothing after the closing parenthesis of the location.
    const ZVExceptionEx<std::runtime_error> plain("Not aware of that FileType!", "EventData", 105,
                                                  "convertData", "");
    EXPECT_STREQ(plain.what(), "\"Not aware of that FileType!\" in convertData (EventData:105)");

    const std::invalid_argument inner("stoi");
    // The backtrace is appended unchanged, so the line feed that separates it from the location
    // has to be its own first character.
    const ZVExceptionEx<std::runtime_error> wrapping("bad level", inner, "Logger.cpp", -7, "Convert",
                                                     "\n [0] frame");
    EXPECT_STREQ(wrapping.what(),
                 "\"bad level\" (original exception \"stoi\") in Convert (Logger.cpp:-7)\n [0] frame");
    EXPECT_EQ(wrapping.Function(), "Convert");
    EXPECT_EQ(wrapping.File(), "Logger.cpp");
    EXPECT_EQ(wrapping.Line(), -7);
    EXPECT_EQ(wrapping.BackTrace(), "\n [0] frame");
}

TEST(ZVExceptionEx, IsCaughtAsItsStandardBaseWithTheCallersBacktrace)
{
    try {
        throw ZVExceptionEx<std::runtime_error>("boom", __FILE__, __LINE__, __func__, GetBackTrace(5));
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. GoogleTest compiles a test body as a method called TestBody, which is what
        // __func__ yields.
        EXPECT_EQ(text.rfind("\"boom\" in TestBody (", 0), 0u) << text;
        EXPECT_NE(text.find("ZVExceptionExTest.cpp:"), std::string::npos);
        // Five frames, numbered from 0, each on its own line after the location.
        EXPECT_TRUE(std::regex_search(
            text, std::regex(R"(\)\n \[0\] .+\n \[1\] .+\n \[2\] .+\n \[3\] .+\n \[4\] .+$)")))
            << text;
        EXPECT_EQ(text.find("\n [5] "), std::string::npos);
    }
}

TEST(GetBackTrace, DepthLimitsTheFramesAndMissingSymbolsAreSaid)
{
    EXPECT_EQ(GetBackTrace(0), "");
    EXPECT_EQ(GetBackTrace(-1), "");
    EXPECT_EQ(GetBackTrace(1).rfind("\n [0] ", 0), 0u);

    const char* lines[] = {"a(main+1) [0x1]", "b [0x2]", "c() [0x3]"};
    // The depth of 5 exceeds the three lines, so the line count is the limit here; below, the
    // depth of 2 is. The empty parentheses of "c()" become "(<anon>)" and the name before them is
    // dropped.
    EXPECT_EQ(FormatBackTrace(lines, 3, 5), "\n [0] a(main+1) [0x1]\n [1] b [0x2]\n [2] (<anon>) [0x3]");
    EXPECT_EQ(FormatBackTrace(lines, 3, 2), "\n [0] a(main+1) [0x1]\n [1] b [0x2]");
    EXPECT_EQ(FormatBackTrace(nullptr, 3, 5), "backtrace_symbols returned null");

    // The null text has no leading line feed, so it follows the location directly.
    const ZVExceptionEx<std::runtime_error> e("m", "f.cpp", 1, "fn", FormatBackTrace(nullptr, 0, 5));
    EXPECT_STREQ(e.what(), "\"m\" in fn (f.cpp:1)backtrace_symbols returned null");
}

TEST(Demangle, MakesMangledSymbolsReadableAndLeavesOthersAlone)
{
    // The part before the parenthesis is kept for "(main+0x10)" and "(+0x1234)", but dropped for
    // empty parentheses, for a symbol without an offset and for a name that was demangled.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no parenthesis [0x1]", "no parenthesis [0x1]"},
        {"./morvane(+0x1234) [0x5555]", "./morvane(+0x1234) [0x5555]"},
        {"./morvane() [0x5555]", "(<anon>) [0x5555]"},
        {"./morvane(symbol) [0x5555]", "(symbol) [0x5555]"},
        {"./morvane(main+0x10) [0x5555]", "./morvane(main+0x10) [0x5555]"},
        {"./morvane(_ZN6Zelvor4Text5ZVXml7assert1Eb+0x1f) [0x4005]",
         "(Zelvor::Text::ZVXml::assert1(bool)+0x1f) [0x4005]"},
        {"./morvane(_Z3fooi+0x2", "./morvane(_Z3fooi+0x2"},  // no closing parenthesis
        {"./morvane(_Z3fooi", "./morvane(_Z3fooi"},
        {"", ""},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(Demangle(line), expected) << line;
}
