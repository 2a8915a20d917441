#pragma once

#include <cstdint>
#include <string>

#include "bam/header/ReadGroupVocabulary.h"

namespace Zelvor::Simulation {

// Everything that shapes a simulated run. The defaults make a small run of
// realistic reads in the subreads convention with 8-bit frame codes.
struct SimulationSettings
{
    // --- the run
    std::string outputPrefix;
    uint64_t seed = 1;
    int32_t numZmws = 100;
    int32_t firstHoleNumber = 0;
    std::string movieName = "mz0001_260101_120000";
    double frameRateHz = 100.0;
    BAM::PlatformModelType platform = BAM::PlatformModelType::OSTRELII;
    // A chemistry name of the built-in table; its kits and basecaller
    // version go into the read-group descriptions.
    std::string chemistry = "Fir-1";

    // --- conventions of the files
    bool hqRegionFiles = false;     // HQREGION primary file instead of SUBREAD
    bool losslessFrames =
        false;  // ip and pw as frame counts ("Frames"), long tail included, not CodecV1 codes
    bool baseQVs = false;           // dq, dt, iq, mq, sq, st
    bool pulses = false;            // pc, pe and the other per-pulse tags
    int32_t minSubreadLength = 50;  // shorter subreads are written as filtered scraps

    // --- the molecules
    double readLengthMean = 10000.0;  // polymerase read length, log-normal
    double readLengthSd = 3000.0;
    double insertLengthMean = 2000.0;  // insert length, log-normal
    double insertLengthSd = 600.0;
    bool twoAdapters = false;  // a different hairpin at each end of the insert
    int32_t numBarcodes = 0;   // size of the barcode set; 0 for no barcodes
    double controlFraction = 0.0;

    // --- the reads
    double substitutionRate = 0.01;
    double insertionRate = 0.05;
    double deletionRate = 0.03;
    double noHqFraction = 0.05;  // ZMWs without an HQ region
    double lqFraction = 0.3;     // chance of a low-quality stretch at each end of the read
    double lqLengthMean = 300.0;
    double pulseRate = 0.05;  // chance of a pulse that is not a base in front of each base

    // --- resources
    int32_t threads = 0;     // ZMW generation; 0 for one per hardware thread
    int32_t bamThreads = 4;  // compression threads of each BAM writer
};

}  // namespace Zelvor::Simulation
