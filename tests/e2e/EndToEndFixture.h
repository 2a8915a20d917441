#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/BamFileChecks.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {

// A simulated run written by the project's simulator: the paths of its files.
struct SimulatedInput
{
    std::string prefix;
    std::string primary;  // movie.subreads.bam or movie.hqregions.bam
    std::string scraps;
    std::string dataset;
    std::string adapters;
    std::string truth;
};

// Runs the simulator into dir/<name>/movie; short reads keep every run fast.
// Fails the test (and throws) when the simulator fails.
SimulatedInput Simulate(const TempDir& dir, const std::string& name, const std::vector<std::string>& extra);

CommandResult Morvane(const std::vector<std::string>& args);

// One record of a ZMW as htslib reads it: its interval, its kind ('S' for a
// primary record, else its scrap region letter) and its tags as text.
struct Piece
{
    int32_t begin = 0;
    int32_t end = 0;
    char kind = 'S';
    std::string name;
    std::string bases;
    std::string qualities;
    // Array values as one number per element, strings as they stand; the
    // element type is left out so that only values are compared.
    std::map<std::string, std::vector<std::string>> values;
    // The type of each tag: its SAM type letter, or for an array the letter
    // of its element type ('C', 'S', 'I', 'f' ...).
    std::map<std::string, char> types;
};

// One ZMW's records from a primary and a scraps BAM file, rebuilt here with
// htslib alone so that the check does not lean on the tool's own reader.
struct RawZmw
{
    int32_t holeNumber = -1;
    std::vector<Piece> pieces;  // in read order

    // The intervals of the pieces of one kind.
    std::vector<std::pair<int32_t, int32_t>> Spans(char kind) const;
};

std::vector<RawZmw> ReadZmws(const std::string& primary, const std::string& scraps);

// Per-base and per-pulse tags: their values, piece after piece, make up the
// whole read's.
extern const std::vector<std::string> readTags;

// Files of the directory (recursively, relative names) that carry a final
// output name of the prefix: anything but the log, temporary files, the
// prefix's lock file and its journal.
std::vector<std::string> FinalOutputs(const std::string& dir, const std::string& prefixName);

// The messages of a run log's records, in order, one per line.
std::vector<std::string> LogMessages(const std::string& log);

// The message of the last ERROR record of a run log, with the lines of a
// message that spans several; empty when the log has none.
std::string LastErrorRecord(const std::string& log);

// Holds a run writing to `prefix` still (SIGSTOP) once it has written records
// to its main file, so that whatever the test does next reaches it mid-run
// however fast the machine is. False when the run ended first.
bool StopMidRun(BackgroundCommand& run, const std::string& prefix);

// The morvane binary run under the failure-injection library with these
// settings, in the background.
std::unique_ptr<BackgroundCommand> MorvaneWithFaults(const std::map<std::string, std::string>& settings,
                                                     const std::vector<std::string>& args,
                                                     const std::string& outFile, const std::string& errFile);

}  // namespace Zelvor::Test
