#pragma once

#include <cstdint>
#include <vector>

#include "postprimary/bam/ZmwMetrics.h"
#include "postprimary/labelling/ResultPacket.h"

namespace Zelvor::Primary::Postprimary {

// One ZMW's finished output as the workers hand it to the result writer: its
// packets in the order they are written, and its metrics.
struct ComplexResult
{
    // Filtered and control packets lose their context and barcode tags here,
    // on the worker, so the writer thread only writes.
    ComplexResult(std::vector<ResultPacket>&& packets_, ZmwMetrics&& metrics_);
    ComplexResult(ComplexResult&&) = default;
    ComplexResult& operator=(ComplexResult&&) = default;
    ~ComplexResult() = default;

    // Removes "cx", "bc" and "bq" from the packet's record; absent tags are skipped.
    static void StripTags(ResultPacket* packet);

    // Declared first so that the metrics are destroyed first.
    std::vector<ResultPacket> packets;
    ZmwMetrics metrics;
};

// The bases the result writer writes of the result to its BAM files: those of
// every packet it routes to the main or (when it saves them) the scraps file;
// none of a ZMW it leaves out.
uint64_t BasesWritten(const ComplexResult& result, bool saveScraps);

}  // namespace Zelvor::Primary::Postprimary
