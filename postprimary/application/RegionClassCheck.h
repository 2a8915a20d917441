#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bam/record/BamRecord.h"
#include "bam/stitch/ZmwSourceFiles.h"
#include "postprimary/labelling/ResultPacket.h"

namespace Zelvor::Primary::Postprimary {

// One stretch of a ZMW read and its region class: 'S' a read (a record of the
// primary file: subread or HQ region), else the scrap letter of its record
// ('A', 'B', 'F', 'L', or any other letter a scraps record held).
struct ClassSpan
{
    int32_t begin = 0;
    int32_t end = 0;
    char regionClass = 'S';
    bool fromPrimary = true;
};

// The stretches of a ZMW's records, `numPrimary` of them from the primary
// file, in read order.
std::vector<ClassSpan> InputClassSpans(const std::vector<BAM::BamRecord>& records, size_t numPrimary);

// What a run that reuses the input's region calls may move to another class.
struct ClassMoves
{
    // The input holds HQ regions: its adapter and barcode stretches are not
    // read, and the HQ region is written whole.
    bool hqRegionInput = false;
    // A read shorter than this is written as a filtered scrap.
    int32_t minSubreadLength = 0;
    // A ZMW that fails the productivity (SNR) filter has its reads filtered.
    bool productive = true;
};

// A stretch of the input that the outputs put in another class, or leave
// out, or write twice: which file's record it came from, and what was
// expected and found, in the words of ZmwFault.
struct ClassFault
{
    bool inPrimary = true;
    std::string expected;
    std::string found;
};

// Where the outputs of a ZMW put a base of the input in another class than
// its record had, beyond the moves the labelling makes on purpose; none when
// every base kept its class and each is written once. The moves allowed are
// those of the cutting rules: reads are filtered anew as a whole (a read may
// be filtered as `moves` allow; a filtered stretch may come back as the read
// it was), in a ZMW without adapters the HQ region is one read with the
// barcodes inside it (so a filtered stretch may come back with them), and an
// HQ-region input's HQ region is written whole. Compares stretches, not
// bases: the packets in read order against `input`.
std::optional<ClassFault> RegionClassMove(const std::vector<ClassSpan>& input,
                                          const std::vector<ResultPacket>& packets, const ClassMoves& moves);

// The same as a refusal of the ZMW: throws std::runtime_error naming the file
// of the record whose bases moved, and the hole.
void CheckRegionClassesKept(const std::vector<ClassSpan>& input, const std::vector<ResultPacket>& packets,
                            const ClassMoves& moves, const BAM::ZmwSourceFiles& files, int32_t holeNumber);

}  // namespace Zelvor::Primary::Postprimary
