#pragma once

#include <string>

#include "bam/record/SequenceUtils.h"
#include "tools/simulate_run/SimulatedZmw.h"
#include "tools/simulate_run/SimulationSettings.h"

namespace Zelvor::Simulation::Test {

// Short reads that read the template without errors and with an HQ region
// over the whole read: the read can then be checked against the template.
inline SimulationSettings ExactSettings()
{
    SimulationSettings settings;
    settings.readLengthMean = 3000;
    settings.readLengthSd = 800;
    settings.insertLengthMean = 500;
    settings.insertLengthSd = 150;
    settings.substitutionRate = 0;
    settings.insertionRate = 0;
    settings.deletionRate = 0;
    settings.noHqFraction = 0;
    settings.lqFraction = 0;
    return settings;
}

inline std::string ReverseComplemented(std::string bases)
{
    BAM::ReverseComplement(bases);
    return bases;
}

inline std::string BasesOf(const SimulatedZmw& zmw, const TrueRegion& region)
{
    return zmw.bases.substr(static_cast<size_t>(region.begin),
                            static_cast<size_t>(region.end - region.begin));
}

}  // namespace Zelvor::Simulation::Test
