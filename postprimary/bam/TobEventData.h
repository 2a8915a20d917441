#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bam/record/Tag.h"
#include "common/zelvor/primary/PacketFieldName.h"
#include "postprimary/bam/Codec.h"
#include "postprimary/bam/EventBuffers.h"
#include "postprimary/bam/RawEventData.h"

namespace Zelvor::Primary::Postprimary {

// Raw event data with, per event, whether it is a base and its inter-pulse
// duration and pulse width in frames (from the frame-count arrays, else
// decoded from the CodecV1 code arrays); and the export of any range of
// events as the qualities and tags of an output record.
//
// Export ranges are in events (pulses for pulse-level data): a base range
// [b, e) covers the events [baseToLeftmostPulseIndex[b],
// baseToLeftmostPulseIndex[e]) of the event data.
class TobEventData : public RawEventData
{
public:
    TobEventData() = default;
    explicit TobEventData(RawEventData&& raw);
    // The same, with the per-event arrays built in the storage of `buffers`
    // (its base flags and durations, taken over).
    TobEventData(RawEventData&& raw, EventBuffers& buffers);

    const std::vector<bool>& IsBase() const { return isBase_; }
    const std::vector<uint32_t>& Ipds() const { return ipd_; }
    const std::vector<uint32_t>& PulseWidths() const { return pw_; }
    const Codec& FrameCodec() const { return codec_; }

    // The FASTQ-style quality characters of the bases among the events
    // [begin, end): the overall qualities, else the substitution qualities,
    // else empty.
    std::string BaseQualityValues(size_t begin, size_t end) const;
    // Every BAM tag the present packet fields give for the events [begin,
    // end): the pulse fields over every event (pulse-level data only), then
    // the base fields over the bases. Each array is written in the element
    // type the input stored it in (StoredAs), else in the tables' one.
    std::vector<std::pair<std::string, BAM::Tag>> AvailableTagData(size_t begin, size_t end) const;

protected:
    // The selection of the base events for an export: isBase_, or an empty
    // mask when every event is a base.
    const std::vector<bool>& BaseMask() const;

    std::vector<bool> isBase_;
    std::vector<uint32_t> ipd_;
    std::vector<uint32_t> pw_;
    Codec codec_;
};

// Packs data[i] for each event i in [begin, end) that the mask selects (every
// one when the mask is empty) into a tag of the field type, each value
// clamped to the largest the type holds. A range past the end of the data or
// of a non-empty mask is cut short there.
BAM::Tag convertData(const std::vector<uint32_t>& data, const std::vector<bool>& mask, const FieldType& type,
                     size_t begin, size_t end);

}  // namespace Zelvor::Primary::Postprimary
