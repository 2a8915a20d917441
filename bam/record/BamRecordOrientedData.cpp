// The per-base and per-pulse accessors of BamRecord: tags are stored in
// native order, SEQ and QUAL in genomic order, and each accessor returns its
// values in the orientation asked for, optionally filtered to the pulses that
// were called as bases, gapped against the CIGAR and without soft clips.

#include <htslib/sam.h>

#include <cstdint>
#include <locale>
#include <stdexcept>
#include <type_traits>

#include "bam/record/BamRecord.h"
#include "bam/record/BamRecordTags.h"
#include "bam/record/SequenceUtils.h"

namespace Zelvor::BAM {

namespace {

// SEQ and QUAL are record fields rather than aux tags, so they get their names here before
// LabelFor is asked. KeepBaseCalls and ClipAndGap use the result in their error texts.
std::string DisplayName(const BamRecordTag tag)
{
    if (tag == BamRecordTag::SEQ) return "SEQ";
    if (tag == BamRecordTag::QUAL) return "QUAL";
    return BamRecordTags::LabelFor(tag);
}

// Per-pulse strings keep their case (it tells called from uncalled pulses);
// base strings are complemented to upper case.
void ReverseValues(std::string& values, const bool isPulse)
{
    // The case-sensitive variant matters because CalculatePulse2BaseCache reads upper case as
    // "called": folding the case here would make an uncalled pulse look like a base.
    if (isPulse) {
        ReverseComplementCaseSens(values);
    } else {
        ReverseComplement(values);
    }
}

// Overload resolution prefers the non-template version above for std::string, so this one serves
// qualities and numeric vectors. They have no complement and just change order; the unused flag
// lets Orient call both versions alike.
template <typename Values>
void ReverseValues(Values& values, bool /*isPulse*/)
{
    Reverse(values);
}

// What ClipAndGap writes for each deleted reference position: '-' in text, otherwise a
// value-initialised element, which is 0 for numbers. In a numeric result a gap therefore cannot be
// told from a stored 0.
template <typename Values>
typename Values::value_type GapElement()
{
    if constexpr (std::is_same_v<Values, std::string>) {
        return '-';
    } else {
        return typename Values::value_type{};
    }
}

// The counterpart of GapElement for CIGAR padding. Text keeps the two apart ('*' against '-'),
// while other element types get the same value-initialised element for both.
template <typename Values>
typename Values::value_type PadElement()
{
    if constexpr (std::is_same_v<Values, std::string>) {
        return '*';
    } else {
        return typename Values::value_type{};
    }
}

bool IsReverse(const BamRecordImpl& impl)
{
    return (impl.RawRecord()->core.flag & BAM_FREVERSE) != 0;
}

}  // namespace

// Drops the entries of uncalled pulses. Values and mask are matched by index, so values must still
// be in native order, as the mask is; Orient therefore calls this before any reversal. With pc
// "AcG" the values {5, 6, 7} become {5, 7}.
template <typename Values>
Values BamRecord::KeepBaseCalls(const Values& values, const BamRecordTag tag) const
{
    // Fetched ahead of the empty check, so a record without pc fails here even when the tag asked
    // for has no values. The reference points into the cache and stays valid until the cache is
    // rebuilt.
    const auto& calledAsBase = CalculatePulse2BaseCache();
    if (values.empty()) return values;
    // The loop below indexes the mask with positions of values, so a length mismatch has to stop
    // here; it would otherwise pair values with the wrong pulses or read past the mask.
    if (values.size() != calledAsBase.size()) {
        throw std::runtime_error{"tag " + DisplayName(tag) + " holds " + std::to_string(values.size()) +
                                 " values, but pc holds " + std::to_string(calledAsBase.size()) + " pulses"};
    }
    Values kept;
    kept.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (calledAsBase[i]) kept.push_back(values[i]);
    }
    return kept;
}

