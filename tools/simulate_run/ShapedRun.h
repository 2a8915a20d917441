#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"
#include "tools/simulate_run/Random.h"
#include "tools/simulate_run/ReadCutter.h"
#include "tools/simulate_run/SimulatedZmw.h"

namespace Zelvor::Simulation {

// What the ZMWs of a shaped run may be.
struct ShapeSettings
{
    bool hqRegionFiles = false;
    // Size of the barcode set; 0 for a run without barcodes.
    int32_t numBarcodes = 0;
    // The minimum subread length of the run that wrote the files.
    int32_t minSubreadLength = 50;
    std::string movieName = "mz0002_260101_120000";
};

// One ZMW stored in a shape the file conventions allow, chosen at random
// rather than grown from a molecule: low-quality stretches at the read ends,
// subreads and filtered stretches between adapters, barcodes beside the
// adapters and at the ends of the HQ region (also in ZMWs without adapters),
// reads of every length around the minimum, controls, ZMWs without an HQ
// region and ZMWs that fail the SNR filter, records of one stretch in
// pieces. Its bases are random but for the adapters', which are the hairpin
// of the simulated chemistry.
struct ShapedZmw
{
    SimulatedZmw zmw;
    std::vector<RecordPiece> pieces;  // in read order; they tile the read
    // Its smallest SNR passes the filter a run applies by default (3.75).
    bool passesSnr = true;
};

ShapedZmw MakeShapedZmw(const ShapeSettings& settings, Random& random, int32_t holeNumber);

// A ZMW of the given stretches, e.g. "L20 B16 F80 B16 L20": each a letter
// (S a subread and H an HQ region, both of the primary file, else a scrap
// letter) and its length. Its reads carry barcode 0 when it has barcode
// stretches, and it passes the SNR filter.
ShapedZmw ZmwOfShape(const std::string& shape, Random& random, int32_t holeNumber);

// One record a run that keeps the input's region calls writes for a ZMW:
// 'S' for the primary file (subread or HQ region), else its scrap letter.
struct ExpectedRecord
{
    char kind = 'S';
    int32_t begin = 0;
    int32_t end = 0;

    friend bool operator==(const ExpectedRecord&, const ExpectedRecord&) = default;
};

// The records such a run writes, in read order, by the rules of cutting:
// the input's stretches kept, reads filtered anew on this run's minimum
// length, the productivity filter and the control flag, the HQ region of a
// ZMW without adapters cut as one read with its barcodes, an HQ-region
// input's HQ region written whole.
std::vector<ExpectedRecord> ExpectedRecords(const ShapedZmw& shaped, bool hqRegionFiles,
                                            int32_t minSubreadLength);

// The headers of the two files of a shaped run.
BAM::BamHeader ShapedPrimaryHeader(const ShapeSettings& settings);
BAM::BamHeader ShapedScrapsHeader(const ShapeSettings& settings);

// The records of a ZMW, primary ones first, built as the simulator builds them.
std::vector<BAM::BamRecord> ShapedRecords(const ShapeSettings& settings, const ShapedZmw& shaped,
                                          size_t* numPrimary);

// Writes `numZmws` shaped ZMWs as prefix.subreads.bam (or .hqregions.bam)
// and prefix.scraps.bam, each with its read index, and prefix.adapters.fasta;
// returns the ZMWs in hole order.
struct ShapedRun
{
    std::string primaryBam;
    std::string scrapsBam;
    std::string adapters;
    std::vector<ShapedZmw> zmws;
};
ShapedRun WriteShapedRun(const ShapeSettings& settings, const std::string& prefix, int32_t numZmws,
                         uint64_t seed);
// The same with the ZMWs given, in hole order.
ShapedRun WriteShapedZmws(const ShapeSettings& settings, const std::string& prefix,
                          std::vector<ShapedZmw> zmws);

}  // namespace Zelvor::Simulation
