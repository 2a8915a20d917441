/*
 * Checks the conversions between log levels, their names and their numbers in both directions, and
 * how a level is written to a stream. Tables of value and text drive the tests: ToString and
 * ConvertToLogLevel must undo each other for named levels, and the stream operator pads the same
 * text to a fixed width. Text that is neither name nor number must raise an exception that quotes
 * it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/api/ZVExceptionEx.h"
#include "common/api/logging/ZVLogger.h"

using namespace Zelvor::Logging;

TEST(LogLevel, NamesRoundTripAndNamelessLevelsAreNumbers)
{
    const std::vector<std::pair<int, std::string>> names = {
        {0, "TRACE"},   {10, "DEBUG"},  {12, "DEBUG2"},   {13, "DEBUG3"}, {14, "DEBUG4"}, {15, "DEBUG5"},
        {16, "DEBUG6"}, {17, "DEBUG7"}, {18, "DEBUG8"},   {19, "DEBUG9"}, {20, "INFO"},   {30, "NOTICE"},
        {40, "WARN"},   {50, "ERROR"},  {60, "CRITICAL"}, {70, "FATAL"},
    };
    for (const auto& [value, name] : names) {
        EXPECT_EQ(ZVLogger::ToString(static_cast<LogLevel>(value)), name);
        EXPECT_EQ(static_cast<int>(ZVLogger::ConvertToLogLevel(name)), value) << name;
    }
    // Equal sizes show that the table above lists all the names there are. The reverse map holds
    // 16 names and 4 aliases, so 20 entries.
    EXPECT_EQ(ZVLogger::fromLogLevel.size(), names.size());
    EXPECT_EQ(ZVLogger::toLogLevel.size(), names.size() + 4);  // plus the four aliases

    EXPECT_EQ(ZVLogger::ToString(static_cast<LogLevel>(11)), "11");
    EXPECT_EQ(ZVLogger::ToString(static_cast<LogLevel>(-3)), "-3");
}

TEST(LogLevel, StreamsNameLeftJustifiedInEightColumns)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {40, "WARN    "},
        {60, "CRITICAL"},
        {11, "11      "},
        {123456789, "123456789"},  // longer than the field: written whole
    };
    for (const auto& [value, expected] : cases) {
        std::ostringstream out;
        // The bar marks where the field ends, so missing or extra blanks show up in the
        // comparison.
        out << static_cast<LogLevel>(value) << "|";
        EXPECT_EQ(out.str(), expected + "|");
    }
    // The width covers one insertion only; a fill character other than blank is used.
    std::ostringstream out;
    // INFO is filled up with four dots, while the 7 after it gets none, since the width is back at
    // zero.
    out.fill('.');
    out << LogLevel::INFO << 7;
    EXPECT_EQ(out.str(), "INFO....7");
}

TEST(LogLevel, ConvertsNamesAliasesAndNumbersInAnyCase)
{
    // Names and aliases are tried in any case. Other text is read as std::stoi does it: leading
    // blanks are skipped and reading stops at the first character that is no digit, so " 7 " style
    // input gives 7 and "12abc" gives 12. The last entry is the largest 32-bit int.
    const std::vector<std::pair<std::string, int>> cases = {
        {"warning", 40}, {"WaRnInG", 40}, {"debug1", 10}, {"crit", 60}, {"err", 50},
        {"DEBUG2", 12},  {"info", 20},    {"20", 20},     {"11", 11},   {" 7", 7},
        {"7 word", 7},   {"12abc", 12},   {"-1", -1},     {"+5", 5},    {"2147483647", 2147483647},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(static_cast<int>(ZVLogger::ConvertToLogLevel(text)), value) << "'" << text << "'";
    }
}

TEST(LogLevel, RefusesTextThatIsNeitherNameNorNumber)
{
    // The message quotes the text as given and in upper case, so empty text leaves just the slash.
    // A leading blank is not skipped for names, which is why " info" fails although " 7" converts.
    // The value 12345678901 consists of digits but exceeds the range of int.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"verbose",
         "\"Can't convert verbose/VERBOSE to log level\" (original exception \"stoi\") in "
         "ConvertToLogLevel ("},
        {" info", "\"Can't convert  info/ INFO to log level\" (original exception \"stoi\") in "},
        {"", "\"Can't convert / to log level\" (original exception \"stoi\") in "},
        {"12345678901",
         "\"Can't convert 12345678901/12345678901 to log level\" (original exception \"stoi\")"},
    };
    for (const auto& [text, expectedStart] : cases) {
        try {
            ZVLogger::ConvertToLogLevel(text);
            ADD_FAILURE() << "no exception for '" << text << "'";
        } catch (const Zelvor::ZVExceptionEx<std::runtime_error>& e) {
            // Just the start is compared, because the line number and the frames that follow it
            // can change.
            EXPECT_EQ(std::string(e.what()).rfind(expectedStart, 0), 0u) << e.what();
            EXPECT_EQ(e.Function(), "ConvertToLogLevel");
            EXPECT_NE(e.BackTrace().find("\n [0] "), std::string::npos);
        }
    }
}
