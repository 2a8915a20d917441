#include "bam/stitch/VirtualZmwBamRecord.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>

#include <htslib/sam.h>

#include "bam/record/BamRecordTags.h"
#include "bam/record/BamTagCodec.h"
#include "bam/record/RecordRefused.h"
#include "bam/record/StoredField.h"
#include "bam/stitch/ScrapLetterTags.h"

namespace Zelvor::BAM {

// Array values are copied between the aux area and vectors byte for byte.
static_assert(std::endian::native == std::endian::little, "BAM aux arrays are little-endian");

namespace {

std::optional<StoredField> FindField(const BamRecord& record, const std::string& label)
{
    return FindStoredField(record.Impl(), label);
}

// How a tag's values are read from the sources and stored in the stitched record.
enum class Values
{
    // Per-base or per-pulse text, joined as it is.
    TEXT,
    // Quality text: each source's text trimmed of surrounding white space,
    // values above 93 (and bytes below '!') stored as 93.
    QUALITY_TEXT,
    // Stored ip / pw values: 8-bit codes widened, not decoded.
    RAW_FRAMES,
    // Frame counts: 8-bit codes decoded.
    FRAMES,
    // Photon levels, 10 x value as 16-bit integers, or as 32-bit ones when
    // a source stores them so.
    PHOTONS,
    UINT8S,
    UINT32S
};

struct StitchedTag
{
    BamRecordTag tag;
    Values values;
};

// The order in which the joined tags are written to the stitched record.
constexpr std::array<StitchedTag, 21> stitchedTags{{
    {BamRecordTag::DELETION_TAG, Values::TEXT},
    {BamRecordTag::SUBSTITUTION_TAG, Values::TEXT},
    {BamRecordTag::ALT_LABEL_TAG, Values::TEXT},
    {BamRecordTag::PULSE_CALL, Values::TEXT},
    {BamRecordTag::DELETION_QV, Values::QUALITY_TEXT},
    {BamRecordTag::INSERTION_QV, Values::QUALITY_TEXT},
    {BamRecordTag::MERGE_QV, Values::QUALITY_TEXT},
    {BamRecordTag::PULSE_MERGE_QV, Values::QUALITY_TEXT},
    {BamRecordTag::SUBSTITUTION_QV, Values::QUALITY_TEXT},
    {BamRecordTag::LABEL_QV, Values::QUALITY_TEXT},
    {BamRecordTag::ALT_LABEL_QV, Values::QUALITY_TEXT},
    {BamRecordTag::PULSE_EXCLUSION_REASON, Values::UINT8S},
    {BamRecordTag::IPD, Values::RAW_FRAMES},
    {BamRecordTag::PULSE_WIDTH, Values::RAW_FRAMES},
    {BamRecordTag::PKMEAN, Values::PHOTONS},
    {BamRecordTag::PKMID, Values::PHOTONS},
    {BamRecordTag::PKMEAN2, Values::PHOTONS},
    {BamRecordTag::PKMID2, Values::PHOTONS},
    {BamRecordTag::PRE_PULSE_FRAMES, Values::FRAMES},
    {BamRecordTag::PULSE_CALL_WIDTH, Values::FRAMES},
    {BamRecordTag::START_FRAME, Values::UINT32S},
}};

// Whether the field is stored in the form read directly; any other form goes
// through the record's typed getters, which convert it or fail as they do
// for every other caller.
bool IsDirect(const StoredField& field, const Values values)
{
    switch (values) {
        case Values::TEXT:
        case Values::QUALITY_TEXT:
            return field.type == 'Z';
        case Values::RAW_FRAMES:
        case Values::FRAMES:
            return field.type == 'B' && (field.elementType == 'C' || field.elementType == 'S');
        case Values::PHOTONS:
            return field.type == 'B' && field.elementType == 'S';
        case Values::UINT8S:
            return field.type == 'B' && field.elementType == 'C';
        case Values::UINT32S:
            return field.type == 'B' && field.elementType == 'I';
    }
    return false;
}

bool IsWidePhotons(const StoredField& field)
{
    return field.type == 'B' && field.elementType == 'I';
}

char QualityCharacter(const char c)
{
    return c >= '!' && c <= '~' ? c : '~';
}

const std::array<uint16_t, 256>& CodecV1FrameCounts()
{
    static const std::array<uint16_t, 256> counts = [] {
        std::vector<uint8_t> codes(256);
        std::iota(codes.begin(), codes.end(), uint8_t{0});
        const Frames frames = Frames::Decode(codes);
        std::array<uint16_t, 256> table{};
        std::copy(frames.Data().begin(), frames.Data().end(), table.begin());
        return table;
    }();
    return counts;
}

bool IsSpace(const char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

size_t ElementWidth(const Values values)
{
    switch (values) {
        case Values::RAW_FRAMES:
        case Values::FRAMES:
        case Values::PHOTONS:
            return 2;
        case Values::UINT32S:
            return 4;
        default:
            return 1;
    }
}

bool IsTextValues(const Values values)
{
    return values == Values::TEXT || values == Values::QUALITY_TEXT;
}

// The element type of the stored array.
char ElementTypeOf(const Values values)
{
    const size_t width = ElementWidth(values);
    return width == 1 ? 'C' : width == 2 ? 'S' : 'I';
}

// The most bytes WriteStored writes for a field stored in the direct form.
size_t StoredBytes(const StoredField& field, const Values values)
{
    return IsTextValues(values) ? field.count : field.count * ElementWidth(values);
}

// The elements follow a 5-byte array header, so they are never aligned:
// they are written byte-wise.
void StoreUInt16(char* out, const size_t i, const uint16_t value)
{
    std::memcpy(out + i * sizeof value, &value, sizeof value);
}

// Writes the values of a field stored in the direct form as the joined field
// stores them, and returns the end of what it wrote.
char* WriteStored(char* out, const StoredField& field, const Values values)
{
    const auto* stored = reinterpret_cast<const char*>(field.values);
    if (values == Values::QUALITY_TEXT) {
        size_t first = 0;
        size_t last = field.count;
        while (first < last && IsSpace(stored[first])) ++first;
        while (last > first && IsSpace(stored[last - 1])) --last;
        for (size_t i = first; i < last; ++i) *out++ = QualityCharacter(stored[i]);
        return out;
    }
    if ((values == Values::FRAMES || values == Values::RAW_FRAMES) && field.elementType == 'C') {
        // Locals: a store through `out` may otherwise be taken to change the
        // field, which would then be read again for every element.
        const uint8_t* codes = field.values;
        const size_t count = field.count;
        if (values == Values::FRAMES) {
            const uint16_t* counts = CodecV1FrameCounts().data();
            for (size_t i = 0; i < count; ++i) StoreUInt16(out, i, counts[codes[i]]);
        } else {
            for (size_t i = 0; i < count; ++i) StoreUInt16(out, i, codes[i]);
        }
        return out + count * sizeof(uint16_t);
    }
    // Stored as the joined field stores it: text, or elements of the same width.
    const size_t bytes = StoredBytes(field, values);
    if (bytes > 0) std::memcpy(out, stored, bytes);
    return out + bytes;
}

// The joined values of one tag, kept as the bytes of its aux field after the
// type code (a string with its NUL; an array's element type, count and
// elements), so that they are copied into the stitched record only once.
class JoinedField
{
public:
    JoinedField(const Values values, const size_t reservedElements, const bool wide = false)
        : values_{values}, width_{wide ? sizeof(uint32_t) : ElementWidth(values)}
    {
        if (IsText()) {
            bytes_.reserve(reservedElements + 1);
        } else {
            bytes_.reserve(arrayHeaderSize + reservedElements * width_);
            bytes_.push_back(static_cast<char>(ElementType()));
            bytes_.append(sizeof(uint32_t), '\0');
        }
    }

    void AppendStored(const StoredField& field)
    {
        if (values_ == Values::PHOTONS && Wide()) {
            AppendWidePhotons(field);
            return;
        }
        const size_t size = bytes_.size();
        char* out = Grow(StoredBytes(field, values_));
        // Quality text may come out shorter, trimmed of white space.
        bytes_.resize(size + static_cast<size_t>(WriteStored(out, field, values_) - out));
    }

    template <typename T>
    void AppendElements(const std::vector<T>& values)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
        if (values.empty()) return;
        std::memcpy(Grow(values.size() * sizeof(T)), values.data(), values.size() * sizeof(T));
    }

    void AppendText(const std::string& text) { bytes_ += text; }

    bool Wide() const { return width_ == sizeof(uint32_t); }

    bool Empty() const { return bytes_.size() == (IsText() ? 0 : arrayHeaderSize); }

    // The type code of the field and its bytes after it, complete.
    char Finish(const std::string& label)
    {
        if (IsText()) {
            bytes_.push_back('\0');
            return 'Z';
        }
        const size_t count = (bytes_.size() - arrayHeaderSize) / width_;
        if (count > UINT32_MAX) Fail(label);
        const auto stored = static_cast<uint32_t>(count);
        std::memcpy(bytes_.data() + 1, &stored, sizeof stored);
        return 'B';
    }

    const std::string& Bytes() const { return bytes_; }

    void WriteTo(bam1_t* target, const std::string& label)
    {
        const char type = Finish(label);
        if (bytes_.size() > static_cast<size_t>(INT_MAX)) Fail(label);
        if (bam_aux_append(target, label.c_str(), type, static_cast<int>(bytes_.size()),
                           reinterpret_cast<const uint8_t*>(bytes_.data())) != 0) {
            Fail(label);
        }
    }

    [[noreturn]] static void Fail(const std::string& label)
    {
        throw std::runtime_error{"could not store tag " + label + " of the stitched ZMW record" +
                                 (errno == ENOMEM ? ": record too large" : "")};
    }

private:
    static constexpr size_t arrayHeaderSize = 1 + sizeof(uint32_t);

    bool IsText() const { return IsTextValues(values_); }

    char ElementType() const { return width_ == 1 ? 'C' : width_ == 2 ? 'S' : 'I'; }

    // Photon levels joined 32-bit: 32-bit sources are copied, 16-bit ones widened.
    void AppendWidePhotons(const StoredField& field)
    {
        char* out = Grow(field.count * sizeof(uint32_t));
        if (field.elementType == 'I') {
            if (field.count > 0) std::memcpy(out, field.values, field.count * sizeof(uint32_t));
            return;
        }
        for (size_t i = 0; i < field.count; ++i) {
            uint16_t value = 0;
            std::memcpy(&value, field.values + i * sizeof value, sizeof value);
            const uint32_t wider = value;
            std::memcpy(out + i * sizeof wider, &wider, sizeof wider);
        }
    }

    char* Grow(const size_t numBytes)
    {
        const size_t size = bytes_.size();
        bytes_.resize(size + numBytes);
        return bytes_.data() + size;
    }

    Values values_;
    size_t width_;
    std::string bytes_;
};

// A field stored in another form, read through the record's getters.
void AppendThroughGetters(JoinedField& joined, const BamRecord& source, const StitchedTag& stitched)
{
    constexpr auto native = Orientation::NATIVE;
    constexpr auto all = PulseBehavior::ALL;
    const BamRecordTag tag = stitched.tag;
    switch (stitched.values) {
        case Values::TEXT:
            joined.AppendText(source.FetchBases(tag, native, false, false, all));
            break;
        case Values::QUALITY_TEXT:
            joined.AppendText(source.FetchQualities(tag, native, false, false, all).Fastq());
            break;
        case Values::RAW_FRAMES:
            joined.AppendElements(tag == BamRecordTag::IPD
                                      ? source.IPDRaw(native).Data()
                                      : source.PulseWidthRaw(native, false, false).Data());
            break;
        case Values::FRAMES:
            joined.AppendElements(source.FetchFrames(tag, native, false, false, all).Data());
            break;
        case Values::PHOTONS: {
            const auto encoded = BamRecord::EncodePhotons(source.FetchPhotons(tag, native, false, false, all));
            if (joined.Wide()) {
                joined.AppendElements(std::vector<uint32_t>(encoded.begin(), encoded.end()));
            } else {
                joined.AppendElements(encoded);
            }
            break;
        }
        case Values::UINT8S:
            joined.AppendElements(source.FetchUInt8s(tag, native, false, false, all));
            break;
        case Values::UINT32S:
            joined.AppendElements(source.FetchUInt32s(tag, native, false, false, all));
            break;
    }
}

// One joined tag, planned before anything is written: either every source
// stores it in the direct form, and its values are written straight into
// the record, or they were joined through the getters beforehand.
struct PlannedTag
{
    const StitchedTag* stitched = nullptr;
    const std::string* label = nullptr;
    // Fields of the sources, one per source (absent ones empty).
    const std::optional<StoredField>* fields = nullptr;
    std::optional<JoinedField> joined;
    // The most bytes of the whole aux field: label, type code and payload.
    size_t maxBytes = 0;
};

constexpr size_t labelAndType = 3;
constexpr size_t arrayHeader = 1 + sizeof(uint32_t);

// Reads where one tag is stored in each source; false when no source has it
// or the joined values are empty.
bool PlanTag(const std::vector<BamRecord>& sources, const StitchedTag& stitched,
             std::optional<StoredField>* fields, PlannedTag& plan)
{
    // The slot of a tag that came out empty is planned again for the next
    // one, which must not find that tag's joined values in it.
    plan = PlannedTag{};
    const std::string& label = BamRecordTags::LabelFor(stitched.tag);
    size_t elements = 0;
    size_t bytes = 0;
    bool any = false;
    bool direct = true;
    // Photon levels stored 32-bit by any source stay 32-bit: narrowing them
    // would cap levels the sources hold.
    bool wide = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        fields[i] = FindField(sources[i], label);
        if (!fields[i]) continue;
        any = true;
        if (stitched.values == Values::PHOTONS && IsWidePhotons(*fields[i])) {
            wide = true;
            direct = false;
            elements += fields[i]->count;
        } else if (IsDirect(*fields[i], stitched.values)) {
            elements += fields[i]->count;
            bytes += StoredBytes(*fields[i], stitched.values);
        } else {
            direct = false;
        }
    }
    if (!any) return false;

