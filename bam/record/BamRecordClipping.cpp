// Clipping a BamRecord to a query or reference interval: the CIGAR and the
// position, SEQ and QUAL, every per-base and per-pulse tag, and qs/qe are cut
// alike. The work is done on a copy that replaces the record only when every
// step succeeded, so a record is never left half clipped.

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "bam/record/BamRecord.h"
#include "bam/record/BamRecordTags.h"

namespace Zelvor::BAM {

namespace {

std::string IntervalText(const int64_t start, const int64_t end)
{
    return "[" + std::to_string(start) + ", " + std::to_string(end) + ")";
}

using Consumes = bool (*)(CigarOperationType);

// Removes 'count' positions that 'counted' tells (query or reference) from
// one end of the CIGAR, and returns how many positions of the other kind went
// with them. While positions remain to be removed, operations that consume
// none go whole; those after the last removed position stay, so a CIGAR may
// begin or end with a D (or an I).
uint64_t TrimPositions(Cigar& cigar, uint64_t count, const bool fromFront, const Consumes counted,
                       const Consumes other)
{
    uint64_t otherRemoved = 0;
    while (count > 0 && !cigar.empty()) {
        const auto op = fromFront ? cigar.begin() : std::prev(cigar.end());
        const CigarOperationType type = op->Type();
        const uint64_t length = op->Length();
        if (counted(type) && length > count) {
            *op = CigarOperation{type, static_cast<uint32_t>(length - count)};
            if (other(type)) otherRemoved += count;
            break;
        }
        cigar.erase(op);
        if (counted(type)) count -= length;
        if (other(type)) otherRemoved += length;
    }
    return otherRemoved;
}

// Returns the reference span removed.
uint64_t TrimQueryPositions(Cigar& cigar, const uint64_t count, const bool fromFront)
{
    return TrimPositions(cigar, count, fromFront, ConsumesQuery, ConsumesReference);
}

// Returns the number of query positions removed.
uint64_t TrimReferencePositions(Cigar& cigar, const uint64_t count, const bool fromFront)
{
    return TrimPositions(cigar, count, fromFront, ConsumesReference, ConsumesQuery);
}

// Elements [from, from + length) of values; an empty value stays empty. A
// value too short for the slice is refused rather than read past its end.
template <typename Values>
Values Slice(const Values& values, const uint64_t from, const uint64_t length, const std::string& what)
{
    if (values.empty()) return values;
    if (from > values.size() || length > values.size() - from) {
        throw std::runtime_error{"cannot clip " + what + ": it holds " + std::to_string(values.size()) +
                                 " values, too few to keep " + IntervalText(from, from + length)};
    }
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(from);
    return Values(first, first + static_cast<std::ptrdiff_t>(length));
}

// The pulses [first, last) that run from the pulse of base call 'from' to
// the pulse of base call 'from + length - 1', both kept; the uncalled pulses
// between kept base calls stay.
std::pair<uint64_t, uint64_t> PulseRange(const std::vector<bool>& calledAsBase, const uint64_t from,
                                         const uint64_t length)
{
    if (length == 0) return {0, 0};
    const uint64_t lastCall = from + length - 1;
    uint64_t call = 0;
    uint64_t first = 0;
    for (uint64_t pulse = 0; pulse < calledAsBase.size(); ++pulse) {
        if (!calledAsBase[pulse]) continue;
        if (call == from) first = pulse;
        if (call == lastCall) return {first, pulse + 1};
        ++call;
    }
    throw std::runtime_error{"cannot clip pc: it holds " + std::to_string(call) +
                             " base calls, too few to keep " + IntervalText(from, from + length)};
}

Tag CodedFrames(const std::vector<uint16_t>& frames, const FrameCodec codec)
{
    if (codec == FrameCodec::V1) return Tag{Frames::Encode(frames)};
    return Tag{frames};
}

}  // namespace

BamRecord& BamRecord::Clip(const ClipType type, const int32_t start, const int32_t end)
{
    switch (type) {
        case ClipType::CLIP_NONE:
            return *this;
        case ClipType::CLIP_TO_QUERY:
            return ClipToQuery(start, end);
        case ClipType::CLIP_TO_REFERENCE:
            return ClipToReference(start, end);
    }
    throw std::runtime_error{"unsupported clip type requested"};
}

BamRecord& BamRecord::ClipToQuery(const int32_t start, const int32_t end)
{
    const auto [qs, qe] = ClipQueryBounds();
    if (start <= qs && end >= qe) return *this;
    const int32_t keptStart = std::max(start, qs);
    const int32_t keptEnd = std::min(end, qe);
    if (keptStart >= keptEnd) {
        throw std::runtime_error{"cannot clip to query interval " + IntervalText(start, end) +
                                 ": it keeps nothing of the record's query interval " + IntervalText(qs, qe)};
    }
    // Unmapped records are cut in native order whatever their flag says.
    const Strand strand = IsMapped() ? AlignedStrand() : Strand::FORWARD;
    BamRecord clipped{*this};
    clipped.ClipToQueryOnStrand(keptStart, keptEnd, strand);
    *this = std::move(clipped);
    // It describes the pc tag before the clip.
    p2bCache_.reset();
    return *this;
}

BamRecord& BamRecord::ClipToReference(const int32_t start, const int32_t end)
{
    if (!IsMapped()) return *this;
    const int32_t refStart = ReferenceStart();
    const int32_t refEnd = ReferenceEnd();
    if (start <= refStart && end >= refEnd) return *this;
    const int32_t keptStart = std::max(start, refStart);
    const int32_t keptEnd = std::min(end, refEnd);
    if (keptStart >= keptEnd) {
        throw std::runtime_error{"cannot clip to reference interval " + IntervalText(start, end) +
                                 ": it keeps nothing of the alignment " + IntervalText(refStart, refEnd)};
    }
    BamRecord clipped{*this};
    clipped.ClipToReferenceOnStrand(keptStart, keptEnd, AlignedStrand());
    *this = std::move(clipped);
    p2bCache_.reset();
    return *this;
}

std::pair<int32_t, int32_t> BamRecord::ClipQueryBounds() const
{
    const RecordType type = Type();
    if (type == RecordType::CCS || type == RecordType::TRANSCRIPT) return {0, impl_.SequenceLength()};
    return {QueryStart(), QueryEnd()};
}

// [start, end) lies inside [qs, qe) and keeps at least one position.
void BamRecord::ClipToQueryOnStrand(const int32_t start, const int32_t end, const Strand strand)
{
    const auto [qs, qe] = ClipQueryBounds();
    // In 64 bits: the tags may hold any 32-bit values.
    const auto startOffset = static_cast<uint64_t>(int64_t{start} - qs);
    const auto endTrim = static_cast<uint64_t>(int64_t{qe} - end);

    if (IsMapped()) {
        // The CIGAR runs in genomic order: on the reverse strand the native
        // start lies at its back, and only what goes at its front moves POS.
        const bool forward = strand == Strand::FORWARD;
        Cigar cigar = impl_.CigarData();
        const uint64_t removedAtPos = TrimQueryPositions(cigar, forward ? startOffset : endTrim, true);
        TrimQueryPositions(cigar, forward ? endTrim : startOffset, false);
        impl_.CigarData(cigar);
        impl_.RawRecord()->core.pos += static_cast<int64_t>(removedAtPos);
    }

    ClipFields(startOffset, static_cast<uint64_t>(int64_t{end} - start));
    CreateOrEditTag(BamRecordTag::QUERY_START, Tag{start});
    CreateOrEditTag(BamRecordTag::QUERY_END, Tag{end});
    ResetCachedPositions();
}

// [start, end) lies inside the alignment and keeps at least one position.
void BamRecord::ClipToReferenceOnStrand(const int32_t start, const int32_t end, const Strand strand)
{
    const auto [qs, qe] = ClipQueryBounds();
    const int32_t refStart = ReferenceStart();
    const int32_t refEnd = ReferenceEnd();

    Cigar cigar = impl_.CigarData();
    const uint64_t frontQuery =
        TrimReferencePositions(cigar, static_cast<uint64_t>(int64_t{start} - refStart), true);
    uint64_t backQuery = 0;
    if (!cigar.empty())
        backQuery = TrimReferencePositions(cigar, static_cast<uint64_t>(int64_t{refEnd} - end), false);

    const bool forward = strand == Strand::FORWARD;
    const uint64_t nativeStartCut = forward ? frontQuery : backQuery;
    const uint64_t nativeEndCut = forward ? backQuery : frontQuery;
    const int64_t newQs = static_cast<int64_t>(qs) + static_cast<int64_t>(nativeStartCut);
    const int64_t newQe = static_cast<int64_t>(qe) - static_cast<int64_t>(nativeEndCut);
    if (newQe < newQs) {
        throw std::runtime_error{"cannot clip to reference interval " + IntervalText(start, end) +
                                 ": the CIGAR holds more bases than the query interval " +
                                 IntervalText(qs, qe)};
    }

    impl_.CigarData(cigar);
    impl_.RawRecord()->core.pos = start;
    ClipFields(nativeStartCut, static_cast<uint64_t>(newQe - newQs));
    CreateOrEditTag(BamRecordTag::QUERY_START, Tag{static_cast<int32_t>(newQs)});
    CreateOrEditTag(BamRecordTag::QUERY_END, Tag{static_cast<int32_t>(newQe)});
    ResetCachedPositions();
}

void BamRecord::ClipFields(const uint64_t clipFrom, const uint64_t clipLength)
{
    // SEQ and QUAL are stored in genomic order; on the reverse strand the
    // native slice is the mirrored one. Slicing the stored bases keeps them
    // exactly as they are, with no complement round trip.
    const std::string bases = impl_.Sequence();
    const QualityValues qualities = impl_.Qualities();
    const bool reverse = AlignedStrand() == Strand::REVERSE;
    const auto storedFrom = [&](const size_t size) {
        if (!reverse || clipFrom > size || clipLength > size - clipFrom) return clipFrom;
        return size - clipFrom - clipLength;
    };
    const std::string keptBases = Slice(bases, storedFrom(bases.size()), clipLength, "SEQ");
    const QualityValues keptQualities = Slice(qualities, storedFrom(qualities.size()), clipLength, "QUAL");
    impl_.SetSequenceAndQualities(keptBases, keptQualities.Fastq());
    ClipTags(clipFrom, clipLength);
}

void BamRecord::ClipTags(const uint64_t clipFrom, const uint64_t clipLength)
{
    const ReadGroupInfo readGroup = ReadGroup();
    TagCollection tags = impl_.Tags();
    const auto label = [](const BamRecordTag tag) { return BamRecordTags::LabelFor(tag); };
    const auto bases = [&](const auto& values, const BamRecordTag tag) {
        return Slice(values, clipFrom, clipLength, label(tag));
    };
    const auto native = Orientation::NATIVE;
    const auto all = PulseBehavior::ALL;

    for (const auto tag : {BamRecordTag::DELETION_QV, BamRecordTag::INSERTION_QV, BamRecordTag::MERGE_QV,
                           BamRecordTag::SUBSTITUTION_QV}) {
        if (impl_.HasTag(tag))
            tags[label(tag)] = Tag{bases(FetchQualities(tag, native, false, false, all), tag).Fastq()};
    }
    if (HasIPD()) {
        const auto frames = bases(IPD(native, false, false).Data(), BamRecordTag::IPD);
        tags[label(BamRecordTag::IPD)] = CodedFrames(frames, readGroup.IpdCodec());
    }
    if (HasPulseWidth()) {
        const auto frames = bases(PulseWidth(native, false, false).Data(), BamRecordTag::PULSE_WIDTH);
        tags[label(BamRecordTag::PULSE_WIDTH)] = CodedFrames(frames, readGroup.PulseWidthCodec());
    }
    for (const auto tag : {BamRecordTag::DELETION_TAG, BamRecordTag::SUBSTITUTION_TAG}) {
        if (impl_.HasTag(tag)) tags[label(tag)] = Tag{bases(FetchBases(tag, native, false, false, all), tag)};
    }

    if (!HasPulseCall()) {
        impl_.Tags(tags);
        return;
    }
    const auto pulseRange = PulseRange(CalculatePulse2BaseCache(), clipFrom, clipLength);
    const auto first = pulseRange.first;
    const auto last = pulseRange.second;
    const auto pulses = [&](const auto& values, const BamRecordTag tag) {
        return Slice(values, first, last - first, label(tag));
    };
    for (const auto tag :
         {BamRecordTag::ALT_LABEL_QV, BamRecordTag::LABEL_QV, BamRecordTag::PULSE_MERGE_QV}) {
        if (impl_.HasTag(tag))
            tags[label(tag)] = Tag{pulses(FetchQualities(tag, native, false, false, all), tag).Fastq()};
    }
    for (const auto tag : {BamRecordTag::ALT_LABEL_TAG, BamRecordTag::PULSE_CALL}) {
        if (impl_.HasTag(tag))
            tags[label(tag)] = Tag{pulses(FetchBases(tag, native, false, false, all), tag)};
    }
    for (const auto tag :
         {BamRecordTag::PKMEAN, BamRecordTag::PKMID, BamRecordTag::PKMEAN2, BamRecordTag::PKMID2}) {
        if (impl_.HasTag(tag))
            tags[label(tag)] = Tag{EncodePhotons(pulses(FetchPhotons(tag, native, false, false, all), tag))};
    }
    // Pulse frames are always stored decoded, whatever the read group says.
    for (const auto tag : {BamRecordTag::PRE_PULSE_FRAMES, BamRecordTag::PULSE_CALL_WIDTH}) {
        if (impl_.HasTag(tag))
            tags[label(tag)] = Tag{pulses(FetchFrames(tag, native, false, false, all).Data(), tag)};
    }
    if (impl_.HasTag(BamRecordTag::START_FRAME)) {
        const auto tag = BamRecordTag::START_FRAME;
        tags[label(tag)] = Tag{pulses(FetchUInt32s(tag, native, false, false, all), tag)};
    }
    if (impl_.HasTag(BamRecordTag::PULSE_EXCLUSION_REASON)) {
        const auto tag = BamRecordTag::PULSE_EXCLUSION_REASON;
        tags[label(tag)] = Tag{pulses(FetchUInt8s(tag, native, false, false, all), tag)};
    }
    impl_.Tags(tags);
}

}  // namespace Zelvor::BAM
