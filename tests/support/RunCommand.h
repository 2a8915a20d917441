#pragma once

#include <sys/types.h>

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

// A program started in the background, standard input empty and standard
// output and error going to the given files. Runs until it ends by itself;
// the destructor kills a program still running and reaps it.
class BackgroundCommand
{
public:
    BackgroundCommand(const std::string& program, const std::vector<std::string>& args, const std::string& outFile,
                      const std::string& errFile);
    ~BackgroundCommand();
    BackgroundCommand(const BackgroundCommand&) = delete;
    BackgroundCommand& operator=(const BackgroundCommand&) = delete;

    void Signal(int signal) const;
    // True once the program has ended; never waits.
    bool Ended();
    // Waits until the program stops (SIGSTOP, SIGTSTP...): true then; false
    // when it ends instead, or is still running after `timeoutSeconds`.
    bool WaitUntilStopped(int timeoutSeconds);
    // Waits for the end; the exit status, or 128 + signal number.
    int Wait();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Extra environment that preloads the test library making chosen file
// operations fail (tests/support/faults/FailingFiles.cpp), with its settings
// (FAIL_WRITES_TO, FAIL_RENAMES_TO) added; ASAN_OPTIONS given are added to
// the environment's.
std::map<std::string, std::string> WithFailingFiles(std::map<std::string, std::string> settings);
// The same as a command to run a program through (env with the settings).
std::vector<std::string> FailingFilesCommand(const std::map<std::string, std::string>& settings);

// The morvane binary of this build.
inline std::string MorvaneBinary() { return MORVANE_BINARY; }

// Writes a file with the given contents (throws on failure).
void WriteFile(const std::string& path, const std::string& contents);

// Reads a whole file (throws on failure).
std::string ReadFile(const std::string& path);

}  // namespace Zelvor::Test
