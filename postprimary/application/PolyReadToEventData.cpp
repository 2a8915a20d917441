#include "postprimary/application/PolyReadToEventData.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <htslib/sam.h>

#include "bam/record/BamRecordTags.h"
#include "bam/record/Orientation.h"
#include "bam/record/PulseBehavior.h"
#include "bam/record/RecordFault.h"
#include "bam/record/RecordRefused.h"
#include "bam/record/StoredField.h"
#include "common/api/BackTrace.h"
#include "common/api/IndexedValue.h"
#include "common/api/ZVExceptionEx.h"
#include "postprimary/bam/EventBuffers.h"
#include "postprimary/bam/EventDataParent.h"
#include "postprimary/bam/TobEventData.h"

namespace Zelvor::Primary::Postprimary {

namespace {

constexpr auto NATIVE = BAM::Orientation::NATIVE;
constexpr auto ALL_PULSES = BAM::PulseBehavior::ALL;

// The fields whose tags go out in the width the record stores them in.
using StoredWidths = std::vector<std::pair<PacketFieldName, FieldType>>;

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

// Appends count values, value(i) each, to the column of one field, spread
// over the base pulses when asked (see AppendPacketFields).
template <typename Value>
void AppendIndexed(PacketColumns& columns, const size_t count, const PacketFieldName name, const bool spread,
                   const uint32_t filler, Value value)
{
    auto& column = columns.at(static_cast<size_t>(static_cast<int32_t>(name)));
    const auto& isBase = columns.at(PacketFieldName::IS_BASE);
    const size_t before = column.size();
    if (!spread || isBase.empty()) {
        AppendByIndex(column, count, value);
        return;
    }
    column.resize(before + isBase.size());
    uint32_t* out = column.data() + before;
    size_t next = 0;
    for (size_t event = 0; event < isBase.size(); ++event) {
        if (isBase[event] == 0) {
            out[event] = filler;
            continue;
        }
        // Too few values for the base pulses: the column stays short, and the
        // length check of the caller names the record.
        if (next == count) {
            column.resize(before + event);
            return;
        }
        out[event] = value(next++);
    }
}

template <typename Values, typename Convert>
void Append(PacketColumns& columns, const Values& values, const PacketFieldName name, const bool spread,
            const uint32_t filler, Convert convert)
{
    AppendIndexed(columns, values.size(), name, spread, filler,
                  [&values, &convert](const size_t i) { return convert(values[i]); });
}

// The stitched record's fields are read in place where they are stored in the
// form the stitcher writes them; the values are the ones the record's
// getters give for that form. Any other form is read through the getters.
enum class Stored
{
    ABSENT,
    READ,
    OTHER_FORM
};

enum class Form
{
    // Text as it is.
    TEXT,
    // FASTQ text: trimmed of surrounding white space, each value capped at
    // the largest quality value.
    QUALITY_TEXT,
    // 16-bit values as they are: stored codes or frame counts.
    UINT16S,
    UINT32S,
    // 10 x photon level in 16 bits, read back as the photon getters and
    // EncodePhotons round it.
    PHOTONS
};

bool IsSpace(const char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A quality value capped as QualityValue caps it, as its text character. The
// cap as a value: through std::min's reference to it a loop over the values
// kept a branch per value and was not vectorised.
uint32_t CappedQualityCharacter(const uint8_t value)
{
    constexpr uint32_t largest = BAM::QualityValue::MAX;
    const uint32_t quality = value;
    return (quality < largest ? quality : largest) + 33;
}

uint32_t QualityCharacter(const uint8_t c)
{
    // As QualityValues::FromFastq and QualityValue read it, then written back.
    return CappedQualityCharacter(static_cast<uint8_t>(c - 33));
}

const std::array<uint16_t, 65536>& PhotonCodes()
{
    static const std::array<uint16_t, 65536> table = [] {
        std::vector<float> photons(65536);
        for (size_t v = 0; v < photons.size(); ++v)
            photons[v] = static_cast<float>(v) / BAM::BamRecord::photonFactor;
        const std::vector<uint16_t> codes = BAM::BamRecord::EncodePhotons(photons);
        std::array<uint16_t, 65536> result{};
        std::copy(codes.begin(), codes.end(), result.begin());
        return result;
    }();
    return table;
}

uint16_t LoadUInt16(const uint8_t* values, const size_t i)
{
    uint16_t value = 0;
    std::memcpy(&value, values + i * sizeof value, sizeof value);
    return value;
}

uint32_t LoadUInt32(const uint8_t* values, const size_t i)
{
    uint32_t value = 0;
    std::memcpy(&value, values + i * sizeof value, sizeof value);
    return value;
}

Stored ReadStored(const BAM::VirtualZmwBamRecord& record, const BAM::BamRecordTag tag, const Form form,
                  const PacketFieldName name, const bool spread, PacketColumns& columns)
{
    const auto field = BAM::FindStoredField(record.Impl(), BAM::BamRecordTags::LabelFor(tag));
    if (!field) return Stored::ABSENT;
    const uint8_t* values = field->values;
    switch (form) {
        case Form::TEXT:
            if (field->type != 'Z') return Stored::OTHER_FORM;
            AppendIndexed(columns, field->count, name, spread, static_cast<uint32_t>('-'),
                          [values](const size_t i) { return uint32_t{values[i]}; });
            return Stored::READ;
        case Form::QUALITY_TEXT: {
            if (field->type != 'Z') return Stored::OTHER_FORM;
            size_t first = 0;
            size_t last = field->count;
            const auto* text = reinterpret_cast<const char*>(values);
            while (first < last && IsSpace(text[first])) ++first;
            while (last > first && IsSpace(text[last - 1])) --last;
            const uint8_t* kept = values + first;
            AppendIndexed(columns, last - first, name, spread, static_cast<uint32_t>('!'),
                          [kept](const size_t i) { return QualityCharacter(kept[i]); });
            return Stored::READ;
        }
        case Form::UINT16S:
            if (field->type != 'B' || field->elementType != 'S') return Stored::OTHER_FORM;
            AppendIndexed(columns, field->count, name, spread, 0,
                          [values](const size_t i) { return uint32_t{LoadUInt16(values, i)}; });
            return Stored::READ;
        case Form::UINT32S:
            if (field->type != 'B' || field->elementType != 'I') return Stored::OTHER_FORM;
            AppendIndexed(columns, field->count, name, spread, 0,
                          [values](const size_t i) { return LoadUInt32(values, i); });
            return Stored::READ;
        case Form::PHOTONS: {
            if (field->type != 'B' || field->elementType != 'S') return Stored::OTHER_FORM;
            const auto& codes = PhotonCodes();
            AppendIndexed(columns, field->count, name, spread, 0, [values, &codes](const size_t i) {
                return uint32_t{codes[LoadUInt16(values, i)]};
            });
            return Stored::READ;
        }
    }
    return Stored::OTHER_FORM;
}

// Photon levels in the width they are stored in: 16-bit ones as the photon
// getters give them, 32-bit ones as they are, since their way through floats
// would round them and EncodePhotons cap them at 16 bits. Notes the width
// for the output.
Stored ReadPhotons(const BAM::VirtualZmwBamRecord& record, const BAM::BamRecordTag tag,
                   const PacketFieldName name, PacketColumns& columns, StoredWidths& widths)
{
    const auto field = BAM::FindStoredField(record.Impl(), BAM::BamRecordTags::LabelFor(tag));
    if (field && field->type == 'B' && field->elementType == 'I') {
        const uint8_t* values = field->values;
        AppendIndexed(columns, field->count, name, false, 0,
                      [values](const size_t i) { return LoadUInt32(values, i); });
        widths.emplace_back(name, FieldType::UINT32);
        return Stored::READ;
    }
    const Stored stored = ReadStored(record, tag, Form::PHOTONS, name, false, columns);
    if (stored == Stored::READ) widths.emplace_back(name, FieldType::UINT16);
    return stored;
}

// The letters of both bases of each packed byte, high half first, as the two
// column values they become.
const std::array<std::array<uint32_t, 2>, 256>& BaseLetterPairs()
{
    static const std::array<std::array<uint32_t, 2>, 256> table = [] {
        std::array<std::array<uint32_t, 2>, 256> pairs{};
        for (size_t byte = 0; byte < pairs.size(); ++byte) {
            pairs[byte][0] = static_cast<unsigned char>(seq_nt16_str[byte >> 4]);
            pairs[byte][1] = static_cast<unsigned char>(seq_nt16_str[byte & 0x0F]);
        }
        return pairs;
    }();
    return table;
}

// Room for `count` more values at the end of `column`, for a caller that
// writes every one of them next.
uint32_t* Appended(std::vector<uint32_t>& column, const size_t count)
{
    const size_t before = column.size();
    return SizedForOverwrite(column, before + count) + before;
}

// The bases and base qualities, read from the packed SEQ and QUAL of a record
// stored in native order. Plain loops over the arrays: each packed byte is
// one lookup of both its letters, and the qualities are widened many at a
// time, where a value computed per base through an iterator cost about ten
// instructions a base.
bool ReadBasesStored(const BAM::VirtualZmwBamRecord& record, PacketColumns& columns)
{
    const bam1_t* raw = record.Impl().RawRecord().get();
    if ((raw->core.flag & BAM_FREVERSE) != 0) return false;
    const auto length = static_cast<size_t>(std::max(raw->core.l_qseq, 0));
    const uint8_t* packed = bam_get_seq(raw);
    const auto& letters = BaseLetterPairs();
    uint32_t* bases = Appended(columns.at(PacketFieldName::READOUT), length);
    const size_t pairs = length / 2;
    for (size_t j = 0; j < pairs; ++j)
        std::memcpy(bases + 2 * j, letters[packed[j]].data(), 2 * sizeof(uint32_t));
    if (length % 2 != 0) bases[length - 1] = letters[packed[pairs]][0];

    const uint8_t* qual = bam_get_qual(raw);
    if (length > 0 && qual[0] != 0xFF) {
        uint32_t* qualities = Appended(columns.at(PacketFieldName::OVERALL_QV), length);
        for (size_t i = 0; i < length; ++i) qualities[i] = CappedQualityCharacter(qual[i]);
    }
    return true;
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

// The per-base fields shared by both modes, in column order; `spread` puts
// them on the base pulses of pulse-level data.
void ReadPerBaseFields(const BAM::VirtualZmwBamRecord& record, PacketColumns& columns, const bool spread,
                       const PacketFieldName ipd, const PacketFieldName pulseWidth)
{
    using Tag = BAM::BamRecordTag;
    const auto read = [&](const Tag tag, const Form form, const PacketFieldName name, auto getter) {
        if (ReadStored(record, tag, form, name, spread, columns) == Stored::OTHER_FORM)
            AppendPacketFields(columns, getter(), name, spread);
    };
    read(Tag::DELETION_QV, Form::QUALITY_TEXT, PacketFieldName::DEL_QV,
         [&] { return record.DeletionQV(NATIVE, false, false); });
    read(Tag::INSERTION_QV, Form::QUALITY_TEXT, PacketFieldName::INS_QV,
         [&] { return record.InsertionQV(NATIVE, false, false); });
    read(Tag::MERGE_QV, Form::QUALITY_TEXT, PacketFieldName::MRG_QV,
         [&] { return record.MergeQV(NATIVE, false, false); });
    read(Tag::SUBSTITUTION_QV, Form::QUALITY_TEXT, PacketFieldName::SUB_QV,
         [&] { return record.SubstitutionQV(NATIVE, false, false); });
    read(Tag::DELETION_TAG, Form::TEXT, PacketFieldName::DEL_TAG,
         [&] { return record.DeletionTag(NATIVE, false, false); });
    read(Tag::SUBSTITUTION_TAG, Form::TEXT, PacketFieldName::SUB_TAG,
         [&] { return record.SubstitutionTag(NATIVE, false, false); });
    read(Tag::IPD, Form::UINT16S, ipd, [&] { return record.IPDRaw(NATIVE).Data(); });
    read(Tag::PULSE_WIDTH, Form::UINT16S, pulseWidth,
         [&] { return record.PulseWidthRaw(NATIVE, false, false).Data(); });
}

void ReadBaseQualities(const BAM::VirtualZmwBamRecord& record, PacketColumns& columns, const bool spread)
{
    const auto qualities = record.Qualities(NATIVE, false, false);
    if (!qualities.empty()) AppendPacketFields(columns, qualities, PacketFieldName::OVERALL_QV, spread);
}

void ReadBaseMode(const BAM::VirtualZmwBamRecord& record, const PacketFieldName ipd,
                  const PacketFieldName pulseWidth, PacketColumns& columns)
{
    if (!ReadBasesStored(record, columns)) {
        AppendPacketFields(columns, record.Sequence(NATIVE, false, false), PacketFieldName::READOUT, false);
        ReadBaseQualities(record, columns, false);
    }
    ReadPerBaseFields(record, columns, false, ipd, pulseWidth);
}

// The first of the records a ZMW was stitched from whose tag holds a value
// above 8 bits, and the largest value it holds.
std::optional<std::pair<const BAM::BamRecord*, uint32_t>> WideValue(const BAM::VirtualZmwBamRecord& record,
                                                                    const char* tag)
{
    for (const auto& source : record.Sources()) {
        if (!source.Impl().HasTag(tag)) continue;
        const BAM::Tag value = source.Impl().TagValue(tag);
        std::vector<uint32_t> values;
        if (value.Kind() == BAM::TagKind::UINT16_ARRAY) {
            for (const uint16_t v : value.ToUInt16Array()) values.push_back(v);
        } else if (value.Kind() == BAM::TagKind::UINT32_ARRAY) {
            values = value.ToUInt32Array();
        }
        const auto largest = std::max_element(values.begin(), values.end());
        if (largest != values.end() && *largest > UINT8_MAX) return std::make_pair(&source, *largest);
    }
    return std::nullopt;
}

// A column of CodecV1 codes goes out as 8-bit codes: a larger value is a
// frame count, which would come out capped and read as another count.
void CheckCodes(const BAM::VirtualZmwBamRecord& record, const PacketColumns& columns,
                const PacketFieldName column, const bool declared, const char* tag,
                const unsigned long holeNumber)
{
    // A value above 8 bits sets a bit above them in the OR of all values,
    // which takes a few instructions per eight values; only a failure needs
    // the largest value itself.
    const std::vector<uint32_t>& values = columns[column];
    std::array<uint32_t, 8> lanes{};
    size_t i = 0;
    for (; i + lanes.size() <= values.size(); i += lanes.size())
        for (size_t lane = 0; lane < lanes.size(); ++lane) lanes[lane] |= values[i + lane];
    uint32_t bits = 0;
    for (const uint32_t lane : lanes) bits |= lane;
    for (; i < values.size(); ++i) bits |= values[i];
    if (bits <= UINT8_MAX) return;
    const std::string expected =
        "8-bit CodecV1 codes (0 to 255), " +
        (declared ? std::string{"which the input's read groups declare for "} + tag
                  : std::string{"which base-level "} + tag +
                        " is taken for when the input's read groups declare no encoding of it");
    // Named by the record that holds it, which the reader of the ZMW puts
    // in its file.
    if (const auto wide = WideValue(record, tag)) {
        const auto& [source, value] = *wide;
        throw BAM::RecordRefused{
            std::string{tag} + " value " + std::to_string(value) + " is not an 8-bit CodecV1 code",
            source->FullName(),
            source->HasScrapRegionType(),
            BAM::TagField(tag),
            expected,
            std::to_string(value)};
    }
    const uint32_t largest = *std::max_element(values.begin(), values.end());
    throw std::runtime_error("ZMW " + std::to_string(holeNumber) + ": " + tag + " value " +
                             std::to_string(largest) + " is not an 8-bit CodecV1 code: expected " + expected +
                             ", found " + std::to_string(largest));
}

void ReadPulseMode(const BAM::VirtualZmwBamRecord& record, const std::string& pulseCalls,
                   const PacketFieldName ipd, const PacketFieldName pulseWidth, PacketColumns& columns,
                   std::vector<InsertState>& states, StoredWidths& widths)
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
    ReadBaseQualities(record, columns, true);
    ReadPerBaseFields(record, columns, true, ipd, pulseWidth);

    // Per-pulse values, one per pulse already.
    using Tag = BAM::BamRecordTag;
    const auto read = [&](const Tag tag, const Form form, const PacketFieldName name, auto getter) {
        if (ReadStored(record, tag, form, name, false, columns) == Stored::OTHER_FORM)
            AppendPacketFields(columns, getter(), name, false);
    };
    read(Tag::PULSE_CALL_WIDTH, Form::UINT16S, PacketFieldName::PX_LL,
         [&] { return record.PulseCallWidth(NATIVE, false, false, ALL_PULSES).Data(); });
    read(Tag::PRE_PULSE_FRAMES, Form::UINT16S, PacketFieldName::PD_LL,
         [&] { return record.PrePulseFrames(NATIVE, false, false, ALL_PULSES).Data(); });
    if (ReadStored(record, Tag::START_FRAME, Form::UINT32S, PacketFieldName::START_FRAME, false, columns) ==
        Stored::OTHER_FORM) {
        const auto startFrames = record.StartFrame(NATIVE, false, false, ALL_PULSES);
        auto& column = columns[PacketFieldName::START_FRAME];
        column.insert(column.end(), startFrames.begin(), startFrames.end());
    }
    const auto photons = [&](const Tag tag, const PacketFieldName name, auto getter) {
        if (ReadPhotons(record, tag, name, columns, widths) == Stored::OTHER_FORM)
            AppendPacketFields(columns, BAM::BamRecord::EncodePhotons(getter()), name, false);
    };
    photons(Tag::PKMEAN, PacketFieldName::PKMEAN_LL,
            [&] { return record.Pkmean(NATIVE, false, false, ALL_PULSES); });
    photons(Tag::PKMID, PacketFieldName::PKMID_LL,
            [&] { return record.Pkmid(NATIVE, false, false, ALL_PULSES); });
    photons(Tag::PKMEAN2, PacketFieldName::PKMEAN2_LL,
            [&] { return record.Pkmean2(NATIVE, false, false, ALL_PULSES); });
    photons(Tag::PKMID2, PacketFieldName::PKMID2_LL,
            [&] { return record.Pkmid2(NATIVE, false, false, ALL_PULSES); });
    read(Tag::ALT_LABEL_QV, Form::QUALITY_TEXT, PacketFieldName::ALT_QV,
         [&] { return record.AltLabelQV(NATIVE, false, false, ALL_PULSES); });
    read(Tag::LABEL_QV, Form::QUALITY_TEXT, PacketFieldName::LAB_QV,
         [&] { return record.LabelQV(NATIVE, false, false, ALL_PULSES); });
    read(Tag::ALT_LABEL_TAG, Form::TEXT, PacketFieldName::ALT_LABEL,
         [&] { return record.AltLabelTag(NATIVE, false, false, ALL_PULSES); });
    read(Tag::PULSE_MERGE_QV, Form::QUALITY_TEXT, PacketFieldName::PULSE_MRG_QV,
         [&] { return record.PulseMergeQV(NATIVE, false, false, ALL_PULSES); });

    if (!record.HasPulseExclusion()) {
        throw ZVExceptionEx<std::runtime_error>(
            "Pulse exclusion tag required for processing internal mode bam file is missing.  This bam file is "
            "either too old to be supported by this version of trellan, or otherwise nonconforming",
            sourceFile, __LINE__, function, GetBackTrace(5));
    }
    const auto reasons = BAM::FindStoredField(record.Impl(), "pe");
    if (reasons && reasons->type == 'B' && reasons->elementType == 'C') {
        states.resize(reasons->count);
        for (size_t i = 0; i < reasons->count; ++i)
            states[i] = static_cast<InsertState>(static_cast<BAM::PulseExclusionReason>(reasons->values[i]));
        return;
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

FrameColumns FrameColumnsOf(const FileHeader& header)
{
    FrameColumns frames;
    for (const PacketField& field : header.packetFields_) {
        switch (static_cast<PacketFieldName::RawEnum>(field.name)) {
            case PacketFieldName::IPD_LL:
            case PacketFieldName::IPD_V1:
                frames.ipd = field.name;
                break;
            case PacketFieldName::PW_LL:
            case PacketFieldName::PW_V1:
                frames.pulseWidth = field.name;
                break;
            default:
                break;
        }
    }
    return frames;
}

EventData PolyReadToEventData(const BAM::VirtualZmwBamRecord& record, const unsigned long holeNumber,
                              const FrameColumns& frames)
{
    return PolyReadToEventData(record, holeNumber, EventBuffers{}, frames);
}

EventData PolyReadToEventData(const BAM::VirtualZmwBamRecord& record, const unsigned long holeNumber,
                              EventBuffers&& storage, const FrameColumns& frames)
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

    // Each column is sized once, by the one append that fills it, from the
    // values the record holds: reserving every column for every event would
    // allocate for absent fields too, and for the events a forged query end
    // claims before the length check below could name it.
    PacketColumns columns = std::move(storage.packetData);
    columns.resize(NumColumns());
    for (auto& column : columns) column.clear();
    if (pulseMode) columns[PacketFieldName::IS_BASE].reserve(numEvents);
    std::vector<InsertState> states = std::move(storage.insertStates);
    states.clear();
    StoredWidths widths;

    const PacketFieldName ipd =
        frames.ipd.value_or(pulseMode ? PacketFieldName::IPD_LL : PacketFieldName::IPD_V1);
    const PacketFieldName pulseWidth =
        frames.pulseWidth.value_or(pulseMode ? PacketFieldName::PW_LL : PacketFieldName::PW_V1);
    if (pulseMode) {
        ReadPulseMode(record, pulseCalls, ipd, pulseWidth, columns, states, widths);
    } else {
        ReadBaseMode(record, ipd, pulseWidth, columns);
    }

    for (size_t field = 0; field < columns.size(); ++field) {
        const size_t size = columns[field].size();
        if (size != 0 && size != numEvents) ThrowReconstructionError(holeNumber, field, size, numEvents, __LINE__);
    }
    if (ipd == PacketFieldName::IPD_V1)
        CheckCodes(record, columns, ipd, frames.ipd.has_value(), "ip", holeNumber);
    if (pulseWidth == PacketFieldName::PW_V1)
        CheckCodes(record, columns, pulseWidth, frames.pulseWidth.has_value(), "pw", holeNumber);

    // The level comes from the record: pulse calls make pulse-level data
    // whether or not ip is there, so that no per-pulse field is dropped.
    TobEventData tob{RawEventData{std::move(columns), pulseMode}, storage};
    for (const auto& [field, type] : widths) tob.StoredAs(field, type);
    if (states.empty()) states.assign(tob.NumEvents(), InsertState::BASE);
    return EventData{0, holeNumber, false, EventDataParent{std::move(tob)}, std::move(states), storage};
}

}  // namespace Zelvor::Primary::Postprimary