    plan.stitched = &stitched;
    plan.label = &label;
    plan.fields = fields;
    if (direct) {
        if (bytes == 0) return false;
        plan.maxBytes = labelAndType + (IsTextValues(stitched.values) ? bytes + 1 : arrayHeader + bytes);
        return true;
    }
    JoinedField& joined = plan.joined.emplace(stitched.values, elements, wide);
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!fields[i]) continue;
        if (IsDirect(*fields[i], stitched.values) || (wide && IsWidePhotons(*fields[i]))) {
            joined.AppendStored(*fields[i]);
        } else {
            AppendThroughGetters(joined, sources[i], stitched);
        }
    }
    if (joined.Empty()) return false;
    plan.maxBytes = labelAndType + joined.Bytes().size() + (IsTextValues(stitched.values) ? 1 : 0);
    return true;
}

// Writes the planned field at the end of the record's data, which has room
// for it; a field whose values come out empty is not written.
void WriteInPlace(PlannedTag& plan, const size_t numSources, bam1_t* target)
{
    const std::string& label = *plan.label;
    const Values values = plan.stitched->values;
    char* const start = reinterpret_cast<char*>(target->data) + target->l_data;
    start[0] = label[0];
    start[1] = label[1];
    char* out = start + labelAndType;
    if (plan.joined) {
        start[2] = plan.joined->Finish(label);
        const std::string& bytes = plan.joined->Bytes();
        std::memcpy(out, bytes.data(), bytes.size());
        out += bytes.size();
    } else if (IsTextValues(values)) {
        start[2] = 'Z';
        for (size_t i = 0; i < numSources; ++i) {
            if (plan.fields[i]) out = WriteStored(out, *plan.fields[i], values);
        }
        if (out == start + labelAndType) return;
        *out++ = '\0';
    } else {
        start[2] = 'B';
        out[0] = ElementTypeOf(values);
        char* const countAt = out + 1;
        out += arrayHeader;
        char* const first = out;
        for (size_t i = 0; i < numSources; ++i) {
            if (plan.fields[i]) out = WriteStored(out, *plan.fields[i], values);
        }
        // Fits: the whole record was checked to stay below 2 GiB.
        const auto count = static_cast<uint32_t>(static_cast<size_t>(out - first) / ElementWidth(values));
        std::memcpy(countAt, &count, sizeof count);
    }
    target->l_data += static_cast<int>(out - start);
}

