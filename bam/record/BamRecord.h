#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/Accuracy.h"
#include "bam/record/BamRecordImpl.h"
#include "bam/record/BamRecordTag.h"
#include "bam/record/ClipType.h"
#include "bam/record/FrameEncodingType.h"
#include "bam/record/Frames.h"
#include "bam/record/LocalContextFlags.h"
#include "bam/record/Orientation.h"
#include "bam/record/PulseBehavior.h"
#include "bam/record/PulseExclusionReason.h"
#include "bam/record/QualityValues.h"
#include "bam/record/RecordType.h"
#include "bam/record/Strand.h"
#include "bam/record/VirtualRegionType.h"
#include "bam/record/ZmwType.h"

namespace Zelvor::BAM {

// One BAM record with the header it belongs to, and typed access to the tags
// of single-molecule reads: identity (movie/zmw/qs_qe names), ZMW-level tags,
// and per-base and per-pulse data in either orientation.
//
// Not safe for concurrent use, not even for const calls: the aligned
// positions and the pulse-to-base map are cached on first use. Records move
// between threads whole.
class BamRecord
{
public:
    static constexpr float photonFactor = 10.0F;

    BamRecord();
    explicit BamRecord(BamHeader header);
    explicit BamRecord(BamRecordImpl impl);
    BamRecord(const BamRecord& other);
    BamRecord(BamRecord&& other) noexcept;
    BamRecord& operator=(const BamRecord& other);
    BamRecord& operator=(BamRecord&& other) noexcept;
    virtual ~BamRecord();

    BamRecordImpl& Impl() { return impl_; }
    const BamRecordImpl& Impl() const { return impl_; }
    BamHeader Header() const { return header_; }
    // A reader gives each record it fills the header of its file.
    BamRecord& Header(BamHeader header)
    {
        header_ = std::move(header);
        return *this;
    }
    std::string FullName() const { return impl_.Name(); }

    // --- core fields
    bool IsMapped() const;
    uint8_t MapQuality() const;
    int32_t ReferenceId() const;
    int32_t ReferenceStart() const;
    // -1 for an unmapped record, else the exclusive end on the reference.
    int32_t ReferenceEnd() const;
    Strand AlignedStrand() const;

    // Query positions where the alignment starts and ends, from qs, qe and
    // the clips at either end of the CIGAR; -1 when unmapped or not known.
    int32_t AlignedStart() const;
    int32_t AlignedEnd() const;
    void ResetCachedPositions() const;

    // --- alignment
    // Places the record on a reference. SEQ and QUAL are taken as native
    // order, so this is for unmapped or forward records; the tags stay native.
    BamRecord& Map(int32_t referenceId, int32_t referenceStart, Strand strand, const Cigar& cigar,
                   uint8_t mappingQuality);
    Cigar CigarData(bool exciseAllClips) const;
    // Counted over the raw CIGAR words: 'M' counts as neither match nor mismatch.
    uint64_t NumDeletedBases() const;
    uint64_t NumInsertedBases() const;
    std::pair<uint64_t, uint64_t> NumMatchesAndMismatches() const;
    uint64_t NumMatches() const;
    uint64_t NumMismatches() const;
    // The @SQ name of the reference; fails for an unmapped record, and with
    // std::out_of_range for an id outside the header's sequences.
    std::string ReferenceName() const;

    // --- clipping: keeps [start, end) of the read (query positions, as qs/qe)
    // or of the reference, cutting CIGAR, SEQ, QUAL and every per-base and
    // per-pulse tag alike. An interval covering the record changes nothing;
    // one reaching past it is cut to the record; one that keeps nothing of it
    // is refused. A failed clip leaves the record as it was.
    BamRecord& Clip(ClipType type, int32_t start, int32_t end);
    BamRecord& ClipToQuery(int32_t start, int32_t end);
    BamRecord& ClipToReference(int32_t start, int32_t end);

