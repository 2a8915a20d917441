#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/process/OptionParser.h"

namespace Zelvor::Process::Test {

// Thrown by the exit handler the tests install, so that a parse error can be
// observed without ending the test program.
struct ExitCalled
{
    int status;
};

// Sends one standard stream into a string while in scope.
class CaptureStream
{
public:
    explicit CaptureStream(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(text_.rdbuf())) {}
    ~CaptureStream() { stream_.rdbuf(old_); }
    std::string Text() const { return text_.str(); }

private:
    std::ostream& stream_;
    std::ostringstream text_;
    std::streambuf* old_;
};

// Sets COLUMNS (or unsets it) while in scope.
class ScopedColumns
{
public:
    explicit ScopedColumns(const char* value)
    {
        if (const char* old = std::getenv("COLUMNS")) old_ = old;
        if (value)
            ::setenv("COLUMNS", value, 1);
        else
            ::unsetenv("COLUMNS");
    }
    ~ScopedColumns()
    {
        if (old_)
            ::setenv("COLUMNS", old_->c_str(), 1);
        else
            ::unsetenv("COLUMNS");
    }

private:
    std::optional<std::string> old_;
};

// Installs the throwing exit handler for each test and restores the real one.
class ParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OptionParser::exit([](int status) { throw ExitCalled{status}; });
    }
    void TearDown() override
    {
        OptionParser::exit([](int status) { std::exit(status); });
    }

    struct Outcome
    {
        std::optional<int> exitStatus;  // set when the parser called the exit handler
        std::string out;
        std::string err;
        Values values;                  // the parse result when it returned
        std::vector<std::string> args;  // the positional arguments
    };

    // Parses args (without a program name) on parser, catching the exit.
    static Outcome Parse(OptionParser& parser, const std::vector<std::string>& args)
    {
        Outcome outcome;
        CaptureStream out(std::cout);
        CaptureStream err(std::cerr);
        try {
            parser.set_prog("prog");
            outcome.values = parser.parse_args(args);
            outcome.args = parser.get_args();
        } catch (const ExitCalled& e) {
            outcome.exitStatus = e.status;
        }
        outcome.out = out.Text();
        outcome.err = err.Text();
        return outcome;
    }
};

}  // namespace Zelvor::Process::Test