std::string ZmwTypeText(const ZmwType type)
{
    return std::string{"sz:A:"} + static_cast<char>(type);
}

// The sz of `record` differs from the one a record before it gave the ZMW.
RecordRefused ZmwTypesDiffer(const std::vector<BamRecord>& sources, const BamRecord& record,
                             const ZmwType found)
{
    std::string holder;
    ZmwType first = found;
    for (const auto& source : sources) {
        if (!source.HasScrapZmwType()) continue;
        holder = source.FullName();
        first = StitchedScrapZmwType(source);
        break;
    }
    // The words of the fault first: the record and what it holds.
    return RecordRefused{"",
                         record.FullName(),
                         record.HasScrapRegionType(),
                         "tag sz",
                         ZmwTypeText(first) + ", as record " + holder + " holds it",
                         ZmwTypeText(found) + " (ScrapZmwTypes do not match)"};
}

// A single low-quality stretch that neither starts nor ends the read leaves
// no one HQ region between it and an end.
RecordRefused LowQualityInside(const std::vector<BamRecord>& sources, const VirtualRegion& region,
                               const int32_t n)
{
    std::string name;
    for (const auto& source : sources) {
        if (source.HasScrapRegionType() && StitchedScrapRegionType(source) == VirtualRegionType::LQREGION &&
            source.QueryStart() == region.begin) {
            name = source.FullName();
            break;
        }
    }
    return RecordRefused{
        "Unknown HQREGION",
        name,
        true,
        "tag sc",
        "a low-quality region (L) that starts the read (at 0) or ends it (at " + std::to_string(n) + ")",
        "L from " + std::to_string(region.begin) + " to " + std::to_string(region.end)};
}