    // --- identity; missing zm, qs, qe are parsed back from the name
    int32_t HoleNumber() const;
    // 0 when neither the tag nor the name gives a value; fails for CCS and
    // transcript reads without the tag.
    int32_t QueryStart() const;
    int32_t QueryEnd() const;
    RecordType Type() const;
    std::string ReadGroupId() const;
    ReadGroupInfo ReadGroup() const;
    std::string ReadGroupBaseId() const;
    int32_t ReadGroupNumericId() const;
    std::string MovieName() const;
    // movie/zmw/qs_qe, movie/zmw/ccs or transcript/zmw; '?' for what is unknown.
    BamRecord& UpdateName();

    // --- presence
    bool HasAltLabelQV() const;
    bool HasAltLabelTag() const;
    bool HasBarcodeQuality() const;
    bool HasBarcodes() const;
    bool HasDeletionQV() const;
    bool HasDeletionTag() const;
    bool HasHoleNumber() const;
    bool HasInsertionQV() const;
    bool HasIPD() const;
    bool HasPreBaseFrames() const;
    bool HasLabelQV() const;
    bool HasLocalContextFlags() const;
    bool HasMergeQV() const;
    bool HasNumPasses() const;
    bool HasPkmean() const;
    bool HasPkmean2() const;
    bool HasPkmid() const;
    bool HasPkmid2() const;
    bool HasPrePulseFrames() const;
    bool HasPulseCall() const;
    bool HasPulseCallWidth() const;
    bool HasPulseExclusion() const;
    bool HasPulseMergeQV() const;
    bool HasPulseWidth() const;
    bool HasQueryEnd() const;
    bool HasQueryStart() const;
    bool HasReadAccuracy() const;
    bool HasScrapRegionType() const;
    bool HasScrapZmwType() const;
    bool HasSignalToNoise() const;
    bool HasStartFrame() const;
    bool HasSubstitutionQV() const;
    bool HasSubstitutionTag() const;

    // --- ZMW-level tags
    uint8_t BarcodeQuality() const;  // 0 when absent
    std::pair<int16_t, int16_t> Barcodes() const;
    int16_t BarcodeForward() const;
    int16_t BarcodeReverse() const;
    Zelvor::BAM::LocalContextFlags LocalContextFlags() const;
    int32_t NumPasses() const;
    Accuracy ReadAccuracy() const;
    VirtualRegionType ScrapRegionType() const;
    ZmwType ScrapZmwType() const;
    std::vector<float> SignalToNoise() const;

    // --- setters; qs, qe and the read group also rebuild the name
    BamRecord& AltLabelQV(const QualityValues& altLabelQVs);
    BamRecord& AltLabelTag(const std::string& tags);
    BamRecord& BarcodeQuality(uint8_t quality);
    BamRecord& Barcodes(const std::pair<int16_t, int16_t>& barcodeIds);
    BamRecord& DeletionQV(const QualityValues& deletionQVs);
    BamRecord& DeletionTag(const std::string& tags);
    BamRecord& HoleNumber(int32_t holeNumber);
    BamRecord& InsertionQV(const QualityValues& insertionQVs);
    BamRecord& IPD(const Frames& frames, FrameEncodingType encoding);
    BamRecord& PreBaseFrames(const Frames& frames, FrameEncodingType encoding);
    BamRecord& LabelQV(const QualityValues& labelQVs);
    BamRecord& LocalContextFlags(Zelvor::BAM::LocalContextFlags flags);
    BamRecord& MergeQV(const QualityValues& mergeQVs);
    BamRecord& NumPasses(int32_t numPasses);
    BamRecord& Pkmean(const std::vector<uint16_t>& encodedPhotons);
    BamRecord& Pkmean(const std::vector<float>& photons);
    BamRecord& Pkmean2(const std::vector<uint16_t>& encodedPhotons);
    BamRecord& Pkmean2(const std::vector<float>& photons);
    BamRecord& Pkmid(const std::vector<uint16_t>& encodedPhotons);
    BamRecord& Pkmid(const std::vector<float>& photons);
    BamRecord& Pkmid2(const std::vector<uint16_t>& encodedPhotons);
    BamRecord& Pkmid2(const std::vector<float>& photons);
    BamRecord& PrePulseFrames(const Frames& frames, FrameEncodingType encoding);
    BamRecord& PulseCall(const std::string& tags);
    BamRecord& PulseCallWidth(const Frames& frames, FrameEncodingType encoding);
    BamRecord& PulseExclusionReason(const std::vector<Zelvor::BAM::PulseExclusionReason>& reasons);
    BamRecord& PulseMergeQV(const QualityValues& pulseMergeQVs);
    BamRecord& PulseWidth(const Frames& frames, FrameEncodingType encoding);
    BamRecord& QueryEnd(int32_t queryEnd);
    BamRecord& QueryStart(int32_t queryStart);
    BamRecord& ReadAccuracy(const Accuracy& accuracy);
    BamRecord& ReadGroup(const ReadGroupInfo& readGroup);
    BamRecord& ReadGroupId(const std::string& id);
    BamRecord& ScrapRegionType(VirtualRegionType type);
    BamRecord& ScrapRegionType(char type);
    BamRecord& ScrapZmwType(ZmwType type);
    BamRecord& ScrapZmwType(char type);
    BamRecord& SignalToNoise(const std::vector<float>& snr);
    BamRecord& StartFrame(const std::vector<uint32_t>& startFrame);
    BamRecord& SubstitutionQV(const QualityValues& substitutionQVs);
    BamRecord& SubstitutionTag(const std::string& tags);

