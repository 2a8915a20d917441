#include "postprimary/application/PolyReadToEventData.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <stdexcept>

#include "bam/record/Orientation.h"
#include "bam/record/PulseBehavior.h"
#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "postprimary/bam/EventDataParent.h"
#include "postprimary/bam/TobEventData.h"

namespace Zelvor::Primary::Postprimary {

namespace {

constexpr auto NATIVE = BAM::Orientation::NATIVE;
constexpr auto ALL_PULSES = BAM::PulseBehavior::ALL;

// Where these failures are reported from: the run driver's conversion of a
// stitched record.
const char* const sourceFile = "postprimary/application/ConvertTrellan";
const char* const function = "PolyReadToEventData";

// One column per named field, counted once per process from the field names.
size_t NumColumns()
{
    static const size_t count = [] {
        size_t fields = 0;
        for (const auto& entry : PacketFieldName::nameMap())
            if (entry.first >= 0) ++fields;
        return fields;
    }();
    return count;
}

template <typename Values, typename Convert>
void Append(PacketColumns& columns, const Values& values, const PacketFieldName name, const bool spread,
            const uint32_t filler, Convert convert)
{
    auto& column = columns.at(static_cast<size_t>(static_cast<int32_t>(name)));
    const auto& isBase = columns.at(PacketFieldName::IS_BASE);
    if (!spread || isBase.empty()) {
        // Sized first so that the conversion runs as one plain loop.
        const size_t before = column.size();
        column.resize(before + values.size());
        std::transform(values.begin(), values.end(), column.begin() + static_cast<std::ptrdiff_t>(before), convert);
        return;
    }
    auto next = values.begin();
    for (const uint32_t base : isBase) {
        if (base == 0) {
            column.push_back(filler);
            continue;
        }
        // Too few values for the base pulses: the column stays short, and the
        // length check of the caller names the record.
        if (next == values.end()) return;
        column.push_back(convert(*next++));
    }
}

std::string FieldName(const size_t field)
{
    const auto& names = PacketFieldName::nameMap();
    const auto name = names.find(static_cast<int>(field));
    return name == names.end() ? std::to_string(field) : name->second;
}

[[noreturn]] void ThrowReconstructionError(const unsigned long holeNumber, const size_t field, const size_t size,
                                           const size_t numEvents, const int line)
{
    const std::runtime_error detail("ZMW " + std::to_string(holeNumber) + ": packet field " + FieldName(field) +
                                    " holds " + std::to_string(size) + " values for " +
                                    std::to_string(numEvents) + " events");
    throw ZVExceptionEx<std::runtime_error>("Error reconstructing tob packets", detail, sourceFile, line, function,
                                            GetBackTrace(5));
}

void ReadBaseMode(const BAM::VirtualZmwBamRecord& record, PacketColumns& columns)
{
    AppendPacketFields(columns, record.Sequence(NATIVE, false, false), PacketFieldName::READOUT, false);
    const auto qualities = record.Qualities(NATIVE, false, false);
    if (!qualities.empty()) AppendPacketFields(columns, qualities, PacketFieldName::OVERALL_QV, false);
    if (record.HasDeletionQV())
        AppendPacketFields(columns, record.DeletionQV(NATIVE, false, false), PacketFieldName::DEL_QV, false);
    if (record.HasInsertionQV())
        AppendPacketFields(columns, record.InsertionQV(NATIVE, false, false), PacketFieldName::INS_QV, false);
    if (record.HasMergeQV())
        AppendPacketFields(columns, record.MergeQV(NATIVE, false, false), PacketFieldName::MRG_QV, false);
    if (record.HasSubstitutionQV())
        AppendPacketFields(columns, record.SubstitutionQV(NATIVE, false, false), PacketFieldName::SUB_QV, false);
    if (record.HasDeletionTag())
        AppendPacketFields(columns, record.DeletionTag(NATIVE, false, false), PacketFieldName::DEL_TAG, false);
    if (record.HasSubstitutionTag())
        AppendPacketFields(columns, record.SubstitutionTag(NATIVE, false, false), PacketFieldName::SUB_TAG,
                           false);
    if (record.HasIPD()) AppendPacketFields(columns, record.IPDRaw(NATIVE).Data(), PacketFieldName::IPD_V1, false);
    if (record.HasPulseWidth())
        AppendPacketFields(columns, record.PulseWidthRaw(NATIVE, false, false).Data(), PacketFieldName::PW_V1,
                           false);
}

void ReadPulseMode(const BAM::VirtualZmwBamRecord& record, const std::string& pulseCalls, PacketColumns& columns,
                   std::vector<InsertState>& states)
{
    auto& isBase = columns[PacketFieldName::IS_BASE];
    std::string calls = pulseCalls;
    for (char& call : calls) {
        const auto letter = static_cast<unsigned char>(call);
        isBase.push_back(std::isupper(letter) ? 1 : 0);
        call = static_cast<char>(std::toupper(letter));
    }
    AppendPacketFields(columns, calls, PacketFieldName::READOUT, false);

    // Per-base values, spread over the base pulses.
    const auto qualities = record.Qualities(NATIVE, false, false);
    if (!qualities.empty()) AppendPacketFields(columns, qualities, PacketFieldName::OVERALL_QV, true);
    if (record.HasDeletionQV())
        AppendPacketFields(columns, record.DeletionQV(NATIVE, false, false), PacketFieldName::DEL_QV, true);
    if (record.HasInsertionQV())
        AppendPacketFields(columns, record.InsertionQV(NATIVE, false, false), PacketFieldName::INS_QV, true);
    if (record.HasMergeQV())
        AppendPacketFields(columns, record.MergeQV(NATIVE, false, false), PacketFieldName::MRG_QV, true);
    if (record.HasSubstitutionQV())
        AppendPacketFields(columns, record.SubstitutionQV(NATIVE, false, false), PacketFieldName::SUB_QV, true);
    if (record.HasDeletionTag())
        AppendPacketFields(columns, record.DeletionTag(NATIVE, false, false), PacketFieldName::DEL_TAG, true);
    if (record.HasSubstitutionTag())
        AppendPacketFields(columns, record.SubstitutionTag(NATIVE, false, false), PacketFieldName::SUB_TAG, true);
    if (record.HasIPD()) AppendPacketFields(columns, record.IPDRaw(NATIVE).Data(), PacketFieldName::IPD_LL, true);
    if (record.HasPulseWidth())
        AppendPacketFields(columns, record.PulseWidthRaw(NATIVE, false, false).Data(), PacketFieldName::PW_LL,
                           true);

    // Per-pulse values, one per pulse already.
    if (record.HasPulseCallWidth())
        AppendPacketFields(columns, record.PulseCallWidth(NATIVE, false, false, ALL_PULSES).Data(),
                           PacketFieldName::PX_LL, false);
    if (record.HasPrePulseFrames())
        AppendPacketFields(columns, record.PrePulseFrames(NATIVE, false, false, ALL_PULSES).Data(),
                           PacketFieldName::PD_LL, false);
    if (record.HasStartFrame()) {
        const auto startFrames = record.StartFrame(NATIVE, false, false, ALL_PULSES);
        auto& column = columns[PacketFieldName::START_FRAME];
        column.insert(column.end(), startFrames.begin(), startFrames.end());
    }
    if (record.HasPkmean())
        AppendPacketFields(columns, BAM::BamRecord::EncodePhotons(record.Pkmean(NATIVE, false, false, ALL_PULSES)),
                           PacketFieldName::PKMEAN_LL, false);
    if (record.HasPkmid())
        AppendPacketFields(columns, BAM::BamRecord::EncodePhotons(record.Pkmid(NATIVE, false, false, ALL_PULSES)),
                           PacketFieldName::PKMID_LL, false);
    if (record.HasPkmean2())
        AppendPacketFields(columns,
                           BAM::BamRecord::EncodePhotons(record.Pkmean2(NATIVE, false, false, ALL_PULSES)),
                           PacketFieldName::PKMEAN2_LL, false);
    if (record.HasPkmid2())
        AppendPacketFields(columns, BAM::BamRecord::EncodePhotons(record.Pkmid2(NATIVE, false, false, ALL_PULSES)),
                           PacketFieldName::PKMID2_LL, false);
    if (record.HasAltLabelQV())
        AppendPacketFields(columns, record.AltLabelQV(NATIVE, false, false, ALL_PULSES), PacketFieldName::ALT_QV,
                           false);
    if (record.HasLabelQV())
        AppendPacketFields(columns, record.LabelQV(NATIVE, false, false, ALL_PULSES), PacketFieldName::LAB_QV,
                           false);
    if (record.HasAltLabelTag())
        AppendPacketFields(columns, record.AltLabelTag(NATIVE, false, false, ALL_PULSES),
                           PacketFieldName::ALT_LABEL, false);
    if (record.HasPulseMergeQV())
        AppendPacketFields(columns, record.PulseMergeQV(NATIVE, false, false, ALL_PULSES),
                           PacketFieldName::PULSE_MRG_QV, false);

    if (!record.HasPulseExclusion()) {
        throw ZVExceptionEx<std::runtime_error>(
            "Pulse exclusion tag required for processing internal mode bam file is missing.  This bam file is "
            "either too old to be supported by this version of trellan, or otherwise nonconforming",
            sourceFile, __LINE__, function, GetBackTrace(5));
    }
    for (const auto reason : record.PulseExclusionReason(NATIVE, false, false, ALL_PULSES))
        states.push_back(static_cast<InsertState>(reason));
}

}  // namespace

template <typename T>
void AppendPacketFields(PacketColumns& columns, std::vector<T> values, const PacketFieldName name,
                        const bool spread)
{
    Append(columns, values, name, spread, 0, [](const T value) { return static_cast<uint32_t>(value); });
}

template void AppendPacketFields<uint16_t>(PacketColumns&, std::vector<uint16_t>, PacketFieldName, bool);

void AppendPacketFields(PacketColumns& columns, const std::string& values, const PacketFieldName name,
                        const bool spread)
{
    Append(columns, values, name, spread, static_cast<uint32_t>('-'),
           [](const char value) { return static_cast<uint32_t>(static_cast<unsigned char>(value)); });
}

void AppendPacketFields(PacketColumns& columns, const BAM::QualityValues& values, const PacketFieldName name,
                        const bool spread)
{
    Append(columns, values, name, spread, static_cast<uint32_t>('!'),
           [](const BAM::QualityValue value) { return static_cast<uint32_t>(static_cast<uint8_t>(value)) + 33; });
}

EventData PolyReadToEventData(const BAM::VirtualZmwBamRecord& record, const unsigned long holeNumber)
{
    const bool pulseMode = record.HasPulseCall();
    std::string pulseCalls;
    size_t numEvents = 0;
    if (pulseMode) {
        pulseCalls = record.PulseCall(NATIVE, false, false, ALL_PULSES);
        numEvents = pulseCalls.size();
    } else {
        numEvents = static_cast<size_t>(std::max(record.QueryEnd(), 0));
    }

    // Room for the values the record holds, not for the events its query end
    // claims: a forged query end must reach the length check below, not fail
    // to allocate its own size first.
    const size_t capacity =
        pulseMode ? numEvents : std::min(numEvents, static_cast<size_t>(record.Impl().SequenceLength()));
    PacketColumns columns(NumColumns());
    for (auto& column : columns) column.reserve(capacity);
    std::vector<InsertState> states;
    states.reserve(capacity);

    if (pulseMode) {
        ReadPulseMode(record, pulseCalls, columns, states);
    } else {
        ReadBaseMode(record, columns);
    }

    for (size_t field = 0; field < columns.size(); ++field) {
        const size_t size = columns[field].size();
        if (size != 0 && size != numEvents) ThrowReconstructionError(holeNumber, field, size, numEvents, __LINE__);
    }

    TobEventData tob{RawEventData{std::move(columns)}};
    if (states.empty()) states.assign(tob.NumEvents(), InsertState::BASE);
    return EventData{0, holeNumber, false, EventDataParent{std::move(tob)}, std::move(states)};
}

}  // namespace Zelvor::Primary::Postprimary
