#include "postprimary/labelling/SubreadSplitter.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <htslib/sam.h>

#include "bam/record/LocalContextFlags.h"
#include "common/api/logging/ZVLogger.h"
#include "common/zelvor/primary/PacketFieldName.h"
#include "postprimary/labelling/SnrsNotAvailable.h"

namespace Zelvor::Primary::Postprimary {

namespace {

// More than the tags of any packet with every pulse and base feature: the
// fixed tags, the pulse calls and the features, then the labelling's.
constexpr size_t stagedTagsRoom = 32;

// What a caller gets for an interval that yields no record.
ResultPacket EmptyPacket()
{
    return ResultPacket{};
}

std::string RecordName(const std::string& movieName, uint32_t zmwNumber, uint64_t begin, uint64_t end)
{
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, "/%d/%llu_%llu", static_cast<int32_t>(zmwNumber),
                  static_cast<unsigned long long>(begin), static_cast<unsigned long long>(end));
    return movieName + numbers;
}

std::vector<float> SnrTag(const ProductivityInfo& info)
{
    if (info.snr) {
        const auto& snr = *info.snr;
        // Analog records run A, C, T, G; the tag runs A, C, G, T.
        return {snr.A, snr.C, snr.G, snr.T};
    }
    if (!info.isSequencing || info.productivity == ProductivityClass::P2) return {0.0f, 0.0f, 0.0f, 0.0f};
    throw SnrsNotAvailable{};
}

void MakeUnmappedRecord(ResultPacket& packet)
{
    BAM::BamRecordImpl& impl = packet.record.Impl();
    impl.Name(packet.name);
    impl.SetSequenceAndQualities(packet.bases.data(), packet.bases.size(), packet.qualities.c_str());
    impl.CigarData(std::string{});
    bam1_core_t& core = impl.RawRecord()->core;
    core.tid = -1;
    core.mtid = -1;
    core.mpos = -1;
    core.flag = BAM_FUNMAP;
}

void StagePulseCalls(ResultPacket& packet, const EventData& events, size_t eventBegin, size_t eventEnd)
{
    const std::vector<uint32_t>& readout = events.PacketData(PacketFieldName::READOUT);
    const std::vector<bool>& isBase = events.IsBase();
    const std::vector<InsertState>& states = events.InsertStates();
    std::string calls;
    std::vector<uint8_t> exclusions;
    calls.reserve(eventEnd - eventBegin);
    exclusions.reserve(eventEnd - eventBegin);
    for (size_t i = eventBegin; i < eventEnd; ++i) {
        char call = static_cast<char>(readout.at(i));
        // Pulses that are not bases show in lower case.
        if (!isBase.at(i) && call >= 'A' && call <= 'Z') call = static_cast<char>(call - 'A' + 'a');
        calls += call;
        exclusions.push_back(static_cast<uint8_t>(states.at(i)));
    }
    packet.tags["pc"] = std::move(calls);
    packet.tags["pe"] = std::move(exclusions);
}

}  // namespace

ResultPacket SubreadSplitter::PartialReadToResultPacket(const ProductivityInfo& info, const EventData& events,
                                                        uint64_t begin, uint64_t end, RegionLabelType type,
                                                        bool noBam, const std::string& movieName)
{
    if (begin == end && type != RegionLabelType::ADAPTER) return EmptyPacket();
    // Labels come from the input or from adapter calling; one that lies
    // outside the read must stop this ZMW, never read past its arrays.
    // Negative positions arrive here as huge values: print them signed.
    if (begin > events.NumBases() || end > events.NumBases()) {
        throw std::runtime_error("ZMW " + std::to_string(events.ZmwNumber()) + ": interval [" +
                                 std::to_string(static_cast<int64_t>(begin)) + ", " +
                                 std::to_string(static_cast<int64_t>(end)) + ") lies outside its read of " +
                                 std::to_string(events.NumBases()) + " bases");
    }
    if (begin > end) {
        ZV_LOG(ERROR) << "Problem 2 " << begin << "-" << end << " " << static_cast<char>(type);
        return EmptyPacket();
    }

    const std::vector<size_t>& leftmost = events.BaseToLeftmostPulseIndex();
    const size_t eventBegin = leftmost.at(begin);
    const size_t eventEnd = leftmost.at(end);

    ResultPacket packet;
    packet.zmwNumber = static_cast<int32_t>(events.ZmwNumber());
    packet.name = RecordName(movieName, events.ZmwNumber(), begin, end);
    packet.startIndex = static_cast<int32_t>(begin);
    const std::vector<uint8_t>& calls = events.BaseCalls();
    packet.bases.assign(calls.begin() + static_cast<std::ptrdiff_t>(begin),
                        calls.begin() + static_cast<std::ptrdiff_t>(end));
    packet.qualities = events.BaseQualityValues(eventBegin, eventEnd);
    packet.type = type;
    packet.length = packet.bases.size();
    if (noBam) return packet;

    // Room for every tag a packet stages, so that staging allocates once.
    packet.tags.reserve(stagedTagsRoom);
    packet.tags["zm"] = static_cast<int32_t>(events.ZmwNumber());
    packet.tags["qs"] = static_cast<int32_t>(begin);
    packet.tags["qe"] = static_cast<int32_t>(end);
    packet.tags["np"] = int32_t{1};
    MakeUnmappedRecord(packet);
    packet.tags["sn"] = SnrTag(info);
    packet.tags["rq"] = info.readAccuracy;
    // A subread of a ZMW without any read accuracy is kept out of the subreads.
    if (info.readAccuracy == 0.0f && type == RegionLabelType::INSERT) packet.type = RegionLabelType::FILTERED;
    if (events.Internal()) StagePulseCalls(packet, events, eventBegin, eventEnd);
    for (auto& [name, tag] : events.AvailableTagData(eventBegin, eventEnd)) packet.tags[name] = std::move(tag);
    return packet;
}

ResultPacket SubreadSplitter::PartialReadToResultPacket(const ProductivityInfo& info, const EventData& events,
                                                        const SubreadContext& context, bool noBam,
                                                        const std::string& movieName)
{
    // Widened with their sign: a negative bound stays out of range.
    ResultPacket packet = PartialReadToResultPacket(
        info, events, static_cast<uint64_t>(static_cast<int64_t>(context.begin)),
        static_cast<uint64_t>(static_cast<int64_t>(context.end)), context.type, noBam, movieName);
    packet.context = context;
    if (context.type != RegionLabelType::INSERT) return packet;

    uint8_t flags = BAM::NO_LOCAL_CONTEXT;
    if (context.hasAdapterBefore) flags |= BAM::ADAPTER_BEFORE;
    if (context.hasAdapterAfter) flags |= BAM::ADAPTER_AFTER;
    if (context.barcodeBefore != -1) flags |= BAM::BARCODE_BEFORE;
    if (context.barcodeAfter != -1) flags |= BAM::BARCODE_AFTER;
    // An adapter with neither accuracy nor flank score was placed, not found.
    if (context.hasAdapterBefore && context.accuracyBefore == 0.0f && context.flankScoreBefore == 0)
        flags |= BAM::ADAPTER_BEFORE_BAD;
    if (context.hasAdapterAfter && context.accuracyAfter == 0.0f && context.flankScoreAfter == 0)
        flags |= BAM::ADAPTER_AFTER_BAD;
    packet.tags["cx"] = flags;
    packet.localContext = flags;
    return packet;
}

}  // namespace Zelvor::Primary::Postprimary