// Walks the CIGAR over values that are already in genomic order. With 2S3=1D2=, both flags set and
// "ACGTACG", it skips "AC", copies "GTA", writes '-' for the deletion and copies "CG", giving
// "GTA-CG".
template <typename Values>
Values BamRecord::ClipAndGap(const Values& values, const BamRecordTag tag, const bool aligned,
                             const bool exciseSoftClips) const
{
    const Cigar cigar = impl_.CigarData();
    // Absent values come back empty instead of failing the length check below. A record without
    // CIGAR operations also yields an empty result, whatever values holds.
    if (cigar.empty() || values.empty()) return Values{};

    // Two separate sums: consumed counts each query position, soft clips included, since values
    // covers them too; resultLength counts what will be written. For 2S3=1D2= with both flags set
    // they are 7 and 6.
    size_t consumed = 0;
    size_t resultLength = 0;
    for (const auto& op : cigar) {
        const auto type = op.Type();
        if (ConsumesQuery(type)) consumed += op.Length();
        if (ConsumesQuery(type) && !(type == CigarOperationType::SOFT_CLIP && exciseSoftClips)) {
            resultLength += op.Length();
        }
        if (aligned && (type == CigarOperationType::DELETION || type == CigarOperationType::PADDING)) {
            resultLength += op.Length();
        }
    }
    // The walk below reads exactly 'consumed' values.
    if (consumed != values.size()) {
        throw std::runtime_error{"tag " + DisplayName(tag) + " holds " + std::to_string(values.size()) +
                                 " values, but the CIGAR consumes " + std::to_string(consumed) +
                                 " query positions"};
    }

    Values result;
    result.reserve(resultLength);
    size_t input = 0;
    for (const auto& op : cigar) {
        const size_t length = op.Length();
        switch (op.Type()) {
            case CigarOperationType::SOFT_CLIP:
                // Clipped values are not copied, but input still has to move past them, or the
                // following operations would copy from the wrong place. When clips are kept, they
                // are copied like aligned bases.
                if (exciseSoftClips) {
                    input += length;
                    break;
                }
                [[fallthrough]];
            case CigarOperationType::ALIGNMENT_MATCH:
            case CigarOperationType::INSERTION:
            case CigarOperationType::SEQUENCE_MATCH:
            case CigarOperationType::SEQUENCE_MISMATCH:
                result.insert(result.end(), values.begin() + static_cast<std::ptrdiff_t>(input),
                              values.begin() + static_cast<std::ptrdiff_t>(input + length));
                input += length;
                break;
            // A deletion has no values of its own, so input stays where it is; without aligned it
            // leaves no trace in the result.
            case CigarOperationType::DELETION:
                if (aligned) result.insert(result.end(), length, GapElement<Values>());
                break;
            case CigarOperationType::PADDING:
                if (aligned) result.insert(result.end(), length, PadElement<Values>());
                break;
            // Operations such as hard clips and reference skips neither take values nor write any,
            // even when aligned is set, so a skipped reference stretch does not show up as gaps.
            default:
                break;
        }
    }
    return result;
}

// The common path of the Fetch methods: filter to base calls, turn to genomic order, clip and gap,
// then turn to the requested order. Each step relies on the order left by the one before. values
// is taken by value and reworked locally, so the record is untouched.
template <typename Values>
Values BamRecord::Orient(Values values, const BamRecordTag tag, const Orientation storedOrientation,
                         const Orientation orientation, const bool aligned, const bool exciseSoftClips,
                         const PulseBehavior pulseBehavior) const
{
    const bool isPulse = BamRecordTags::IsPulse(tag);
    const bool isReverse = IsReverse(impl_);
    // Tracks the order values are in at each point, so that the last step reverses just when
    // needed. On a forward-strand record the two orders coincide, and nothing is reversed.
    Orientation current = storedOrientation;

    if (pulseBehavior == PulseBehavior::BASECALLS_ONLY && isPulse) values = KeepBaseCalls(values, tag);

    if (aligned || exciseSoftClips) {
        // CIGAR operations count bases, so a list that still includes uncalled pulses cannot be
        // laid against them. The request is refused even for an unmapped record, where no clipping
        // would take place.
        if (pulseBehavior == PulseBehavior::ALL && isPulse) {
            throw std::runtime_error{
                "Cannot return data at all pulses when gapping and/or soft-clipping are requested. Use "
                "PulseBehavior::BASECALLS_ONLY instead."};
        }
        // The CIGAR runs in genomic order.
        if (isReverse && current == Orientation::NATIVE) ReverseValues(values, isPulse);
        // An unmapped record passes through whole: neither flag changes its values.
        if (IsMapped()) values = ClipAndGap(values, tag, aligned, exciseSoftClips);
        current = Orientation::GENOMIC;
    }

    // May undo the reversal above: a native tag on a reverse-strand record, requested clipped and
    // in native order, is reversed for the CIGAR walk and reversed back here. SEQ requested in
    // native order is reversed just once.
    if (isReverse && orientation != current) ReverseValues(values, isPulse);
    return values;
}

