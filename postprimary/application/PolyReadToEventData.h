#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bam/record/QualityValues.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "common/zelvor/primary/FileHeader.h"
#include "common/zelvor/primary/PacketFieldName.h"
#include "postprimary/bam/EventData.h"

namespace Zelvor::Primary::Postprimary {

// One column of 32-bit values per packet field, indexed by the field's value;
// a column is empty when its field is absent.
using PacketColumns = std::vector<std::vector<uint32_t>>;

// The columns that take a run's ip and pw values: IPD_LL and PW_LL for frame
// counts ("Frames"), IPD_V1 and PW_V1 for 8-bit CodecV1 codes, as the run's
// read groups declare them, so that the output holds what its header says.
// Unset where the read groups declare no encoding: then the level of each
// record decides, codes for base-level and frame counts for pulse-level data.
struct FrameColumns
{
    std::optional<PacketFieldName> ipd;
    std::optional<PacketFieldName> pulseWidth;
};

// The frame columns of a run, from the packet fields of its run header.
FrameColumns FrameColumnsOf(const FileHeader& header);

// The event data of one ZMW, read back from the per-base and per-pulse tags
// of its stitched record. A record with pulse calls (pc) gives pulse-level
// events, with its per-base values spread over the base pulses and every
// per-pulse field kept, with or without ip; any other record gives one event
// per base. ip and pw go to the columns `frames` names. Photon levels (pa,
// pm, ps, pi) keep the width they are stored in, 32-bit values included.
// Throws ZVExceptionEx<std::runtime_error> for pulse-level data without
// exclusion reasons (pe) and for a tag whose values do not cover the events
// ("Error reconstructing tob packets", with the ZMW and the field named in
// the inner text), and std::runtime_error for an ip or pw value too large
// for the CodecV1 code its column holds.
//
// Safe to call from several threads at once, each with its own record.
EventData PolyReadToEventData(const BAM::VirtualZmwBamRecord& record, unsigned long holeNumber,
                              const FrameColumns& frames = {});
// The same, filling the arrays of `storage` (their values are replaced,
// their capacity kept): a worker hands back the arrays of its previous ZMW.
EventData PolyReadToEventData(const BAM::VirtualZmwBamRecord& record, unsigned long holeNumber,
                              EventBuffers&& storage, const FrameColumns& frames = {});

// Append values to the column of one field: each as it is (numbers), as its
// character code (text) or as its FASTQ character (qualities). With `spread`
// and a filled IS_BASE column, values go to the base pulses in turn and every
// other pulse gets a filler (0, '-' or '!'); values beyond the last base
// pulse are dropped, and when they run out before it the column is left
// short, one entry per event covered.
template <typename T>
void AppendPacketFields(PacketColumns& columns, std::vector<T> values, PacketFieldName name, bool spread);
void AppendPacketFields(PacketColumns& columns, const std::string& values, PacketFieldName name, bool spread);
void AppendPacketFields(PacketColumns& columns, const BAM::QualityValues& values, PacketFieldName name,
                        bool spread);

}  // namespace Zelvor::Primary::Postprimary
