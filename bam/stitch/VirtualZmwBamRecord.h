#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"
#include "bam/record/Frames.h"
#include "bam/record/Orientation.h"
#include "bam/record/VirtualRegionType.h"
#include "bam/stitch/VirtualRegion.h"

namespace Zelvor::BAM {

using VirtualRegionMap = std::map<VirtualRegionType, std::vector<VirtualRegion>>;

// The whole polymerase read of one ZMW, rebuilt from its pieces: the subreads
// or HQ region of the primary file and the adapters, barcodes, filtered and
// low-quality stretches of the scraps file. Bases, qualities and per-base and
// per-pulse tags are the sources' values joined in query order and are read
// through the ordinary record accessors; where each kind of stretch lies is
// kept in the region map.
class VirtualZmwBamRecord : public BamRecord
{
public:
    // Sorts the records by query start, then query end, and stitches them.
    // Throws std::runtime_error for an empty list, a header without read
    // groups, and RecordRefused for "ScrapZmwTypes do not match" and
    // "Unknown HQREGION".
    VirtualZmwBamRecord(std::vector<BamRecord> unorderedSources, const BamHeader& header);

    VirtualZmwBamRecord(const VirtualZmwBamRecord&) = default;
    VirtualZmwBamRecord(VirtualZmwBamRecord&&) noexcept = default;
    VirtualZmwBamRecord& operator=(const VirtualZmwBamRecord&) = default;
    VirtualZmwBamRecord& operator=(VirtualZmwBamRecord&&) noexcept = default;
    ~VirtualZmwBamRecord() override = default;

    bool HasVirtualRegionType(VirtualRegionType regionType) const;
    // The regions of one kind in the order they were found; empty when absent.
    std::vector<VirtualRegion> VirtualRegionsTable(VirtualRegionType regionType) const;
    VirtualRegionMap VirtualRegionsMap() const { return virtualRegionsMap_; }

    // The stitched ip values read as 8-bit CodecV1 codes and decoded. Throws
    // std::runtime_error for a value above 255: such data were stored as frame
    // counts, and cutting them to a code would invent IPDs.
    Frames IPDV1Frames(Orientation orientation) const;

    // The records this one was stitched from, in query order.
    const std::vector<BamRecord>& Sources() const { return sources_; }
    // The records this one was stitched from, in query order, for a reader
    // to read into again. The stitched record keeps everything it holds.
    std::vector<BamRecord> ReleaseSources() { return std::move(sources_); }

private:
    struct QueryRange
    {
        int32_t start;
        int32_t end;
    };

    // Puts the sources in query order; returns their ranges in that order.
    std::vector<QueryRange> SortSources();
    void StitchSources(const std::vector<QueryRange>& ranges);
    void StitchRegionsAndZmwTags(const std::vector<QueryRange>& ranges);
    void StitchIdentity(const std::vector<QueryRange>& ranges);
    void StitchBasesAndQualities();
    void StitchPerBaseAndPerPulseTags();
    void DeriveHqRegions();
    void AddRegion(const VirtualRegion& region);

    std::vector<BamRecord> sources_;
    VirtualRegionMap virtualRegionsMap_;
};

}  // namespace Zelvor::BAM