// Returns one flag per pulse, in native order, true where pc has an upper-case letter. The result
// is kept with the pc text it came from. Although const, this call may replace the cache, which
// invalidates references returned earlier and rules out concurrent calls.
const std::vector<bool>& BamRecord::CalculatePulse2BaseCache() const
{
    if (p2bCache_) {
        // Compared in place: the check runs on every per-pulse fetch.
        const uint8_t* stored = bam_aux_get(impl_.RawRecord().get(), "pc");
        // bam_aux_get points at the type byte; the NUL-terminated text of a 'Z' field starts one
        // byte later. Comparing the whole text means that an edited pc tag leads to a rebuild
        // without anyone having to clear the cache.
        if (stored != nullptr && *stored == 'Z' &&
            p2bCache_->pulseCalls == reinterpret_cast<const char*>(stored + 1)) {
            return p2bCache_->calledAsBase;
        }
    }
    if (!HasPulseCall())
        throw std::runtime_error{"BamRecord cannot calculate pulse2base mapping without 'pc' tag."};
    // PulseBehavior::ALL is essential: BASECALLS_ONLY would send Orient through KeepBaseCalls and
    // back into this method. Native order with neither flag set keeps the mask aligned with the
    // stored tags.
    std::string pulseCalls =
        FetchBases(BamRecordTag::PULSE_CALL, Orientation::NATIVE, false, false, PulseBehavior::ALL);
    auto cache = std::make_unique<Pulse2Base>();
    cache->calledAsBase.resize(pulseCalls.size());
    for (size_t i = 0; i < pulseCalls.size(); ++i)
        cache->calledAsBase[i] = pulseCalls[i] >= 'A' && pulseCalls[i] <= 'Z';
    // Moved last because the loop above still reads the text. The finished object then replaces
    // the old cache in one step, so an exception on the way leaves the previous one intact.
    cache->pulseCalls = std::move(pulseCalls);
    p2bCache_ = std::move(cache);
    return p2bCache_->calledAsBase;
}

// --- raw readers

std::string BamRecord::FetchBasesRaw(const BamRecordTag tag) const
{
    return impl_.TagValue(tag).ToString();
}

// Strips whitespace from both ends before decoding, but not from the middle: " II\n" gives first =
// 1 and last = 3, hence "II". Text of nothing but whitespace ends with first == last and decodes
// an empty string.
QualityValues BamRecord::FetchQualitiesRaw(const BamRecordTag tag) const
{
    const std::string text = impl_.TagValue(tag).ToString();
    const std::locale locale;
    size_t first = 0;
    size_t last = text.size();
    while (first < last && std::isspace(text[first], locale)) ++first;
    while (last > first && std::isspace(text[last - 1], locale)) --last;
    return QualityValues::FromFastq(text.substr(first, last - first));
}

// The array type tells how the frames were stored: 8-bit elements are codes that Frames::Decode
// expands, while 16-bit elements are taken as frame counts directly. An absent tag gives empty
// frames.
Frames BamRecord::FetchFramesRaw(const BamRecordTag tag) const
{
    const Tag value = impl_.TagValue(tag);
    if (value.IsBlank()) return {};
    if (value.Kind() == TagKind::UINT8_ARRAY) return Frames::Decode(value.ToUInt8Array());
    return Frames{value.ToUInt16Array()};
}

// The blank test comes before the type test, so an absent tag means "no values" and a tag of
// another type is an error.
std::vector<uint8_t> BamRecord::FetchUInt8sRaw(const BamRecordTag tag) const
{
    const Tag value = impl_.TagValue(tag);
    if (value.IsBlank()) return {};
    if (value.Kind() != TagKind::UINT8_ARRAY) {
        throw std::runtime_error{"Tag data are not a uint8_t array, tag " + BamRecordTags::LabelFor(tag)};
    }
    return value.ToUInt8Array();
}

