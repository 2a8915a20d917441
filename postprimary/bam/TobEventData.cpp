#include "postprimary/bam/TobEventData.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/zelvor/primary/PacketFieldMap.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// Each value capped at `largest` and stored in the narrower element. Eight
// at a time with nothing shared between them: the compiler makes vector
// instructions of such blocks even where it leaves plain loops alone.
template <typename Element>
void Narrow(const uint32_t* __restrict in, Element* __restrict out, const size_t count,
            const uint32_t largest)
{
    constexpr size_t block = 8;
    size_t i = 0;
    for (; i + block <= count; i += block)
        for (size_t lane = 0; lane < block; ++lane)
            out[i + lane] = static_cast<Element>(std::min(in[i + lane], largest));
    for (; i < count; ++i) out[i] = static_cast<Element>(std::min(in[i], largest));
}

template <typename Element, typename Output>
Output Pack(const std::vector<uint32_t>& data, const std::vector<bool>& mask, size_t begin, size_t end,
            uint32_t largest)
{
    Output packed;
    if (begin >= end) return packed;
    // Sized for every event, then cut to the selected ones: each value is
    // stored and the output advances only past selected ones, without a
    // branch or a capacity check per event.
    packed.resize(end - begin);
    auto* out = packed.data();
    const uint32_t* in = data.data();
    if (mask.empty()) {
        Narrow<Element>(in + begin, out, end - begin, largest);
        return packed;
    }
    size_t kept = 0;
    auto selected = mask.cbegin() + static_cast<std::ptrdiff_t>(begin);
    for (size_t i = begin; i < end; ++i, ++selected) {
        out[kept] = static_cast<Element>(std::min(in[i], largest));
        kept += *selected ? 1 : 0;
    }
    packed.resize(kept);
    return packed;
}

// The end of a range, cut short where the data or a non-empty mask end.
size_t RangeEnd(const std::vector<uint32_t>& data, const std::vector<bool>& mask, size_t end)
{
    end = std::min(end, data.size());
    return mask.empty() ? end : std::min(end, mask.size());
}

}  // namespace

BAM::Tag convertData(const std::vector<uint32_t>& data, const std::vector<bool>& mask, const FieldType& type,
                     size_t begin, size_t end)
{
    end = RangeEnd(data, mask, end);
    switch (type) {
        case FieldType::CHAR:
            return BAM::Tag{Pack<char, std::string>(data, mask, begin, end, 127)};
        case FieldType::UINT8:
            return BAM::Tag{Pack<uint8_t, std::vector<uint8_t>>(data, mask, begin, end, 255)};
        case FieldType::UINT16:
            return BAM::Tag{Pack<uint16_t, std::vector<uint16_t>>(data, mask, begin, end, 65535)};
        case FieldType::UINT32:
            return BAM::Tag{Pack<uint32_t, std::vector<uint32_t>>(data, mask, begin, end,
                                                                  std::numeric_limits<uint32_t>::max())};
    }
    throw ZVExceptionEx<std::runtime_error>("Not aware of that FileType!", "postprimary/bam/TobEventData",
                                            __LINE__, "convertData", GetBackTrace(5));
}

TobEventData::TobEventData(RawEventData&& raw) : TobEventData{std::move(raw), NoStorage(EventBuffers{})} {}

TobEventData::TobEventData(RawEventData&& raw, EventBuffers& buffers)
    : RawEventData{std::move(raw)},
      isBase_{std::move(buffers.isBase)},
      ipd_{std::move(buffers.ipd)},
      pw_{std::move(buffers.pulseWidth)}
{
    const auto& isBase = packetData_[PacketFieldName::IS_BASE];
    if (isBase.empty()) {
        isBase_.assign(numEvents_, true);
    } else {
        isBase_.assign(isBase.size(), false);
        for (size_t i = 0; i < isBase.size(); ++i) {
            if (isBase[i] != 0) isBase_[i] = true;
        }
    }

    // Frame counts are taken as they are; CodecV1 codes, kept as the input
    // stored them, are decoded for the durations. Either may come with
    // either level of data.
    const auto durations = [this](const PacketFieldName frames, const PacketFieldName codes,
                                  std::vector<uint32_t>& out) {
        const auto& counts = packetData_[frames];
        if (!counts.empty() || packetData_[codes].empty()) {
            out.assign(counts.begin(), counts.end());
            return;
        }
        // The codec's answer for each of the 256 codes, looked up once: a ZMW
        // holds tens of thousands of codes.
        std::array<uint32_t, 256> frameOf{};
        for (size_t code = 0; code < frameOf.size(); ++code)
            frameOf[code] = codec_.CodeToFrame(static_cast<uint8_t>(code));
        const auto& stored = packetData_[codes];
        uint32_t* decoded = SizedForOverwrite(out, stored.size());
        for (size_t i = 0; i < stored.size(); ++i) decoded[i] = frameOf[static_cast<uint8_t>(stored[i])];
    };
    durations(PacketFieldName::IPD_LL, PacketFieldName::IPD_V1, ipd_);
    durations(PacketFieldName::PW_LL, PacketFieldName::PW_V1, pw_);
}

const std::vector<bool>& TobEventData::BaseMask() const
{
    // Without base flags every event is a base (the constructor's rule, and
    // UpdateIPDs writes the flags whenever it changes one): selecting through
    // a mask of ones only costs a bit test per value.
    static const std::vector<bool> everyEvent;
    return packetData_[PacketFieldName::IS_BASE].empty() ? everyEvent : isBase_;
}

std::string TobEventData::BaseQualityValues(size_t begin, size_t end) const
{
    const std::vector<bool>& mask = BaseMask();
    for (const auto field : {PacketFieldName::OVERALL_QV, PacketFieldName::SUB_QV}) {
        const auto& qualities = packetData_[field];
        if (!qualities.empty())
            return Pack<char, std::string>(qualities, mask, begin, RangeEnd(qualities, mask, end), 127);
    }
    return {};
}

std::vector<std::pair<std::string, BAM::Tag>> TobEventData::AvailableTagData(size_t begin, size_t end) const
{
    std::vector<std::pair<std::string, BAM::Tag>> tags;
    tags.reserve(PacketFieldMap::packetPulseFieldToBamID.size() +
                 PacketFieldMap::packetBaseFieldToBamID.size());
    static const std::vector<bool> everyEvent;
    // Written in the width the input stored them in, where it is known.
    const auto typeOf = [this](const PacketFieldName field, const FieldType tableType) {
        return storedAs_[static_cast<size_t>(field)].value_or(tableType);
    };
    if (internal_) {
        for (const auto& [field, tag] : PacketFieldMap::packetPulseFieldToBamID) {
            const auto& values = packetData_[field];
            if (!values.empty())
                tags.emplace_back(tag.first,
                                  convertData(values, everyEvent, typeOf(field, tag.second), begin, end));
        }
    }
    const std::vector<bool>& baseMask = BaseMask();
    for (const auto& [field, tag] : PacketFieldMap::packetBaseFieldToBamID) {
        const auto& values = packetData_[field];
        if (!values.empty())
            tags.emplace_back(tag.first,
                              convertData(values, baseMask, typeOf(field, tag.second), begin, end));
    }
    return tags;
}

}  // namespace Zelvor::Primary::Postprimary