    // Photon levels as stored: 10 x value, truncated, within [0, 65535].
    static std::vector<uint16_t> EncodePhotons(const std::vector<float>& data);

    // --- per-base and per-pulse data. Every getter takes the orientation,
    // whether to gap against the CIGAR ('-' for D, '*' for P, 0 in numbers)
    // and whether to cut soft clips out; per-pulse getters also which pulses.
    std::string Sequence(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    QualityValues Qualities(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    QualityValues DeletionQV(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    QualityValues InsertionQV(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    QualityValues MergeQV(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    QualityValues SubstitutionQV(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    std::string DeletionTag(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    std::string SubstitutionTag(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    Frames IPD(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    Frames PreBaseFrames(Orientation orientation, bool aligned, bool exciseSoftClips) const;
    Frames PulseWidth(Orientation orientation, bool aligned, bool exciseSoftClips) const;

    QualityValues AltLabelQV(Orientation orientation, bool aligned, bool exciseSoftClips,
                             PulseBehavior pulseBehavior) const;
    QualityValues LabelQV(Orientation orientation, bool aligned, bool exciseSoftClips,
                          PulseBehavior pulseBehavior) const;
    QualityValues PulseMergeQV(Orientation orientation, bool aligned, bool exciseSoftClips,
                               PulseBehavior pulseBehavior) const;
    std::string AltLabelTag(Orientation orientation, bool aligned, bool exciseSoftClips,
                            PulseBehavior pulseBehavior) const;
    std::string PulseCall(Orientation orientation, bool aligned, bool exciseSoftClips,
                          PulseBehavior pulseBehavior) const;
    Frames PrePulseFrames(Orientation orientation, bool aligned, bool exciseSoftClips,
                          PulseBehavior pulseBehavior) const;
    Frames PulseCallWidth(Orientation orientation, bool aligned, bool exciseSoftClips,
                          PulseBehavior pulseBehavior) const;
    std::vector<float> Pkmean(Orientation orientation, bool aligned, bool exciseSoftClips,
                              PulseBehavior pulseBehavior) const;
    std::vector<float> Pkmid(Orientation orientation, bool aligned, bool exciseSoftClips,
                             PulseBehavior pulseBehavior) const;
    std::vector<float> Pkmean2(Orientation orientation, bool aligned, bool exciseSoftClips,
                               PulseBehavior pulseBehavior) const;
    std::vector<float> Pkmid2(Orientation orientation, bool aligned, bool exciseSoftClips,
                              PulseBehavior pulseBehavior) const;
    std::vector<uint32_t> StartFrame(Orientation orientation, bool aligned, bool exciseSoftClips,
                                     PulseBehavior pulseBehavior) const;
    std::vector<Zelvor::BAM::PulseExclusionReason> PulseExclusionReason(Orientation orientation, bool aligned,
                                                                        bool exciseSoftClips,
                                                                        PulseBehavior pulseBehavior) const;

    // The stored ip / pw values widened to 16 bits without decoding: 8-bit
    // codes stay codes. Reversed for GENOMIC on a reverse record; nothing else.
    Frames IPDRaw(Orientation orientation) const;
    Frames PulseWidthRaw(Orientation orientation, bool aligned, bool exciseSoftClips) const;

    // The generic accessors behind the named ones.
    std::string FetchBasesRaw(BamRecordTag tag) const;
    QualityValues FetchQualitiesRaw(BamRecordTag tag) const;
    Frames FetchFramesRaw(BamRecordTag tag) const;
    std::vector<uint8_t> FetchUInt8sRaw(BamRecordTag tag) const;
    std::vector<float> FetchPhotonsRaw(BamRecordTag tag) const;
    std::vector<uint32_t> FetchUInt32sRaw(BamRecordTag tag) const;

    std::string FetchBases(BamRecordTag tag, Orientation orientation, bool aligned, bool exciseSoftClips,
                           PulseBehavior pulseBehavior) const;
    QualityValues FetchQualities(BamRecordTag tag, Orientation orientation, bool aligned,
                                 bool exciseSoftClips, PulseBehavior pulseBehavior) const;
    Frames FetchFrames(BamRecordTag tag, Orientation orientation, bool aligned, bool exciseSoftClips,
                       PulseBehavior pulseBehavior) const;
    std::vector<uint8_t> FetchUInt8s(BamRecordTag tag, Orientation orientation, bool aligned,
                                     bool exciseSoftClips, PulseBehavior pulseBehavior) const;
    std::vector<float> FetchPhotons(BamRecordTag tag, Orientation orientation, bool aligned,
                                    bool exciseSoftClips, PulseBehavior pulseBehavior) const;
    std::vector<uint32_t> FetchUInt32s(BamRecordTag tag, Orientation orientation, bool aligned,
                                       bool exciseSoftClips, PulseBehavior pulseBehavior) const;

    // Builds the map of pulses called as bases (upper-case pc characters)
    // unless the record has one built from its present pc tag; fails without
    // a pc tag.
    const std::vector<bool>& CalculatePulse2BaseCache() const;

protected:
    // Writes a tag, replacing an existing one. Writing per-pulse data drops
    // the pulse-to-base map, which is rebuilt on its next use.
    void CreateOrEditTag(BamRecordTag tag, const Tag& value);

private:
    // The steps of a clip, run on a copy that replaces the record on success.
    // The strand says which end of the stored CIGAR is the native start.
    void ClipToQueryOnStrand(int32_t start, int32_t end, Strand strand);
    void ClipToReferenceOnStrand(int32_t start, int32_t end, Strand strand);
    // Offsets in native orientation.
    void ClipFields(uint64_t clipFrom, uint64_t clipLength);
    void ClipTags(uint64_t clipFrom, uint64_t clipLength);
    // qs and qe as clipping uses them: 0 and the length for CCS and transcripts.
    std::pair<int32_t, int32_t> ClipQueryBounds() const;

    template <typename Values>
    Values Orient(Values values, BamRecordTag tag, Orientation storedOrientation, Orientation orientation,
                  bool aligned, bool exciseSoftClips, PulseBehavior pulseBehavior) const;
    template <typename Values>
    Values ClipAndGap(const Values& values, BamRecordTag tag, bool aligned, bool exciseSoftClips) const;
    template <typename Values>
    Values KeepBaseCalls(const Values& values, BamRecordTag tag) const;

    BamRecordImpl impl_;
    BamHeader header_;
    mutable int32_t alignedStart_ = -1;
    mutable int32_t alignedEnd_ = -1;
    // The pc text the map was built from travels with it: the raw record can
    // change under the map in ways this class never sees (a reader filling
    // it, a new Impl, a tag edited through Impl), so a map is used only while
    // its text still matches.
    struct Pulse2Base
    {
        std::string pulseCalls;
        std::vector<bool> calledAsBase;
    };
    mutable std::unique_ptr<Pulse2Base> p2bCache_;
};

}  // namespace Zelvor::BAM