// Turns stored integers back into photon levels by dividing by photonFactor; with a factor of 10,
// a stored 125 becomes 12.5. An absent tag gives an empty vector, and array types other than the
// two handled below fail.
std::vector<float> BamRecord::FetchPhotonsRaw(const BamRecordTag tag) const
{
    const Tag value = impl_.TagValue(tag);
    if (value.IsBlank()) return {};
    // The event-data export stores the second-moment levels (ps, pi) as
    // 32-bit values: both widths hold the same 10 x level.
    const auto toPhotons = [](const auto& stored) {
        std::vector<float> photons;
        photons.reserve(stored.size());
        // The cast comes first so that the division keeps its fraction. A float holds integers
        // exactly up to 2^24, so larger 32-bit values may be rounded.
        for (const auto v : stored) photons.push_back(static_cast<float>(v) / photonFactor);
        return photons;
    };
    if (value.Kind() == TagKind::UINT16_ARRAY) return toPhotons(value.ToUInt16Array());
    if (value.Kind() == TagKind::UINT32_ARRAY) return toPhotons(value.ToUInt32Array());
    throw std::runtime_error{"Photons are not a uint16_t array, tag " + BamRecordTags::LabelFor(tag)};
}

// Strict about width, unlike FetchPhotonsRaw: a 16-bit array is an error here and is not widened.
std::vector<uint32_t> BamRecord::FetchUInt32sRaw(const BamRecordTag tag) const
{
    const Tag value = impl_.TagValue(tag);
    if (value.IsBlank()) return {};
    if (value.Kind() != TagKind::UINT32_ARRAY) {
        throw std::runtime_error{"Tag data are not a uint32_t array, tag " + BamRecordTags::LabelFor(tag)};
    }
    return value.ToUInt32Array();
}

// --- generic accessors

std::string BamRecord::FetchBases(const BamRecordTag tag, const Orientation orientation, const bool aligned,
                                  const bool exciseSoftClips, const PulseBehavior pulseBehavior) const
{
    // SEQ is read from the record's own base field and is already genomic, whereas tags start out
    // native. Passing the wrong stored orientation would make Orient reverse in the wrong cases on
    // reverse-strand records.
    if (tag == BamRecordTag::SEQ) {
        return Orient(impl_.Sequence(), tag, Orientation::GENOMIC, orientation, aligned, exciseSoftClips,
                      pulseBehavior);
    }
    return Orient(FetchBasesRaw(tag), tag, Orientation::NATIVE, orientation, aligned, exciseSoftClips,
                  pulseBehavior);
}

QualityValues BamRecord::FetchQualities(const BamRecordTag tag, const Orientation orientation,
                                        const bool aligned, const bool exciseSoftClips,
                                        const PulseBehavior pulseBehavior) const
{
    // As in FetchBases, the record's own field starts out genomic. Missing qualities arrive as an
    // empty value and stay empty through clipping and gapping.
    if (tag == BamRecordTag::QUAL) {
        return Orient(impl_.Qualities(), tag, Orientation::GENOMIC, orientation, aligned, exciseSoftClips,
                      pulseBehavior);
    }
    return Orient(FetchQualitiesRaw(tag), tag, Orientation::NATIVE, orientation, aligned, exciseSoftClips,
                  pulseBehavior);
}

Frames BamRecord::FetchFrames(const BamRecordTag tag, const Orientation orientation, const bool aligned,
                              const bool exciseSoftClips, const PulseBehavior pulseBehavior) const
{
    // Orient works on the plain vector inside Frames, after any decoding, so a gap inserted for a
    // deletion is a frame count of 0 and not a code to be decoded.
    return Frames{Orient(FetchFramesRaw(tag).Data(), tag, Orientation::NATIVE, orientation, aligned,
                         exciseSoftClips, pulseBehavior)};
}

std::vector<uint8_t> BamRecord::FetchUInt8s(const BamRecordTag tag, const Orientation orientation,
                                            const bool aligned, const bool exciseSoftClips,
                                            const PulseBehavior pulseBehavior) const
{
    return Orient(FetchUInt8sRaw(tag), tag, Orientation::NATIVE, orientation, aligned, exciseSoftClips,
                  pulseBehavior);
}

std::vector<float> BamRecord::FetchPhotons(const BamRecordTag tag, const Orientation orientation,
                                           const bool aligned, const bool exciseSoftClips,
                                           const PulseBehavior pulseBehavior) const
{
    // Values are already converted to photons at this point, so gaps and padding read as 0.0.
    return Orient(FetchPhotonsRaw(tag), tag, Orientation::NATIVE, orientation, aligned, exciseSoftClips,
                  pulseBehavior);
}

