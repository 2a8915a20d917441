/*
 * Reads and writes the fields of one BAM record, whose data lies in impl_, while header_ resolves
 * its read group. Getters decode a tag on each call; hole number, query bounds, type and movie can
 * fall back on the record name. Tag setters pass through CreateOrEditTag, which also drops the
 * pulse map when per-pulse data changes, and those for the query bounds and the read group then
 * rebuild the name. The aligned positions are worked out together on first request and then
 * cached.
 */
#include "bam/record/BamRecord.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <boost/numeric/conversion/cast.hpp>

#include "bam/record/BamRecordTags.h"
#include "bam/record/StringUtilities.h"
#include "bam/record/VirtualRegionTypeMap.h"
#include "bam/record/ZmwTypeMap.h"

namespace Zelvor::BAM {

namespace {

Tag FramesTag(const Frames& frames, const FrameEncodingType encoding)
{
    if (encoding == FrameEncodingType::LOSSY) return Tag{Frames::Encode(frames.Data())};
    return Tag{frames.Data()};
}

// The pieces of a movie/zmw/qs_qe name; anything else is "malformed".
std::vector<std::string> NamePieces(const std::string& name)
{
    auto pieces = Split(name, '/');
    if (pieces.size() != 3) throw std::runtime_error{"malformed record name"};
    return pieces;
}

// The query start (index 0) or end (index 1) read from a movie/zmw/qs_qe name.
int32_t QueryBoundFromName(const std::string& name, const size_t index)
{
    // In "m1/42/100_250" the third piece is "100_250", giving 100 for index 0 and 250 for index 1.
    // A name ending in "ccs" has no underscore and is refused below, and std::stoi throws for a
    // bound that is not a number, such as '?'.
    const auto range = Split(NamePieces(name)[2], '_');
    if (range.size() != 2) throw std::runtime_error{"malformed record name"};
    return std::stoi(range[index]);
}

// The query start (index 0) or end (index 1) from its tag, else from the name.
int32_t QueryBound(const BamRecord& record, const BamRecordTag tag, const size_t index,
                   const std::string& bound)
{
    // The tag wins over the name. The two type errors further down are raised outside the try
    // block so that they reach the caller, while a name that cannot be parsed ends as 0.
    const Tag value = record.Impl().TagValue(tag);
    if (!value.IsBlank()) return value.ToInt32();
    // Type must not ask for the query bounds itself, or the two would call each other without end.
    const RecordType type = record.Type();
    if (type == RecordType::CCS) throw std::runtime_error{"no query " + bound + " for CCS read type"};
    if (type == RecordType::TRANSCRIPT)
        throw std::runtime_error{"no query " + bound + " for transcript read type"};
    try {
        return QueryBoundFromName(record.FullName(), index);
    } catch (const std::exception&) {
        // Callers rely on 0 for a name that is not movie/zmw/qs_qe.
        return 0;
    }
}

}  // namespace

BamRecord::BamRecord() = default;

BamRecord::BamRecord(BamHeader header) : header_{std::move(header)} {}

BamRecord::BamRecord(BamRecordImpl impl) : impl_{std::move(impl)} {}

// The pulse map is left behind: it sits in a unique_ptr, which cannot be copied, and the copy
// builds its own when it first needs one. The aligned positions are plain numbers and come along.
BamRecord::BamRecord(const BamRecord& other)
    : impl_{other.impl_},
      header_{other.header_},
      alignedStart_{other.alignedStart_},
      alignedEnd_{other.alignedEnd_}
{
}

BamRecord::BamRecord(BamRecord&& other) noexcept
    : impl_{std::move(other.impl_)},
      header_{std::move(other.header_)},
      alignedStart_{other.alignedStart_},
      alignedEnd_{other.alignedEnd_},
      p2bCache_{std::move(other.p2bCache_)}
{
}

BamRecord& BamRecord::operator=(const BamRecord& other)
{
    // Without this, assigning a record to itself would throw away its pulse map.
    if (this == &other) return *this;
    impl_ = other.impl_;
    header_ = other.header_;
    alignedStart_ = other.alignedStart_;
    alignedEnd_ = other.alignedEnd_;
    p2bCache_.reset();
    return *this;
}

BamRecord& BamRecord::operator=(BamRecord&& other) noexcept
{
    if (this == &other) return *this;
    impl_ = std::move(other.impl_);
    header_ = std::move(other.header_);
    alignedStart_ = other.alignedStart_;
    alignedEnd_ = other.alignedEnd_;
    p2bCache_ = std::move(other.p2bCache_);
    return *this;
}

BamRecord::~BamRecord() = default;

// --- core fields

bool BamRecord::IsMapped() const
{
    return (impl_.RawRecord()->core.flag & BAM_FUNMAP) == 0;
}

uint8_t BamRecord::MapQuality() const
{
    return impl_.RawRecord()->core.qual;
}

int32_t BamRecord::ReferenceId() const
{
    return impl_.RawRecord()->core.tid;
}

int32_t BamRecord::ReferenceStart() const
{
    return static_cast<int32_t>(impl_.RawRecord()->core.pos);
}

int32_t BamRecord::ReferenceEnd() const
{
    if (!IsMapped()) return -1;
    // bam_endpos adds the reference bases the CIGAR consumes: start 100 with 50=2D3I10= ends at
    // 162, as deletions count and insertions do not.
    return static_cast<int32_t>(bam_endpos(impl_.RawRecord().get()));
}

Strand BamRecord::AlignedStrand() const
{
    return (impl_.RawRecord()->core.flag & BAM_FREVERSE) != 0 ? Strand::REVERSE : Strand::FORWARD;
}

// --- aligned positions

int32_t BamRecord::AlignedStart() const
{
    // -1 stands for "not worked out yet" as well as for "unknown", so a record without positions
    // goes through the calculation again on each call.
    if (alignedStart_ == -1) {
        // Clears the end too, so that each early return below leaves the pair at -1.
        ResetCachedPositions();
        if (!IsMapped()) return alignedStart_;
        const auto raw = impl_.RawRecord();
        const int64_t n = impl_.SequenceLength();
        const RecordType type = Type();
        int64_t qs = 0;
        int64_t qe = n;
        // CCS and transcript reads span 0 to the sequence length; asking them for query bounds
        // would throw when the tags are missing.
        if (type != RecordType::CCS && type != RecordType::TRANSCRIPT) {
            qs = QueryStart();
            qe = QueryEnd();
        }
        if (qs == -1 || qe == -1) return alignedStart_;

        // The clips are read from the raw words: an alignment with 'M' still
        // has positions, even though Cigar refuses to hold it.
        const uint32_t* words = bam_get_cigar(raw.get());
        const uint32_t count = raw->core.n_cigar;
        // Offsets into the stored sequence: startOffset counts the leading soft-clipped bases,
        // endOffset is where the trailing ones begin. With n = 100 and 10S85=5S they end up as 10
        // and 95.
        int64_t startOffset = 0;
        int64_t endOffset = n;
        if (count != 0) {
            for (uint32_t i = 0; i < count; ++i) {
                const int op = bam_cigar_op(words[i]);
                if (op == BAM_CHARD_CLIP) {
                    // A hard clip may stand only outside the soft clips. In 5S3H10= the scan meets
                    // H with startOffset at 5, so the CIGAR is malformed and the positions stay
                    // unknown. An offset of n is let through, since then the soft clips cover the
                    // whole sequence.
                    if (startOffset != 0 && startOffset != n) {
                        startOffset = -1;
                        break;
                    }
                } else if (op == BAM_CSOFT_CLIP) {
                    startOffset += bam_cigar_oplen(words[i]);
                } else {
                    break;
                }
            }
            for (uint32_t i = count; i-- > 0;) {
                const int op = bam_cigar_op(words[i]);
                if (op == BAM_CHARD_CLIP) {
                    if (endOffset != 0 && endOffset != n) return alignedStart_;
                } else if (op == BAM_CSOFT_CLIP) {
                    endOffset -= bam_cigar_oplen(words[i]);
                } else {
                    break;
                }
            }
            // Soft clips over the whole read are met by both scans. With n = 10 and 10S the first
            // gives startOffset 10 and the second endOffset 0; putting it back to n avoids
            // removing the same bases twice and leaves an empty span when the query bounds are n
            // apart.
            if (endOffset == 0) endOffset = n;
        }
        if (startOffset == -1 || endOffset == -1) return alignedStart_;

        // The CIGAR follows the reference, so on the reverse strand its tail is the start of the
        // read and the clips swap ends. With bounds 500 and 600, n = 100 and offsets 10 and 95, a
        // forward record gives 510 and 595, a reverse one 505 and 590.
        if (AlignedStrand() == Strand::FORWARD) {
            alignedStart_ = static_cast<int32_t>(qs + startOffset);
            alignedEnd_ = static_cast<int32_t>(qe - (n - endOffset));
        } else {
            alignedStart_ = static_cast<int32_t>(qs + (n - endOffset));
            alignedEnd_ = static_cast<int32_t>(qe - startOffset);
        }
    }
    return alignedStart_;
}

int32_t BamRecord::AlignedEnd() const
{
    if (alignedEnd_ == -1) AlignedStart();
    return alignedEnd_;
}

void BamRecord::ResetCachedPositions() const
{
    // Const because the positions are mutable cache state. AlignedStart returns a cached start
    // without a look at the record, so a change to the CIGAR, strand or query bounds shows only
    // after this has run.
    alignedStart_ = -1;
    alignedEnd_ = -1;
}

// --- identity

int32_t BamRecord::HoleNumber() const
{
    // Without the tag, "m1/42/100_250" gives 42 and "transcript/7" gives 7. The piece count is
    // checked for each form, so index 1 exists by the time it is read.
    const Tag zm = impl_.TagValue(BamRecordTag::HOLE_NUMBER);
    if (!zm.IsBlank()) return zm.ToInt32();

    const auto pieces = Split(FullName(), '/');
    if (pieces.at(0) == "transcript") {
        if (pieces.size() != 2) throw std::runtime_error{"malformed transcript record name"};
    } else if (pieces.size() != 3) {
        throw std::runtime_error{"malformed record name"};
    }
    // Throws for a piece that is not a number, such as the '?' UpdateName writes when the hole
    // number is unknown.
    return std::stoi(pieces[1]);
}

int32_t BamRecord::QueryStart() const
{
    return QueryBound(*this, BamRecordTag::QUERY_START, 0, "start");
}

int32_t BamRecord::QueryEnd() const
{
    return QueryBound(*this, BamRecordTag::QUERY_END, 1, "end");
}

RecordType BamRecord::Type() const
{
    // A failure here is an expected path: a record whose read group or read type cannot be
    // resolved is typed by its name instead.
    try {
        // The header's entry is read in place: the type is asked for every
        // record written and indexed, and a copy of the read group costs a
        // dozen strings.
        return RecordTypeFromReadType(header_.ReadGroupEntry(ReadGroupId()).ReadType());
    } catch (const std::exception&) {
        const std::string name = FullName();
        if (name.starts_with("transcript")) return RecordType::TRANSCRIPT;
        if (name.find("/ccs") != std::string::npos) return RecordType::CCS;
        return RecordType::UNKNOWN;
    }
}

std::string BamRecord::ReadGroupId() const
{
    const Tag rg = impl_.TagValue(BamRecordTag::READ_GROUP);
    // Empty stands for no read group; MovieName relies on it to choose between header and name.
    if (rg.IsBlank()) return {};
    return rg.ToString();
}

ReadGroupInfo BamRecord::ReadGroup() const
{
    return header_.ReadGroup(ReadGroupId());
}

std::string BamRecord::ReadGroupBaseId() const
{
    return header_.ReadGroupEntry(ReadGroupId()).BaseId();
}

int32_t BamRecord::ReadGroupNumericId() const
{
    return ReadGroupInfo::IdToInt(ReadGroupBaseId());
}

std::string BamRecord::MovieName() const
{
    const std::string id = ReadGroupId();
    // With an id, the header alone decides and the name is not consulted. Without one, the movie
    // is the text before the first slash, m1 for "m1/42/100_250".
    if (!id.empty()) return header_.ReadGroupEntry(id).MovieName();
    const std::string name = FullName();
    const auto pieces = Split(name, '/');
    if (pieces.empty()) throw std::runtime_error{"BAM record has invalid name: '" + name + "'"};
    return pieces.front();
}

BamRecord& BamRecord::UpdateName()
{
    // Asks for the tag first, because HoleNumber would otherwise fall back on the very name being
    // replaced.
    const std::string zmw = HasHoleNumber() ? std::to_string(HoleNumber()) : "?";
    // Type and MovieName may still read the old name, so the new one is collected apart and set at
    // the end.
    const RecordType type = Type();
    std::string name;
    if (type == RecordType::TRANSCRIPT) {
        name = "transcript/" + zmw;
    } else {
        name = MovieName() + "/" + zmw + "/";
        if (type == RecordType::CCS) {
            name += "ccs";
        } else {
            // Movie m1 with hole 42 and bounds 100 and 250 becomes "m1/42/100_250"; with no end
            // tag it is "m1/42/100_?", from which QueryEnd then reads 0.
            name += HasQueryStart() ? std::to_string(QueryStart()) : "?";
            name += "_";
            name += HasQueryEnd() ? std::to_string(QueryEnd()) : "?";
        }
    }
    impl_.Name(name);
    return *this;
}

// --- presence

bool BamRecord::HasAltLabelQV() const
{
    return impl_.HasTag(BamRecordTag::ALT_LABEL_QV);
}
bool BamRecord::HasAltLabelTag() const
{
    return impl_.HasTag(BamRecordTag::ALT_LABEL_TAG);
}
bool BamRecord::HasBarcodeQuality() const
{
    return impl_.HasTag(BamRecordTag::BARCODE_QUALITY);
}
bool BamRecord::HasBarcodes() const
{
    return impl_.HasTag(BamRecordTag::BARCODES);
}
bool BamRecord::HasDeletionQV() const
{
    return impl_.HasTag(BamRecordTag::DELETION_QV);
}
bool BamRecord::HasDeletionTag() const
{
    return impl_.HasTag(BamRecordTag::DELETION_TAG);
}
bool BamRecord::HasInsertionQV() const
{
    return impl_.HasTag(BamRecordTag::INSERTION_QV);
}
bool BamRecord::HasIPD() const
{
    return impl_.HasTag(BamRecordTag::IPD);
}
bool BamRecord::HasPreBaseFrames() const
{
    // Pre-base frames are another name for the IPD data; the setter, too, writes the same tag.
    return HasIPD();
}
bool BamRecord::HasLabelQV() const
{
    return impl_.HasTag(BamRecordTag::LABEL_QV);
}
bool BamRecord::HasLocalContextFlags() const
{
    return impl_.HasTag(BamRecordTag::LOCAL_CONTEXT_FLAGS);
}
bool BamRecord::HasMergeQV() const
{
    return impl_.HasTag(BamRecordTag::MERGE_QV);
}
bool BamRecord::HasNumPasses() const
{
    return impl_.HasTag(BamRecordTag::NUM_PASSES);
}
bool BamRecord::HasPkmean() const
{
    return impl_.HasTag(BamRecordTag::PKMEAN);
}
bool BamRecord::HasPkmean2() const
{
    return impl_.HasTag(BamRecordTag::PKMEAN2);
}
bool BamRecord::HasPkmid() const
{
    return impl_.HasTag(BamRecordTag::PKMID);
}
bool BamRecord::HasPkmid2() const
{
    return impl_.HasTag(BamRecordTag::PKMID2);
}
bool BamRecord::HasPrePulseFrames() const
{
    return impl_.HasTag(BamRecordTag::PRE_PULSE_FRAMES);
}
bool BamRecord::HasPulseCallWidth() const
{
    return impl_.HasTag(BamRecordTag::PULSE_CALL_WIDTH);
}
bool BamRecord::HasPulseExclusion() const
{
    return impl_.HasTag(BamRecordTag::PULSE_EXCLUSION_REASON);
}
bool BamRecord::HasPulseMergeQV() const
{
    return impl_.HasTag(BamRecordTag::PULSE_MERGE_QV);
}
bool BamRecord::HasPulseWidth() const
{
    return impl_.HasTag(BamRecordTag::PULSE_WIDTH);
}
bool BamRecord::HasQueryEnd() const
{
    return impl_.HasTag(BamRecordTag::QUERY_END);
}
bool BamRecord::HasQueryStart() const
{
    return impl_.HasTag(BamRecordTag::QUERY_START);
}
bool BamRecord::HasSignalToNoise() const
{
    return impl_.HasTag(BamRecordTag::SIGNAL_TO_NOISE);
}
bool BamRecord::HasStartFrame() const
{
    return impl_.HasTag(BamRecordTag::START_FRAME);
}
bool BamRecord::HasSubstitutionQV() const
{
    return impl_.HasTag(BamRecordTag::SUBSTITUTION_QV);
}
bool BamRecord::HasSubstitutionTag() const
{
    return impl_.HasTag(BamRecordTag::SUBSTITUTION_TAG);
}

// A present field always decodes to a value, so these answer as the others do.
bool BamRecord::HasHoleNumber() const
{
    return !impl_.TagValue(BamRecordTag::HOLE_NUMBER).IsBlank();
}
bool BamRecord::HasPulseCall() const
{
    return !impl_.TagValue(BamRecordTag::PULSE_CALL).IsBlank();
}
bool BamRecord::HasReadAccuracy() const
{
    return !impl_.TagValue(BamRecordTag::READ_ACCURACY).IsBlank();
}
bool BamRecord::HasScrapRegionType() const
{
    return !impl_.TagValue(BamRecordTag::SCRAP_REGION_TYPE).IsBlank();
}
bool BamRecord::HasScrapZmwType() const
{
    return !impl_.TagValue(BamRecordTag::SCRAP_ZMW_TYPE).IsBlank();
}

// --- ZMW-level tags

uint8_t BamRecord::BarcodeQuality() const
{
    const Tag bq = impl_.TagValue(BamRecordTag::BARCODE_QUALITY);
    // A stored 0 and a missing tag look alike here; HasBarcodeQuality tells them apart.
    return bq.IsBlank() ? 0 : bq.ToUInt8();
}

std::pair<int16_t, int16_t> BamRecord::Barcodes() const
{
    const Tag bc = impl_.TagValue(BamRecordTag::BARCODES);
    if (bc.IsBlank()) throw std::runtime_error{"barcode tag (bc) was requested but is missing"};
    if (bc.Kind() != TagKind::UINT16_ARRAY || bc.ToUInt16Array().size() != 2) {
        throw std::runtime_error{"barcode tag (bc) is malformed: should be a uint16_t array of size==2."};
    }
    const auto ids = bc.ToUInt16Array();
    // The stored ids are unsigned, the returned ones signed: numeric_cast throws for 40000, which
    // a plain cast would turn into -25536.
    return {boost::numeric_cast<int16_t>(ids[0]), boost::numeric_cast<int16_t>(ids[1])};
}

int16_t BamRecord::BarcodeForward() const
{
    return Barcodes().first;
}

int16_t BamRecord::BarcodeReverse() const
{
    return Barcodes().second;
}

Zelvor::BAM::LocalContextFlags BamRecord::LocalContextFlags() const
{
    return static_cast<Zelvor::BAM::LocalContextFlags>(
        impl_.TagValue(BamRecordTag::LOCAL_CONTEXT_FLAGS).ToUInt8());
}

int32_t BamRecord::NumPasses() const
{
    return impl_.TagValue(BamRecordTag::NUM_PASSES).ToInt32();
}

Accuracy BamRecord::ReadAccuracy() const
{
    return Accuracy{impl_.TagValue(BamRecordTag::READ_ACCURACY).ToFloat()};
}

VirtualRegionType BamRecord::ScrapRegionType() const
{
    const auto letter = static_cast<char>(impl_.TagValue(BamRecordTag::SCRAP_REGION_TYPE).ToUInt8());
    return VirtualRegionTypeMap::Lookup(letter);
}

ZmwType BamRecord::ScrapZmwType() const
{
    const auto letter = static_cast<char>(impl_.TagValue(BamRecordTag::SCRAP_ZMW_TYPE).ToUInt8());
    return ZmwTypeMap::Lookup(letter);
}

std::vector<float> BamRecord::SignalToNoise() const
{
    return impl_.TagValue(BamRecordTag::SIGNAL_TO_NOISE).ToFloatArray();
}

// --- setters

void BamRecord::CreateOrEditTag(const BamRecordTag tag, const Tag& value)
{
    if (impl_.HasTag(tag)) {
        impl_.EditTag(tag, value);
    } else {
        impl_.AddTag(tag, value);
    }
    // Comes after the write, so a write that throws leaves the map as it was. The map is dropped
    // for other per-pulse tags as well, not just for the pulse calls it is built from.
    if (BamRecordTags::IsPulse(tag)) p2bCache_.reset();
}

BamRecord& BamRecord::AltLabelQV(const QualityValues& altLabelQVs)
{
    // Quality values are stored as their FASTQ text; the other quality value setters do the same.
    CreateOrEditTag(BamRecordTag::ALT_LABEL_QV, Tag{altLabelQVs.Fastq()});
    return *this;
}

BamRecord& BamRecord::AltLabelTag(const std::string& tags)
{
    CreateOrEditTag(BamRecordTag::ALT_LABEL_TAG, Tag{tags});
    return *this;
}

BamRecord& BamRecord::BarcodeQuality(const uint8_t quality)
{
    CreateOrEditTag(BamRecordTag::BARCODE_QUALITY, Tag{quality});
    return *this;
}

BamRecord& BamRecord::Barcodes(const std::pair<int16_t, int16_t>& barcodeIds)
{
    // Both ids are converted before anything is written: a negative id such as -1 makes
    // numeric_cast throw, and the old tag stays.
    const auto forward = boost::numeric_cast<uint16_t>(barcodeIds.first);
    const auto reverse = boost::numeric_cast<uint16_t>(barcodeIds.second);
    CreateOrEditTag(BamRecordTag::BARCODES, Tag{std::vector<uint16_t>{forward, reverse}});
    return *this;
}

BamRecord& BamRecord::DeletionQV(const QualityValues& deletionQVs)
{
    CreateOrEditTag(BamRecordTag::DELETION_QV, Tag{deletionQVs.Fastq()});
    return *this;
}

BamRecord& BamRecord::DeletionTag(const std::string& tags)
{
    CreateOrEditTag(BamRecordTag::DELETION_TAG, Tag{tags});
    return *this;
}

BamRecord& BamRecord::HoleNumber(const int32_t holeNumber)
{
    // Leaves the name alone, unlike the setters for query bounds and read group; UpdateName
    // carries the new number into it.
    CreateOrEditTag(BamRecordTag::HOLE_NUMBER, Tag{holeNumber});
    return *this;
}

BamRecord& BamRecord::InsertionQV(const QualityValues& insertionQVs)
{
    CreateOrEditTag(BamRecordTag::INSERTION_QV, Tag{insertionQVs.Fastq()});
    return *this;
}

BamRecord& BamRecord::IPD(const Frames& frames, const FrameEncodingType encoding)
{
    CreateOrEditTag(BamRecordTag::IPD, FramesTag(frames, encoding));
    return *this;
}

BamRecord& BamRecord::PreBaseFrames(const Frames& frames, const FrameEncodingType encoding)
{
    return IPD(frames, encoding);
}

BamRecord& BamRecord::LabelQV(const QualityValues& labelQVs)
{
    CreateOrEditTag(BamRecordTag::LABEL_QV, Tag{labelQVs.Fastq()});
    return *this;
}

BamRecord& BamRecord::LocalContextFlags(const Zelvor::BAM::LocalContextFlags flags)
{
    CreateOrEditTag(BamRecordTag::LOCAL_CONTEXT_FLAGS, Tag{static_cast<uint8_t>(flags)});
    return *this;
}

BamRecord& BamRecord::MergeQV(const QualityValues& mergeQVs)
{
    CreateOrEditTag(BamRecordTag::MERGE_QV, Tag{mergeQVs.Fastq()});
    return *this;
}

BamRecord& BamRecord::NumPasses(const int32_t numPasses)
{
    CreateOrEditTag(BamRecordTag::NUM_PASSES, Tag{numPasses});
    return *this;
}

BamRecord& BamRecord::Pkmean(const std::vector<uint16_t>& encodedPhotons)
{
    // Takes levels that are already scaled and stores them untouched; the float overload scales
    // them first. The other photon setters split the work the same way.
    CreateOrEditTag(BamRecordTag::PKMEAN, Tag{encodedPhotons});
    return *this;
}

BamRecord& BamRecord::Pkmean(const std::vector<float>& photons)
{
    return Pkmean(EncodePhotons(photons));
}

BamRecord& BamRecord::Pkmean2(const std::vector<uint16_t>& encodedPhotons)
{
    CreateOrEditTag(BamRecordTag::PKMEAN2, Tag{encodedPhotons});
    return *this;
}

BamRecord& BamRecord::Pkmean2(const std::vector<float>& photons)
{
    return Pkmean2(EncodePhotons(photons));
}

BamRecord& BamRecord::Pkmid(const std::vector<uint16_t>& encodedPhotons)
{
    CreateOrEditTag(BamRecordTag::PKMID, Tag{encodedPhotons});
    return *this;
}

BamRecord& BamRecord::Pkmid(const std::vector<float>& photons)
{
    return Pkmid(EncodePhotons(photons));
}

BamRecord& BamRecord::Pkmid2(const std::vector<uint16_t>& encodedPhotons)
{
    CreateOrEditTag(BamRecordTag::PKMID2, Tag{encodedPhotons});
    return *this;
}

BamRecord& BamRecord::Pkmid2(const std::vector<float>& photons)
{
    return Pkmid2(EncodePhotons(photons));
}

BamRecord& BamRecord::PrePulseFrames(const Frames& frames, const FrameEncodingType encoding)
{
    CreateOrEditTag(BamRecordTag::PRE_PULSE_FRAMES, FramesTag(frames, encoding));
    return *this;
}

BamRecord& BamRecord::PulseCall(const std::string& tags)
{
    // The pulse-to-base map is derived from these characters, so a map built earlier no longer
    // fits once they change.
    CreateOrEditTag(BamRecordTag::PULSE_CALL, Tag{tags});
    return *this;
}

BamRecord& BamRecord::PulseCallWidth(const Frames& frames, const FrameEncodingType encoding)
{
    CreateOrEditTag(BamRecordTag::PULSE_CALL_WIDTH, FramesTag(frames, encoding));
    return *this;
}

BamRecord& BamRecord::PulseExclusionReason(const std::vector<Zelvor::BAM::PulseExclusionReason>& reasons)
{
    std::vector<uint8_t> codes;
    codes.reserve(reasons.size());
    for (const auto reason : reasons) codes.push_back(static_cast<uint8_t>(reason));
    CreateOrEditTag(BamRecordTag::PULSE_EXCLUSION_REASON, Tag{std::move(codes)});
    return *this;
}

BamRecord& BamRecord::PulseMergeQV(const QualityValues& pulseMergeQVs)
{
    CreateOrEditTag(BamRecordTag::PULSE_MERGE_QV, Tag{pulseMergeQVs.Fastq()});
    return *this;
}

BamRecord& BamRecord::PulseWidth(const Frames& frames, const FrameEncodingType encoding)
{
    CreateOrEditTag(BamRecordTag::PULSE_WIDTH, FramesTag(frames, encoding));
    return *this;
}

BamRecord& BamRecord::QueryEnd(const int32_t queryEnd)
{
    // The tag goes first because UpdateName builds the name from it.
    CreateOrEditTag(BamRecordTag::QUERY_END, Tag{queryEnd});
    return UpdateName();
}

BamRecord& BamRecord::QueryStart(const int32_t queryStart)
{
    CreateOrEditTag(BamRecordTag::QUERY_START, Tag{queryStart});
    // Setting the start before the end gives the interim name "m1/42/100_?", which the later
    // QueryEnd call completes.
    return UpdateName();
}

BamRecord& BamRecord::ReadAccuracy(const Accuracy& accuracy)
{
    CreateOrEditTag(BamRecordTag::READ_ACCURACY, Tag{static_cast<float>(accuracy)});
    return *this;
}

BamRecord& BamRecord::ReadGroup(const ReadGroupInfo& readGroup)
{
    // Only the id enters the record. The header is not extended, so ReadGroup can find the group
    // only if the header holds it already.
    return ReadGroupId(readGroup.Id());
}

BamRecord& BamRecord::ReadGroupId(const std::string& id)
{
    // Written before the rename, since Type and MovieName look up the new group through this id.
    CreateOrEditTag(BamRecordTag::READ_GROUP, Tag{id});
    return UpdateName();
}

BamRecord& BamRecord::ScrapRegionType(const VirtualRegionType type)
{
    CreateOrEditTag(BamRecordTag::SCRAP_REGION_TYPE, Tag{static_cast<uint8_t>(type)});
    return *this;
}

BamRecord& BamRecord::ScrapRegionType(const char type)
{
    // Whether plain char is signed depends on the platform; the step through int8_t gives the same
    // number on each. This overload stores an int32_t, the one for the enum a uint8_t.
    CreateOrEditTag(BamRecordTag::SCRAP_REGION_TYPE, Tag{static_cast<int32_t>(static_cast<int8_t>(type))});
    return *this;
}

BamRecord& BamRecord::ScrapZmwType(const ZmwType type)
{
    CreateOrEditTag(BamRecordTag::SCRAP_ZMW_TYPE, Tag{static_cast<uint8_t>(type)});
    return *this;
}

BamRecord& BamRecord::ScrapZmwType(const char type)
{
    CreateOrEditTag(BamRecordTag::SCRAP_ZMW_TYPE, Tag{static_cast<int32_t>(static_cast<int8_t>(type))});
    return *this;
}

BamRecord& BamRecord::SignalToNoise(const std::vector<float>& snr)
{
    CreateOrEditTag(BamRecordTag::SIGNAL_TO_NOISE, Tag{snr});
    return *this;
}

BamRecord& BamRecord::StartFrame(const std::vector<uint32_t>& startFrame)
{
    CreateOrEditTag(BamRecordTag::START_FRAME, Tag{startFrame});
    return *this;
}

BamRecord& BamRecord::SubstitutionQV(const QualityValues& substitutionQVs)
{
    CreateOrEditTag(BamRecordTag::SUBSTITUTION_QV, Tag{substitutionQVs.Fastq()});
    return *this;
}

BamRecord& BamRecord::SubstitutionTag(const std::string& tags)
{
    CreateOrEditTag(BamRecordTag::SUBSTITUTION_TAG, Tag{tags});
    return *this;
}

// Scales by photonFactor and drops the fraction: 12.34 becomes 123, and 7000 ends at 65535. The
// result has one entry for each input value, in the same order.
std::vector<uint16_t> BamRecord::EncodePhotons(const std::vector<float>& data)
{
    // Saturates rather than wraps: a photon level outside the stored range
    // must not come back as a small or huge unrelated value.
    std::vector<uint16_t> encoded;
    encoded.reserve(data.size());
    for (const float value : data) {
        const float scaled = std::trunc(value * photonFactor);
        // Written as a negation to catch NaN, which compares false with any number; it becomes 0
        // together with negatives and values under 0.1. With scaled <= 0.0F, NaN would go on to
        // the integer cast, where the behavior is undefined.
        if (!(scaled > 0.0F)) {
            encoded.push_back(0);
        } else if (scaled >= static_cast<float>(std::numeric_limits<uint16_t>::max())) {
            encoded.push_back(std::numeric_limits<uint16_t>::max());
        } else {
            // Here scaled is a whole number from 1 to 65534, so the cast loses nothing.
            encoded.push_back(static_cast<uint16_t>(scaled));
        }
    }
    return encoded;
}

}  // namespace Zelvor::BAM
