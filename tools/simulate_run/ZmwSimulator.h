#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulate_run/SimulatedZmw.h"
#include "tools/simulate_run/SimulationSettings.h"

namespace Zelvor::Simulation {

class Random;

// Makes the polymerase read of one ZMW: a polymerase going round a circular
// template (adapter, insert, adapter, reverse complement of the insert, ...)
// from a random start, with substitutions, insertions and deletions, optional
// low-quality stretches at either end, and the per-base and per-pulse values
// that the instrument would have recorded.
//
// Each ZMW draws from its own stream of the run's seed, so a ZMW comes out the
// same whichever thread makes it and in whatever order. Safe to use from
// several threads at once.
class ZmwSimulator
{
public:
    // Checks the settings; throws std::invalid_argument naming the first one
    // out of range.
    explicit ZmwSimulator(SimulationSettings settings);

    SimulatedZmw Simulate(int32_t holeNumber) const;

    const SimulationSettings& Settings() const { return settings_; }

private:
    struct Segment
    {
        RegionKind kind;
        int32_t index;
        BAM::Strand strand;
        int32_t begin;  // in the circular template
        int32_t end;
    };

    void ChooseMolecule(Random& random, SimulatedZmw& zmw, std::string& unit,
                        std::vector<Segment>& segments) const;
    void ChooseRegions(Random& random, SimulatedZmw& zmw, int32_t readLength) const;
    // Reads the template from a random phase; fills the bases and the regions
    // and marks the bases that differ from the template.
    void ReadTemplate(Random& random, SimulatedZmw& zmw, int32_t readLength, const std::string& unit,
                      const std::vector<Segment>& segments, std::vector<bool>& isError) const;
    void AddQualities(Random& random, SimulatedZmw& zmw, const std::vector<bool>& isError) const;
    // Durations and widths of the bases, or of every pulse; `tail`, when
    // given, adds the rare long pauses and pulses of real kinetics.
    void AddKinetics(Random& random, Random* tail, SimulatedZmw& zmw) const;
    void AddPulses(Random& random, Random* tail, SimulatedZmw& zmw) const;
    void AddBaseQVs(Random& random, SimulatedZmw& zmw) const;
    // Frame counts as the run stores them: as they are, or as CodecV1 codes.
    void StoreFrames(SimulatedZmw& zmw, std::vector<uint16_t> ipd, std::vector<uint16_t> width) const;
    bool InLowQuality(const SimulatedZmw& zmw, int32_t position) const
    {
        return position < zmw.hqBegin || position >= zmw.hqEnd;
    }

    // The streams of the kinetic tails lie beyond those of the ZMWs, which
    // are numbered by hole number.
    static constexpr uint64_t tailStreamBase = uint64_t{1} << 32;

    SimulationSettings settings_;
    std::vector<std::string> adapters_;
    std::vector<std::string> barcodes_;
    std::string control_;
};

}  // namespace Zelvor::Simulation