// Makes room for `bytes` bytes of data in all, in one allocation.
bool Reserve(bam1_t* target, const size_t bytes)
{
    if (bytes <= target->m_data) return true;
    // Data the caller owns cannot be moved.
    if ((target->mempolicy & BAM_USER_OWNS_DATA) != 0) return false;
    auto* grown = static_cast<uint8_t*>(std::realloc(target->data, bytes));
    if (grown == nullptr) return false;
    target->data = grown;
    target->m_data = static_cast<uint32_t>(bytes);
    return true;
}

}  // namespace

VirtualZmwBamRecord::VirtualZmwBamRecord(std::vector<BamRecord> unorderedSources, const BamHeader& header)
    : BamRecord{header}, sources_{std::move(unorderedSources)}
{
    if (sources_.empty()) throw std::runtime_error{"cannot stitch a ZMW read from an empty list of records"};
    if (header.ReadGroupIds().empty()) {
        throw std::runtime_error{"cannot stitch a ZMW read: the header has no read groups"};
    }
    StitchSources(SortSources());
}

std::vector<VirtualZmwBamRecord::QueryRange> VirtualZmwBamRecord::SortSources()
{
    // Each record's range is read once: without qs / qe it is parsed from the name.
    std::vector<QueryRange> ranges;
    ranges.reserve(sources_.size());
    for (const auto& source : sources_) ranges.push_back({source.QueryStart(), source.QueryEnd()});

    std::vector<size_t> order(sources_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&ranges](const size_t a, const size_t b) {
        if (ranges[a].start != ranges[b].start) return ranges[a].start < ranges[b].start;
        return ranges[a].end < ranges[b].end;
    });

    std::vector<BamRecord> sorted;
    std::vector<QueryRange> sortedRanges;
    sorted.reserve(sources_.size());
    sortedRanges.reserve(sources_.size());
    for (const size_t i : order) {
        sorted.push_back(std::move(sources_[i]));
        sortedRanges.push_back(ranges[i]);
    }
    sources_ = std::move(sorted);
    return sortedRanges;
}

