#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <htslib/sam.h>

#include "bam/record/BamRecordTag.h"
#include "bam/record/Cigar.h"
#include "bam/record/QualityValues.h"
#include "bam/record/Tag.h"

namespace Zelvor::BAM {

struct HtslibRecordDeleter
{
    void operator()(bam1_t* record) const noexcept
    {
        if (record != nullptr) bam_destroy1(record);
    }
};

// One BAM record at the level of the file format: an htslib record whose
// name, bases, qualities, CIGAR and aux fields are edited in place, plus a
// lazily built map from tag name to the position of its field, so that tag
// lookups need not scan the aux bytes.
//
// A record read from a file is outside input: the walk over its aux area is
// bounded by the data block and fails on malformed fields.
//
// Not safe for concurrent use, not even for const calls: they may rebuild the
// tag map.
class BamRecordImpl
{
public:
    // BAM stores the name with its NUL in at most 255 bytes.
    static constexpr size_t MAX_NAME_LENGTH = 254;

    BamRecordImpl();
    BamRecordImpl(const BamRecordImpl& other);
    BamRecordImpl(BamRecordImpl&& other) noexcept;
    BamRecordImpl& operator=(const BamRecordImpl& other);
    BamRecordImpl& operator=(BamRecordImpl&& other) noexcept;
    virtual ~BamRecordImpl();

    // A deep copy of an htslib record.
    static BamRecordImpl FromRawData(const std::shared_ptr<bam1_t>& rawData);

    // The htslib record, shared: writers hand it to htslib, and core fields
    // are read and set on it directly.
    std::shared_ptr<bam1_t> RawRecord() const { return d_; }
    // Whether no other record or caller holds this record's raw storage, so
    // that it can be filled anew without changing anything seen elsewhere.
    bool HoldsItsStorageAlone() const { return d_ && d_.use_count() == 1; }

    std::string Name() const;
    // Fails for a name longer than MAX_NAME_LENGTH.
    BamRecordImpl& Name(const std::string& name);

    std::string Sequence() const;
    int32_t SequenceLength() const;
    // Empty when the record has no bases or no qualities.
    QualityValues Qualities() const;

    // An empty qualities text stores QUAL as missing (all bytes 0xFF).
    BamRecordImpl& SetSequenceAndQualities(const std::string& sequence, const std::string& qualities = {});
    // qualities is null, empty, or holds at least sequenceLength characters.
    BamRecordImpl& SetSequenceAndQualities(const char* sequence, size_t sequenceLength,
                                           const char* qualities);
    // As above, with the bases already packed two to a byte.
    BamRecordImpl& SetPreencodedSequenceAndQualities(const char* encodedSequence, size_t sequenceLength,
                                                     const char* qualities);

    Cigar CigarData() const;
    BamRecordImpl& CigarData(const Cigar& cigar);
    BamRecordImpl& CigarData(const std::string& cigarString);
    // Writes the operations into the CIGAR area as they are.
    void SetCigarData(const Cigar& cigar);

    TagCollection Tags() const;
    BamRecordImpl& Tags(const TagCollection& tags);

    bool HasTag(const std::string& tagName) const;
    // The offset of the field's type byte from the start of the aux area, or
    // -1 when absent; fails for a name that is not two characters long.
    int32_t TagOffset(const std::string& tagName) const;
    // A blank tag when the field is absent or the name malformed.
    Tag TagValue(const std::string& tagName) const;
    // Appends a field; false when the name is malformed or the field exists.
    bool AddTag(const std::string& tagName, const Tag& value,
                TagModifier additionalModifier = TagModifier::NO_MODIFIER);
    // Replaces a field, moving it to the end of the aux area; false when the
    // name is malformed or the field is absent. A value that cannot be
    // encoded fails before anything changes.
    bool EditTag(const std::string& tagName, const Tag& newValue,
                 TagModifier additionalModifier = TagModifier::NO_MODIFIER);
    bool RemoveTag(const std::string& tagName);
    // AddTag for each tag of the collection in its (name) order, the data
    // block grown once for all of them; returns the number added. A value
    // that cannot be encoded fails before anything changes.
    size_t AddTags(const TagCollection& tags);
    // As AddTags for (name, value) pairs already in name order without repeats.
    size_t AddSortedTags(const std::vector<std::pair<std::string, Tag>>& tags);
    // Appends complete aux fields (name, type code and value each, as BAM
    // stores them) that the caller encoded, growing the data block once. The
    // record must not carry any of them yet: nothing is searched or replaced.
    // Fails on a field that runs past `length`.
    void AppendEncodedFields(const uint8_t* fields, size_t length);

    bool HasTag(BamRecordTag tag) const;
    Tag TagValue(BamRecordTag tag) const;
    bool AddTag(BamRecordTag tag, const Tag& value,
                TagModifier additionalModifier = TagModifier::NO_MODIFIER);
    bool EditTag(BamRecordTag tag, const Tag& newValue,
                 TagModifier additionalModifier = TagModifier::NO_MODIFIER);
    bool RemoveTag(BamRecordTag tag);

    // Rebuilds the tag map; call it after filling the raw record through
    // htslib. Fails on an unknown field type or a field that runs past the
    // data block.
    void UpdateTagMap() const;

    // Whether CIGARs of more than 65535 operations are stored in the CIGAR
    // area (every htslib we link can) or moved into the CG tag behind a
    // placeholder. Decided at start-up from htslib's version; tests switch it
    // to reach the CG path. Returns the previous setting.
    static bool LongCigarSupport(bool supported);
    static bool LongCigarSupport();

private:
    void InitializeData();
    // Grows the data block to hold newLength bytes, keeping its contents.
    void MaybeReallocData(size_t newLength);
    // Moves the bytes from 'from' to the end of the used block so that they
    // start at 'to', after growing the block; sets l_data.
    void ShiftTail(size_t from, size_t to);
    BamRecordImpl& SetSequenceAndQualitiesInternal(const char* sequence, size_t sequenceLength,
                                                   const char* qualities, bool isPreencoded);
    size_t AuxStart() const;
    size_t AuxLength() const;
    bool AppendTag(const std::string& tagName, char typeCode, const std::vector<uint8_t>& bytes);
    template <typename NamedTags>
    size_t AddTagsInOrder(const NamedTags& tags);
    bool RemoveTagImpl(const std::string& tagName);

    std::shared_ptr<bam1_t> d_;
    // (tag key, offset of its type byte), in aux order; a name met twice
    // counts at its last place. A record holds a few dozen tags at most:
    // a flat list is built with one allocation and searched faster than a
    // tree, and every record read from a file builds it.
    mutable std::vector<std::pair<uint16_t, int32_t>> tagOffsets_;
};

}  // namespace Zelvor::BAM
