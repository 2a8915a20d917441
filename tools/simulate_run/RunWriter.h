#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulate_run/SimulationSettings.h"

namespace Zelvor::Simulation {

// What a written run holds.
struct RunSummary
{
    int64_t zmws = 0;
    int64_t primaryRecords = 0;
    int64_t scrapsRecords = 0;
    int64_t bases = 0;  // of all polymerase reads
    std::string primaryBam;
    std::string scrapsBam;
    std::string dataset;
    std::string truth;
};

// Writes a whole simulated run for an output prefix: the primary BAM
// (prefix.subreads.bam or prefix.hqregions.bam) and prefix.scraps.bam, both in
// hole-number order and each with its read index, prefix.subreadset.xml
// naming them, prefix.adapters.fasta, prefix.controls.fasta for a run with
// control ZMWs, prefix.barcodes.fasta for a barcoded one, and
// prefix.truth.tsv.
//
// ZMWs are made on a pool of threads in batches and written in order by the
// calling thread; BAM compression runs on each writer's own threads.
class RunWriter
{
public:
    // commandLine goes into the @PG lines. Throws std::invalid_argument for
    // settings out of range.
    RunWriter(SimulationSettings settings, std::string commandLine);

    // Throws on the first failure of making or writing the run.
    RunSummary Write() const;

    // The hole numbers of a run: increasing from the first, mostly adjacent,
    // with the occasional gap that real chips have.
    static std::vector<int32_t> HoleNumbers(const SimulationSettings& settings);

private:
    SimulationSettings settings_;
    std::string commandLine_;
};

}  // namespace Zelvor::Simulation
