#pragma once

#include <map>
#include <string>
#include <vector>

namespace Zelvor::Test {

struct CommandResult
{
    int exitStatus = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs a program directly (no shell) with the given arguments and extra
// environment variables, capturing standard output and standard error.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& stdinText = "");

// The morvane binary of this build.
inline std::string MorvaneBinary() { return MORVANE_BINARY; }

// Writes a file with the given contents (throws on failure).
void WriteFile(const std::string& path, const std::string& contents);

// Reads a whole file (throws on failure).
std::string ReadFile(const std::string& path);

}  // namespace Zelvor::Test