std::vector<uint32_t> BamRecord::FetchUInt32s(const BamRecordTag tag, const Orientation orientation,
                                              const bool aligned, const bool exciseSoftClips,
                                              const PulseBehavior pulseBehavior) const
{
    return Orient(FetchUInt32sRaw(tag), tag, Orientation::NATIVE, orientation, aligned, exciseSoftClips,
                  pulseBehavior);
}

// --- named accessors

std::string BamRecord::Sequence(const Orientation o, const bool aligned, const bool excise) const
{
    // ALL leaves the base-call filter off. Orient refuses ALL together with aligned or excise just
    // for tags that IsPulse reports, so it does not get in the way of per-base data.
    return FetchBases(BamRecordTag::SEQ, o, aligned, excise, PulseBehavior::ALL);
}

QualityValues BamRecord::Qualities(const Orientation o, const bool aligned, const bool excise) const
{
    return FetchQualities(BamRecordTag::QUAL, o, aligned, excise, PulseBehavior::ALL);
}

QualityValues BamRecord::DeletionQV(const Orientation o, const bool aligned, const bool excise) const
{
    return FetchQualities(BamRecordTag::DELETION_QV, o, aligned, excise, PulseBehavior::ALL);
}

QualityValues BamRecord::InsertionQV(const Orientation o, const bool aligned, const bool excise) const
{
    return FetchQualities(BamRecordTag::INSERTION_QV, o, aligned, excise, PulseBehavior::ALL);
}

QualityValues BamRecord::MergeQV(const Orientation o, const bool aligned, const bool excise) const
{
    return FetchQualities(BamRecordTag::MERGE_QV, o, aligned, excise, PulseBehavior::ALL);
}

QualityValues BamRecord::SubstitutionQV(const Orientation o, const bool aligned, const bool excise) const
{
    return FetchQualities(BamRecordTag::SUBSTITUTION_QV, o, aligned, excise, PulseBehavior::ALL);
}

std::string BamRecord::DeletionTag(const Orientation o, const bool aligned, const bool excise) const
{
    return FetchBases(BamRecordTag::DELETION_TAG, o, aligned, excise, PulseBehavior::ALL);
}

std::string BamRecord::SubstitutionTag(const Orientation o, const bool aligned, const bool excise) const
{
    return FetchBases(BamRecordTag::SUBSTITUTION_TAG, o, aligned, excise, PulseBehavior::ALL);
}

Frames BamRecord::IPD(const Orientation o, const bool aligned, const bool excise) const
{
    return FetchFrames(BamRecordTag::IPD, o, aligned, excise, PulseBehavior::ALL);
}

Frames BamRecord::PreBaseFrames(const Orientation o, const bool aligned, const bool excise) const
{
    // Another name for the same data: both read the IPD tag, including its decoding.
    return IPD(o, aligned, excise);
}

Frames BamRecord::PulseWidth(const Orientation o, const bool aligned, const bool excise) const
{
    return FetchFrames(BamRecordTag::PULSE_WIDTH, o, aligned, excise, PulseBehavior::ALL);
}

QualityValues BamRecord::AltLabelQV(const Orientation o, const bool aligned, const bool excise,
                                    const PulseBehavior pb) const
{
    // Here the caller picks the pulse behavior. For tags that IsPulse reports, setting aligned or
    // excise requires BASECALLS_ONLY, otherwise Orient throws; the same holds for the accessors
    // below that take pb.
    return FetchQualities(BamRecordTag::ALT_LABEL_QV, o, aligned, excise, pb);
}

QualityValues BamRecord::LabelQV(const Orientation o, const bool aligned, const bool excise,
                                 const PulseBehavior pb) const
{
    return FetchQualities(BamRecordTag::LABEL_QV, o, aligned, excise, pb);
}

QualityValues BamRecord::PulseMergeQV(const Orientation o, const bool aligned, const bool excise,
                                      const PulseBehavior pb) const
{
    return FetchQualities(BamRecordTag::PULSE_MERGE_QV, o, aligned, excise, pb);
}

std::string BamRecord::AltLabelTag(const Orientation o, const bool aligned, const bool excise,
                                   const PulseBehavior pb) const
{
    return FetchBases(BamRecordTag::ALT_LABEL_TAG, o, aligned, excise, pb);
}

std::string BamRecord::PulseCall(const Orientation o, const bool aligned, const bool excise,
                                 const PulseBehavior pb) const
{
    // With BASECALLS_ONLY the pc text is filtered by the mask derived from itself, so "AcG" comes
    // back as "AG".
    return FetchBases(BamRecordTag::PULSE_CALL, o, aligned, excise, pb);
}