void VirtualZmwBamRecord::StitchSources(const std::vector<QueryRange>& ranges)
{
    // The fields are written in this order: ZMW-level tags as found, the
    // identity, bases and qualities, then the joined tags.
    StitchRegionsAndZmwTags(ranges);
    StitchIdentity(ranges);
    StitchBasesAndQualities();
    StitchPerBaseAndPerPulseTags();
    DeriveHqRegions();
}

void VirtualZmwBamRecord::StitchRegionsAndZmwTags(const std::vector<QueryRange>& ranges)
{
    for (size_t i = 0; i < sources_.size(); ++i) {
        const BamRecord& source = sources_[i];
        const QueryRange range = ranges[i];

        if (source.HasScrapRegionType())
            AddRegion(VirtualRegion{StitchedScrapRegionType(source), range.start, range.end});

        if (source.HasLocalContextFlags()) {
            std::pair<int16_t, int16_t> barcodes{-1, -1};
            if (source.HasBarcodes()) barcodes = source.Barcodes();
            AddRegion(VirtualRegion{VirtualRegionType::SUBREAD, range.start, range.end,
                                    source.LocalContextFlags(), barcodes.first, barcodes.second});
        }

        if (source.HasBarcodes() && !HasBarcodes()) Barcodes(source.Barcodes());
        if (source.HasBarcodeQuality() && !HasBarcodeQuality()) BarcodeQuality(source.BarcodeQuality());
        if (source.HasReadAccuracy() && !HasReadAccuracy()) ReadAccuracy(source.ReadAccuracy());

        if (source.HasScrapZmwType()) {
            const ZmwType zmwType = StitchedScrapZmwType(source);
            if (!HasScrapZmwType()) {
                ScrapZmwType(zmwType);
            } else if (ScrapZmwType() != zmwType) {
                throw ZmwTypesDiffer(sources_, source, zmwType);
            }
        }
    }
}

