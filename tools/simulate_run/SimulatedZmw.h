#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bam/record/Strand.h"

namespace Zelvor::Simulation {

// What a stretch of the polymerase read truly is.
enum class RegionKind : char
{
    ADAPTER = 'A',
    BARCODE = 'B',
    INSERT = 'I'
};

// One stretch of the polymerase read, in read coordinates. The regions of a
// ZMW tile its read without gaps; the first and the last may be cut short by
// where the polymerase started and stopped.
struct TrueRegion
{
    RegionKind kind = RegionKind::INSERT;
    int32_t begin = 0;
    int32_t end = 0;
    // Adapter index into the adapter sequences, barcode index into the
    // barcode set; -1 for inserts.
    int32_t index = -1;
    // Inserts only: the strand of the molecule that this pass read.
    BAM::Strand strand = BAM::Strand::FORWARD;

    friend bool operator==(const TrueRegion&, const TrueRegion&) = default;
};

// The pulses of a read when the run carries pulse-level data: one entry per
// pulse, bases and pulses that were not called as bases alike.
struct PulseData
{
    std::string pulseCall;           // upper case for a base, lower case for any other pulse
    std::vector<uint8_t> exclusion;  // 0 for a base, an exclusion code 1 to 3 otherwise
    std::vector<uint16_t> prePulseFrames;
    std::vector<uint16_t> pulseCallWidth;
    std::vector<uint32_t> startFrame;
    std::vector<uint16_t> pkmean;  // photon levels as stored: ten times the level
    std::vector<uint16_t> pkmid;
    std::vector<uint16_t> pkmean2;
    std::vector<uint16_t> pkmid2;
    std::string labelQV;  // quality characters, value + 33
    std::string altLabelQV;
    std::string pulseMergeQV;
    std::string altLabel;
    // For each base, its first pulse: the pulses that were not bases in
    // front of a base belong to it. One more entry, the number of pulses, so
    // that the pulses after the last base belong to a stretch that ends there.
    std::vector<int32_t> baseStart;

    bool empty() const { return pulseCall.empty(); }

    friend bool operator==(const PulseData&, const PulseData&) = default;
};

// One simulated ZMW: its polymerase read with every per-base and per-pulse
// value, and the truth it was made from.
struct SimulatedZmw
{
    int32_t holeNumber = 0;
    bool isControl = false;
    // A ZMW without an HQ region has the empty interval at the end of its
    // read, as the stitched read reports it.
    bool hasHqRegion = true;
    int32_t hqBegin = 0;
    int32_t hqEnd = 0;
    int32_t insertLength = 0;
    int32_t barcode = -1;  // index into the barcode set, -1 when not barcoded
    int32_t barcodeQuality = 0;
    float readAccuracy = 0.0F;
    std::array<float, 4> snr{};  // A, C, G, T

    std::vector<TrueRegion> regions;  // in read order

    std::string bases;
    std::string qualities;  // value + 33
    // ip and pw as they are stored: CodecV1 codes, or frame counts for a
    // lossless run.
    std::vector<uint16_t> ipd;
    std::vector<uint16_t> pulseWidth;

    // Empty unless the run carries base quality values.
    std::string deletionQV;
    std::string deletionTag;
    std::string insertionQV;
    std::string mergeQV;
    std::string substitutionQV;
    std::string substitutionTag;

    PulseData pulses;  // empty unless the run carries pulse-level data

    int32_t ReadLength() const { return static_cast<int32_t>(bases.size()); }

    friend bool operator==(const SimulatedZmw&, const SimulatedZmw&) = default;
};

}  // namespace Zelvor::Simulation
