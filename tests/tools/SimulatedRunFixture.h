#pragma once

#include <string>
#include <vector>

#include "tests/support/RunCommand.h"
#include "tools/simulate_run/SimulationSettings.h"

namespace Zelvor::Simulation::Test {

inline std::string SimulateRunBinary()
{
    return SIMULATE_RUN_BINARY;
}

// The command line that makes simulate_run use these settings.
std::vector<std::string> ArgumentsFor(const SimulationSettings& settings);

// Runs simulate_run; fails the test (and throws) when it does not succeed.
void SimulateRun(const SimulationSettings& settings);

// A small run of short reads that still has every kind of stretch.
SimulationSettings SmallRunSettings(const std::string& outputPrefix);

}  // namespace Zelvor::Simulation::Test