Frames BamRecord::PrePulseFrames(const Orientation o, const bool aligned, const bool excise,
                                 const PulseBehavior pb) const
{
    return FetchFrames(BamRecordTag::PRE_PULSE_FRAMES, o, aligned, excise, pb);
}

Frames BamRecord::PulseCallWidth(const Orientation o, const bool aligned, const bool excise,
                                 const PulseBehavior pb) const
{
    return FetchFrames(BamRecordTag::PULSE_CALL_WIDTH, o, aligned, excise, pb);
}

std::vector<float> BamRecord::Pkmean(const Orientation o, const bool aligned, const bool excise,
                                     const PulseBehavior pb) const
{
    return FetchPhotons(BamRecordTag::PKMEAN, o, aligned, excise, pb);
}

std::vector<float> BamRecord::Pkmid(const Orientation o, const bool aligned, const bool excise,
                                    const PulseBehavior pb) const
{
    return FetchPhotons(BamRecordTag::PKMID, o, aligned, excise, pb);
}

std::vector<float> BamRecord::Pkmean2(const Orientation o, const bool aligned, const bool excise,
                                      const PulseBehavior pb) const
{
    return FetchPhotons(BamRecordTag::PKMEAN2, o, aligned, excise, pb);
}

std::vector<float> BamRecord::Pkmid2(const Orientation o, const bool aligned, const bool excise,
                                     const PulseBehavior pb) const
{
    return FetchPhotons(BamRecordTag::PKMID2, o, aligned, excise, pb);
}

std::vector<uint32_t> BamRecord::StartFrame(const Orientation o, const bool aligned, const bool excise,
                                            const PulseBehavior pb) const
{
    // Start frames are reordered but not recomputed: on a reverse-strand record, native values 10,
    // 20, 30 read 30, 20, 10 in genomic order.
    return FetchUInt32s(BamRecordTag::START_FRAME, o, aligned, excise, pb);
}

std::vector<Zelvor::BAM::PulseExclusionReason> BamRecord::PulseExclusionReason(const Orientation o,
                                                                               const bool aligned,
                                                                               const bool excise,
                                                                               const PulseBehavior pb) const
{
    // Clipping and gapping happen on the raw codes, before the conversion below, so a gap turns
    // into the reason whose code is 0.
    const auto codes = FetchUInt8s(BamRecordTag::PULSE_EXCLUSION_REASON, o, aligned, excise, pb);
    // The qualified name is needed because inside this class PulseExclusionReason means the
    // method, which hides the enumeration.
    std::vector<Zelvor::BAM::PulseExclusionReason> reasons;
    reasons.reserve(codes.size());
    for (const auto code : codes) reasons.push_back(static_cast<Zelvor::BAM::PulseExclusionReason>(code));
    return reasons;
}

namespace {

// Reads frames as stored, without the decoding that FetchFramesRaw applies, and without clipping,
// gapping or pulse filtering. An absent tag gives empty frames.
Frames StoredFrames(const BamRecordImpl& impl, const BamRecordTag tag, const Orientation orientation)
{
    const Tag value = impl.TagValue(tag);
    std::vector<uint16_t> frames;
    if (value.Kind() == TagKind::UINT8_ARRAY) {
        const auto codes = value.ToUInt8Array();
        // Codes are widened to 16 bits and otherwise unchanged: a stored 200 stays 200, even where
        // Frames::Decode would give a larger count.
        frames.assign(codes.begin(), codes.end());
    } else if (!value.IsBlank()) {
        frames = value.ToUInt16Array();
    }
    // The stored order is native, so a reversal is due just for a reverse-strand record requested
    // in another order.
    if (IsReverse(impl) && orientation != Orientation::NATIVE) Reverse(frames);
    return Frames{std::move(frames)};
}

}  // namespace

Frames BamRecord::IPDRaw(const Orientation orientation) const
{
    return StoredFrames(impl_, BamRecordTag::IPD, orientation);
}

Frames BamRecord::PulseWidthRaw(const Orientation orientation, bool /*aligned*/,
                                bool /*exciseSoftClips*/) const
{
    // The two flags have no effect: the values come back ungapped and with their soft clips.
    return StoredFrames(impl_, BamRecordTag::PULSE_WIDTH, orientation);
}

}  // namespace Zelvor::BAM