void VirtualZmwBamRecord::StitchIdentity(const std::vector<QueryRange>& ranges)
{
    const BamRecord& first = sources_.front();
    // The name is built once at the end, from the final read group, hole
    // number and range.
    CreateOrEditTag(BamRecordTag::READ_GROUP, Tag{Header().ReadGroupIds().front()});
    NumPasses(1);
    if (first.HasSignalToNoise()) SignalToNoise(first.SignalToNoise());
    HoleNumber(first.HoleNumber());
    CreateOrEditTag(BamRecordTag::QUERY_START, Tag{ranges.front().start});
    CreateOrEditTag(BamRecordTag::QUERY_END, Tag{ranges.back().end});
    UpdateName();
}

void VirtualZmwBamRecord::StitchBasesAndQualities()
{
    size_t totalBases = 0;
    for (const auto& source : sources_) totalBases += static_cast<size_t>(source.Impl().SequenceLength());

    // Bases stay packed two to a byte: a piece that starts on a byte boundary
    // is copied whole, any other is moved over base by base.
    // The buffers belong to the thread and keep their storage from ZMW to ZMW.
    thread_local std::vector<uint8_t> packedStorage;
    thread_local std::string qualitiesStorage;
    std::vector<uint8_t>& packed = packedStorage;
    std::string& qualities = qualitiesStorage;
    packed.assign((totalBases + 1) / 2, 0);
    qualities.clear();
    qualities.reserve(totalBases);
    size_t position = 0;
    auto appendBases = [&packed, &position](const uint8_t* bases, const size_t length) {
        // Nothing to copy: a read without bases has no packed storage at all.
        if (length == 0) return;
        if (position % 2 == 0) {
            std::memcpy(packed.data() + position / 2, bases, (length + 1) / 2);
            // The unused low half of a piece's last byte must not reach the next piece.
            if (length % 2 != 0) packed[(position + length) / 2] &= 0xF0;
        } else {
            // Half a byte out of step: the first base fills the low half of
            // the byte begun, then each byte takes the low half of one byte of
            // the piece and the high half of the next.
            uint8_t* out = packed.data() + position / 2;
            out[0] |= static_cast<uint8_t>(bases[0] >> 4);
            for (size_t m = 0; 2 * m + 1 < length; ++m) {
                const uint8_t next = 2 * m + 2 < length ? static_cast<uint8_t>(bases[m + 1] >> 4) : uint8_t{0};
                out[m + 1] = static_cast<uint8_t>((bases[m] & 0x0F) << 4 | next);
            }
        }
        position += length;
    };

    for (const auto& source : sources_) {
        const bam1_t* raw = source.Impl().RawRecord().get();
        const auto length = static_cast<size_t>(raw->core.l_qseq);
        if ((raw->core.flag & BAM_FREVERSE) != 0) {
            // Stored reverse-complemented: the getters turn it back to native order.
            BamRecordImpl native;
            native.SetSequenceAndQualities(source.Sequence(Orientation::NATIVE, false, false));
            appendBases(bam_get_seq(native.RawRecord().get()), length);
            qualities += source.Qualities(Orientation::NATIVE, false, false).Fastq();
            continue;
        }
        appendBases(bam_get_seq(raw), length);
        const uint8_t* stored = bam_get_qual(raw);
        if (length > 0 && stored[0] != 0xFF) {
            const size_t size = qualities.size();
            qualities.resize(size + length);
            char* out = qualities.data() + size;
            for (size_t i = 0; i < length; ++i) {
                out[i] = static_cast<char>(std::min<uint8_t>(stored[i], QualityValue::MAX) + 33);
            }
        }
    }
    // Qualities that do not cover every base cannot be placed: the record gets none.
    const char* stitchedQualities = qualities.size() == totalBases ? qualities.data() : nullptr;
    Impl().SetPreencodedSequenceAndQualities(reinterpret_cast<const char*>(packed.data()), totalBases,
                                             stitchedQualities);
    // A read of more than some hundred kb leaves no storage of its size
    // behind on the thread.
    constexpr size_t keptBytes = size_t{1} << 20;
    if (packed.capacity() > keptBytes) std::vector<uint8_t>().swap(packed);
    if (qualities.capacity() > keptBytes) std::string().swap(qualities);
}

