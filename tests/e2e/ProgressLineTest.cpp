#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {
namespace {

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The progress line is meant for a person watching a terminal: it must never
// end up in a file or a pipe, and --silent must keep the terminal quiet too.
TEST(ProgressLine, AppearsOnlyOnATerminalAndNotWhenSilent)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "3"});

    struct Case
    {
        std::string what;
        bool terminal;
        bool silent;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"terminal", true, false, true},
        {"terminal, --silent", true, true, false},
        {"standard output is a pipe", false, false, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefix = dir.File("out" + std::to_string(run++));
        std::vector<std::string> args = {"-o", prefix, input.primary, input.scraps};
        if (c.silent) args.push_back("--silent");

        CommandResult r;
        if (c.terminal) {
            // script gives the tool a pseudo-terminal as its standard output.
            std::string command = Quoted(MorvaneBinary());
            for (const auto& arg : args) command += " " + Quoted(arg);
            r = RunCommand("/usr/bin/script", {"-q", "-e", "-c", command, "/dev/null"});
        } else {
            r = Morvane(args);
        }
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        const bool shown = r.out.find("Processed ZMWs: ") != std::string::npos;
        EXPECT_EQ(shown, c.shown) << r.out;
        if (c.shown) {
            EXPECT_NE(r.out.find("Processed ZMWs: 20"), std::string::npos) << r.out;
        }
    }
}

}  // namespace
}  // namespace Zelvor::Test
