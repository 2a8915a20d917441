#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "postprimary/application/CommandLine.h"
#include "postprimary/application/ConvertTrellan.h"
#include "postprimary/application/FailureMessage.h"
#include "postprimary/application/RunInterrupted.h"
#include "postprimary/application/SignalWatcher.h"
#include "postprimary/application/UserParameters.h"

using namespace Zelvor::Primary::Postprimary;

namespace {

int Run(int argc, const char* const* argv, SignalWatcher& signals)
{
    CommandLine commandLine;
    const Zelvor::Process::Values values = commandLine.Parse(argc, argv);
    const std::vector<std::string> positional = commandLine.PositionalArguments();

    auto params = std::make_shared<UserParameters>(argc, argv);
    const int status = FillUserParameters(values, positional, *params, std::cerr);
    if (status != 0) return status;

    // The driver's constructor reads the whole input; Finish drains the work,
    // completes every output and reports a failure of any of the run's threads.
    ConvertTrellan run(params, &signals);
    run.Finish();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Past a file-size limit the kernel would kill the process outright, with
    // no word on what happened; ignored, the write fails with EFBIG and the
    // run stops through its own error path.
    std::signal(SIGXFSZ, SIG_IGN);
    // Standard output only tells where the log goes and how far the run is:
    // a reader that went away (a closed pipe or terminal) must not end the
    // run, and a write to it then just fails.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // Before any other thread, so that every thread leaves the stop
        // signals to the watcher.
        SignalWatcher signals;
        return Run(argc, argv, signals);
    } catch (const RunInterrupted& e) {
        std::cerr << "Exception caught: " << FailureMessage(e) << std::endl;
        return 128 + e.Signal();
    } catch (const std::exception& e) {
        std::cerr << "Exception caught: " << FailureMessage(e) << std::endl;
        return 1;
    }
}