void VirtualZmwBamRecord::StitchPerBaseAndPerPulseTags()
{
    // Every joined tag is measured first and the record grown once: appended
    // one by one, each tag would reallocate and copy the whole record.
    bam1_t* target = Impl().RawRecord().get();
    const size_t numSources = sources_.size();
    std::vector<std::optional<StoredField>> fields(numSources * stitchedTags.size());
    std::array<PlannedTag, stitchedTags.size()> plans;
    size_t numPlans = 0;
    size_t total = static_cast<size_t>(target->l_data);
    for (size_t t = 0; t < stitchedTags.size(); ++t) {
        if (PlanTag(sources_, stitchedTags[t], fields.data() + t * numSources, plans[numPlans])) {
            total += plans[numPlans].maxBytes;
            ++numPlans;
        }
    }

    if (total <= static_cast<size_t>(INT32_MAX) && Reserve(target, total)) {
        for (size_t p = 0; p < numPlans; ++p) WriteInPlace(plans[p], numSources, target);
    } else {
        // Too large for one record (or not movable): appended tag by tag,
        // the first that does not fit is named.
        for (size_t p = 0; p < numPlans; ++p) {
            PlannedTag& plan = plans[p];
            if (!plan.joined) {
                JoinedField& joined = plan.joined.emplace(plan.stitched->values, 0);
                for (size_t i = 0; i < numSources; ++i) {
                    if (plan.fields[i]) joined.AppendStored(*plan.fields[i]);
                }
                if (joined.Empty()) continue;
            }
            plan.joined->WriteTo(target, *plan.label);
        }
    }
    Impl().UpdateTagMap();
}

