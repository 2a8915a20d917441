/*
 * Turns a settings object into a simulate_run command line, runs the program, and makes a failed
 * run end the calling test. Tests give the same settings to the in-process simulator and to the
 * program and compare the results, so the command line has to carry the values without loss.
 */
#include "tests/tools/SimulatedRunFixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace Zelvor::Simulation::Test {

namespace {

// Prints with 17 significant digits, enough for an IEEE double to come back unchanged when parsed.
// The stream default of 6 digits would round many values.
template <typename T>
std::string Text(const T& value)
{
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

}  // namespace

// Options with a value become two separate arguments, name then value. Flags have no value and are
// appended only when set, so a false flag leaves the program at its own default. A platform other
// than OSTREL is passed as OSTRELII.
std::vector<std::string> ArgumentsFor(const SimulationSettings& s)
{
    const std::vector<std::pair<std::string, std::string>> options = {
        {"-o", s.outputPrefix},
        {"--zmws", Text(s.numZmws)},
        {"--seed", Text(s.seed)},
        {"--firstHoleNumber", Text(s.firstHoleNumber)},
        {"--movieName", s.movieName},
        {"--frameRate", Text(s.frameRateHz)},
        {"--chemistry", s.chemistry},
        {"--platform", s.platform == BAM::PlatformModelType::OSTREL ? "OSTREL" : "OSTRELII"},
        {"--minSubreadLength", Text(s.minSubreadLength)},
        {"--readLengthMean", Text(s.readLengthMean)},
        {"--readLengthSd", Text(s.readLengthSd)},
        {"--insertLengthMean", Text(s.insertLengthMean)},
        {"--insertLengthSd", Text(s.insertLengthSd)},
        {"--barcodes", Text(s.numBarcodes)},
        {"--controlFraction", Text(s.controlFraction)},
        {"--substitutionRate", Text(s.substitutionRate)},
        {"--insertionRate", Text(s.insertionRate)},
        {"--deletionRate", Text(s.deletionRate)},
        {"--noHqFraction", Text(s.noHqFraction)},
        {"--lqFraction", Text(s.lqFraction)},
        {"--lqLength", Text(s.lqLengthMean)},
        {"--pulseRate", Text(s.pulseRate)},
        {"--threads", Text(s.threads)},
        {"--bamThreads", Text(s.bamThreads)},
    };
    std::vector<std::string> args;
    for (const auto& [name, value] : options) {
        args.push_back(name);
        args.push_back(value);
    }
    if (s.hqRegionFiles) args.push_back("--hqRegions");
    if (s.losslessFrames) args.push_back("--losslessFrames");
    if (s.baseQVs) args.push_back("--baseQVs");
    if (s.pulses) args.push_back("--pulses");
    if (s.twoAdapters) args.push_back("--twoAdapters");
    return args;
}

// ADD_FAILURE puts the program's error text in the test report, and the throw then leaves the
// test, whose later steps read the output files. An ASSERT here would return from this function
// only.
void SimulateRun(const SimulationSettings& settings)
{
    const auto result = Zelvor::Test::RunCommand(SimulateRunBinary(), ArgumentsFor(settings));
    if (result.exitStatus != 0) {
        ADD_FAILURE() << "simulate_run failed (" << result.exitStatus << "): " << result.err;
        throw std::runtime_error{"simulate_run failed"};
    }
}

// Reads of about 3000 bases over inserts of about 600 go round the template several times. Fields
// not set here, the seed among them, keep their defaults.
SimulationSettings SmallRunSettings(const std::string& outputPrefix)
{
    SimulationSettings settings;
    settings.outputPrefix = outputPrefix;
    settings.numZmws = 40;
    settings.readLengthMean = 3000;
    settings.readLengthSd = 1000;
    settings.insertLengthMean = 600;
    settings.insertLengthSd = 300;
    settings.numBarcodes = 4;
    settings.controlFraction = 0.1;
    settings.noHqFraction = 0.1;
    settings.lqFraction = 0.5;
    settings.threads = 3;
    settings.bamThreads = 2;
    return settings;
}

}  // namespace Zelvor::Simulation::Test
