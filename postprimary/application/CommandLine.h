#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/process/OptionGroup.h"
#include "common/process/OptionParser.h"
#include "common/process/Values.h"
#include "postprimary/application/UserParameters.h"

namespace Zelvor::Primary::Postprimary {

// Compression threads of each output BAM file (-b): every output file starts
// its own, so far more than the cores of a large machine only makes a run
// fail to start them.
constexpr int maxBamThreads = 64;

// Worker threads (-j): the larger of 64 and the machine's hardware threads.
// Workers only compute, so more of them than cores only wait for one, and
// each is started 10 ms after the one before: far more makes a run spend
// its time starting threads, or take every process id of the machine.
int MaxWorkerThreads();

// The declared command line of morvane: one parser and its five option groups,
// which live together because the parser refers to the options the groups own.
class CommandLine
{
public:
    CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Ends the process on --help, --version (status 0) and option errors (2).
    const Process::Values& Parse(int argc, const char* const* argv);
    std::vector<std::string> PositionalArguments() const { return parser_.get_args(); }
    const Process::OptionParser& Parser() const { return parser_; }

private:
    Process::OptionParser parser_;
    Process::OptionGroup mandatory_;
    Process::OptionGroup optional_;
    Process::OptionGroup adapterFinding_;
    Process::OptionGroup fineTuning_;
    Process::OptionGroup whiteList_;
};

// Checks the combination of the parsed options and arguments and fills the run
// parameters. Returns 0 when the run may start; otherwise the exit status, after
// every message went to err. A malformed white list ends the process (status 1).
int FillUserParameters(const Process::Values& values, const std::vector<std::string>& positional,
                       UserParameters& params, std::ostream& err);

}  // namespace Zelvor::Primary::Postprimary