void VirtualZmwBamRecord::DeriveHqRegions()
{
    const auto n = static_cast<int32_t>(Impl().SequenceLength());
    const auto lq = virtualRegionsMap_.find(VirtualRegionType::LQREGION);
    if (lq == virtualRegionsMap_.end()) {
        AddRegion(VirtualRegion{VirtualRegionType::HQREGION, 0, n});
        return;
    }

    // Low-quality pieces that touch are one stretch: a stretch stored in
    // two records gives the HQ region of the same stretch stored in one.
    std::vector<VirtualRegion> lqRegions;
    lqRegions.reserve(lq->second.size());
    for (const auto& region : lq->second) {
        if (!lqRegions.empty() && lqRegions.back().end == region.begin) {
            lqRegions.back().end = region.end;
        } else {
            lqRegions.push_back(region);
        }
    }
    if (lqRegions.size() == 1) {
        const VirtualRegion& only = lqRegions.front();
        if (only.begin == 0) {
            AddRegion(VirtualRegion{VirtualRegionType::HQREGION, only.end, n});
        } else if (only.end == n) {
            AddRegion(VirtualRegion{VirtualRegionType::HQREGION, 0, only.begin});
        } else {
            throw LowQualityInside(sources_, only, n);
        }
        return;
    }

    // The stretches before each low-quality region; nothing after the last.
    std::vector<VirtualRegion> hqRegions;
    int32_t previousEnd = 0;
    for (const auto& region : lqRegions) {
        if (region.begin - previousEnd > 0) {
            hqRegions.emplace_back(VirtualRegionType::HQREGION, previousEnd, region.begin);
        }
        previousEnd = region.end;
    }
    for (const auto& region : hqRegions) AddRegion(region);
}

void VirtualZmwBamRecord::AddRegion(const VirtualRegion& region)
{
    virtualRegionsMap_[region.type].push_back(region);
}

bool VirtualZmwBamRecord::HasVirtualRegionType(const VirtualRegionType regionType) const
{
    return virtualRegionsMap_.contains(regionType);
}

std::vector<VirtualRegion> VirtualZmwBamRecord::VirtualRegionsTable(const VirtualRegionType regionType) const
{
    const auto found = virtualRegionsMap_.find(regionType);
    if (found == virtualRegionsMap_.end()) return {};
    return found->second;
}

Frames VirtualZmwBamRecord::IPDV1Frames(const Orientation orientation) const
{
    const Frames stored = IPDRaw(orientation);
    std::vector<uint8_t> codes;
    codes.reserve(stored.size());
    for (const uint16_t value : stored.Data()) {
        if (value > UINT8_MAX) {
            throw std::runtime_error{"ip value " + std::to_string(value) +
                                     " of the stitched ZMW record is not an 8-bit code: the input holds "
                                     "frame counts, not CodecV1 codes"};
        }
        codes.push_back(static_cast<uint8_t>(value));
    }
    return Frames::Decode(codes);
}

}  // namespace Zelvor::BAM
