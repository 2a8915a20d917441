/*
 * Keeps one alignment record in a single htslib data block, where name, CIGAR, packed bases,
 * qualities and tags lie one behind the other. Setting a field first moves what lies behind it
 * with ShiftTail, which grows the block when needed, and then writes the new bytes and their
 * length in the core. Tags are found through a map of offsets counted from the start of the tag
 * area, so changes to name, CIGAR or bases leave the map valid, while tag changes extend or
 * rebuild it. Growth may move the block, so a pointer into it must be taken again after any such
 * call.
 */
#include "bam/record/BamRecordImpl.h"

#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "bam/record/BamRecordTags.h"
#include "bam/record/BamTagCodec.h"

namespace Zelvor::BAM {

namespace {

// One switch for the whole process, not for each record: both CigarData methods consult it, so
// changing it alters how CIGARs already stored are read.
std::atomic<bool> longCigarSupport{DoesHtslibSupportLongCigar()};

constexpr size_t initialDataSize = 2048;
// The BAM format counts CIGAR operations in 16 bits, and this is the largest number that fits.
constexpr size_t maxCigarOperationsInCigarArea = 65535;

// Packs the two characters of a tag name into one number, so that a lookup compares integers, not
// strings. NM gives 78 * 256 + 77 = 20045.
uint16_t TagKey(const char first, const char second)
{
    // The casts to uint8_t keep a character above 127 from entering the sum as a negative number.
    return static_cast<uint16_t>(static_cast<uint8_t>(first) * 256 + static_cast<uint8_t>(second));
}

// Reads two characters without checking the length, so callers test for a size of 2 first.
uint16_t TagKey(const std::string& name)
{
    return TagKey(name[0], name[1]);
}

// The first character goes into the low byte, the reverse of TagKey. Filling and reading the table
// both go through here, so they agree on the order: A and C give 65 + 67 * 256 = 17217.
size_t PairIndex(const char first, const char second)
{
    return static_cast<size_t>(static_cast<uint8_t>(first)) |
           static_cast<size_t>(static_cast<uint8_t>(second)) << 8;
}

// The packed byte of every pair of characters, so that each pair of bases of
// every record written costs one lookup.
const std::array<uint8_t, 65536>& PackedPairs()
{
    // Built on the first call, and the language guarantees that concurrent first calls build it
    // once. The entry for A and C is 0x12, since their 4-bit codes are 1 and 2.
    static const std::unique_ptr<const std::array<uint8_t, 65536>> table = [] {
        auto pairs = std::make_unique<std::array<uint8_t, 65536>>();
        for (unsigned first = 0; first < 256; ++first) {
            for (unsigned second = 0; second < 256; ++second) {
                (*pairs)[PairIndex(static_cast<char>(first), static_cast<char>(second))] =
                    static_cast<uint8_t>(seq_nt16_table[first] << 4 | seq_nt16_table[second]);
            }
        }
        return pairs;
    }();
    return *table;
}

// Quality characters less 33, each byte modulo 256 as it would be alone,
// eight at a time: the compiler leaves the plain loop unvectorized, since the
// two buffers might overlap, and every record written goes through it.
void StoreQualities(uint8_t* out, const char* qualities, const size_t length)
{
    constexpr uint64_t high = 0x8080808080808080ULL;
    constexpr uint64_t offsets = 0x2121212121212121ULL;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word = 0;
        // Copying through memcpy lets both buffers start at any address; a direct 64-bit read
        // would need alignment.
        std::memcpy(&word, qualities + i, sizeof word);
        // No borrow crosses a byte: the high bits are set before and mended after.
        const uint64_t less = ((word | high) - (offsets & ~high)) ^ ((word ^ ~offsets) & high);
        std::memcpy(out + i, &less, sizeof less);
    }
    // Handles the up to seven characters that do not fill a word.
    for (; i < length; ++i) out[i] = static_cast<uint8_t>(qualities[i] - 33);
}

}  // namespace

BamRecordImpl::BamRecordImpl()
{
    InitializeData();
}

// Duplicates the whole block, so the two records share no data. The offsets can be copied as they
// are because they are relative to the tag area, not addresses.
BamRecordImpl::BamRecordImpl(const BamRecordImpl& other) : tagOffsets_{other.tagOffsets_}
{
    bam1_t* copy = bam_dup1(other.d_.get());
    if (copy == nullptr) throw std::bad_alloc{};
    d_ = std::shared_ptr<bam1_t>(copy, HtslibRecordDeleter{});
}

// Leaves the source without a block. It can be assigned to or destroyed, but its fields must not
// be read before it has been given a new one.
BamRecordImpl::BamRecordImpl(BamRecordImpl&& other) noexcept
    : d_{std::move(other.d_)}, tagOffsets_{std::move(other.tagOffsets_)}
{
    // The offsets would otherwise describe a block the source no longer has.
    other.tagOffsets_.clear();
}

BamRecordImpl& BamRecordImpl::operator=(const BamRecordImpl& other)
{
    if (this == &other) return *this;
    // A moved-from record has no block for bam_copy1 to copy into, so it gets a fresh one first.
    if (!d_) InitializeData();
    if (bam_copy1(d_.get(), other.d_.get()) == nullptr) throw std::bad_alloc{};
    tagOffsets_ = other.tagOffsets_;
    return *this;
}

BamRecordImpl& BamRecordImpl::operator=(BamRecordImpl&& other) noexcept
{
    if (this == &other) return *this;
    d_ = std::move(other.d_);
    tagOffsets_ = std::move(other.tagOffsets_);
    other.tagOffsets_.clear();
    return *this;
}

BamRecordImpl::~BamRecordImpl() = default;

// Copies the caller's record, so later changes to either do not show in the other. The tag map
// stays empty here and is filled by the first tag lookup.
BamRecordImpl BamRecordImpl::FromRawData(const std::shared_ptr<bam1_t>& rawData)
{
    BamRecordImpl result;
    if (bam_copy1(result.d_.get(), rawData.get()) == nullptr) throw std::bad_alloc{};
    return result;
}

// Builds an empty, unmapped record. The new block replaces the current one only at the end, so a
// failed allocation leaves the object as it was.
void BamRecordImpl::InitializeData()
{
    bam1_t* raw = bam_init1();
    if (raw == nullptr) throw std::bad_alloc{};
    // Takes ownership before the next allocation, so that the record is freed if that one throws.
    std::shared_ptr<bam1_t> handle{raw, HtslibRecordDeleter{}};

    // htslib frees the block with free(), so it is allocated the C way. Only
    // the empty name is in use; the rest is written before it is read.
    raw->data = static_cast<uint8_t*>(std::malloc(initialDataSize));
    if (raw->data == nullptr) throw std::bad_alloc{};
    std::memset(raw->data, 0, 4);
    raw->m_data = initialDataSize;
    raw->l_data = 4;

    auto& core = raw->core;
    // The empty name takes four bytes: its terminating NUL and three more, which keep the CIGAR
    // behind it 4-byte aligned.
    core.l_qname = 4;
    core.l_extranul = 3;
    // In htslib -1 stands for no reference and no position, and a mapping quality of 255 means
    // that none is available.
    core.tid = -1;
    core.pos = -1;
    core.mtid = -1;
    core.mpos = -1;
    core.qual = 255;
    core.flag = BAM_FUNMAP;
    core.bin = 0;
    core.n_cigar = 0;
    core.l_qseq = 0;
    core.isize = 0;

    d_ = std::move(handle);
    tagOffsets_.clear();
}

// Makes room for newLength bytes in total, not for that many more. It leaves l_data alone, so the
// caller sets the used length itself.
void BamRecordImpl::MaybeReallocData(const size_t newLength)
{
    // l_data is a signed int in htslib.
    if (newLength > static_cast<size_t>(INT_MAX)) throw std::runtime_error{"BAM record data exceeds 2 GiB"};
    if (newLength <= d_->m_data) return;
    // Rounding up to a power of two, such as 3000 to 4096, keeps a series of small additions from
    // reallocating each time. With the limit above, the result is at most 2^31 and fits the 32-bit
    // m_data.
    const size_t capacity = std::bit_ceil(newLength);

    uint8_t* grown = nullptr;
    if ((bam_get_mempolicy(d_.get()) & BAM_USER_OWNS_DATA) != 0) {
        // The caller owns the old block: copy out of it and own the new one.
        grown = static_cast<uint8_t*>(std::malloc(capacity));
        if (grown == nullptr) throw std::bad_alloc{};
        std::memcpy(grown, d_->data, static_cast<size_t>(d_->l_data));
        // With the flag cleared, htslib will free the new block along with the record; the old one
        // stays with its owner.
        bam_set_mempolicy(d_.get(), bam_get_mempolicy(d_.get()) & ~static_cast<uint32_t>(BAM_USER_OWNS_DATA));
    } else {
        // The result goes into a separate variable because a failed realloc leaves the old block
        // allocated, and d_ must still point to it.
        grown = static_cast<uint8_t*>(std::realloc(d_->data, capacity));
        if (grown == nullptr) throw std::bad_alloc{};
    }
    d_->data = grown;
    d_->m_data = static_cast<uint32_t>(capacity);
}

// Moves everything from offset 'from' to the end of the data so that it starts at 'to', opening or
// closing a gap. When a name field grows from 4 to 8 bytes, all behind it moves up by 4. 'from'
// must not exceed l_data, as the tail length is unsigned. The caller still has to write the field
// and update its length in the core.
void BamRecordImpl::ShiftTail(const size_t from, const size_t to)
{
    const size_t used = static_cast<size_t>(d_->l_data);
    const size_t tailLength = used - from;
    MaybeReallocData(to + tailLength);
    // The old and new places usually overlap, which memmove allows and memcpy does not.
    std::memmove(d_->data + to, d_->data + from, tailLength);
    d_->l_data = static_cast<int>(to + tailLength);
}

// Sums the sizes of the fields before the tags: the name, 4 bytes per CIGAR operation, half a byte
// per base rounded up, and one byte per quality. A name field of 8 bytes, 2 operations and 5 bases
// give 8 + 8 + 3 + 5 = 24.
size_t BamRecordImpl::AuxStart() const
{
    const auto& core = d_->core;
    const size_t start = core.l_qname + 4 * static_cast<size_t>(core.n_cigar) +
                         (static_cast<size_t>(core.l_qseq) + 1) / 2 + static_cast<size_t>(core.l_qseq);
    // A negative base count wraps around in the unsigned sum above, so its sign is tested
    // separately.
    if (core.l_qseq < 0 || start > static_cast<size_t>(d_->l_data)) {
        throw std::runtime_error{"corrupt BAM record: fields exceed the data block"};
    }
    return start;
}

size_t BamRecordImpl::AuxLength() const
{
    return static_cast<size_t>(d_->l_data) - AuxStart();
}

std::string BamRecordImpl::Name() const
{
    const char* name = bam_get_qname(d_.get());
    // Stops at the first NUL, which drops the padding, and never looks beyond the name field.
    return std::string(name, ::strnlen(name, d_->core.l_qname));
}

BamRecordImpl& BamRecordImpl::Name(const std::string& name)
{
    if (name.size() > MAX_NAME_LENGTH) {
        throw std::runtime_error{"record name of " + std::to_string(name.size()) +
                                 " characters is longer than BAM allows (" + std::to_string(MAX_NAME_LENGTH) +
                                 ")"};
    }
    // The CIGAR words that follow must start 4-byte aligned, so the name is
    // padded with 1 to 4 extra NULs.
    const size_t withNul = name.size() + 1;
    // At least one NUL is added even when the length already fits: 3 characters and their NUL make
    // 4 bytes and get 4 more, while 4 characters make 5 and get 3. Both fields end up 8 bytes
    // long.
    const size_t extraNuls = 4 - withNul % 4;
    const size_t newLength = withNul + extraNuls;

    // Needs the old l_qname to find the tail, so the core is updated only afterwards.
    ShiftTail(d_->core.l_qname, newLength);
    std::memcpy(d_->data, name.data(), name.size());
    std::memset(d_->data + name.size(), 0, 1 + extraNuls);
    d_->core.l_qname = static_cast<uint16_t>(newLength);
    d_->core.l_extranul = static_cast<uint8_t>(extraNuls);
    return *this;
}

// Unpacks the 4-bit codes into letters. The codes do not keep case, so bases written in lower case
// come back in upper case.
std::string BamRecordImpl::Sequence() const
{
    const int32_t length = d_->core.l_qseq;
    std::string bases(static_cast<size_t>(std::max(length, 0)), '\0');
    const uint8_t* packed = bam_get_seq(d_.get());
    for (int32_t i = 0; i < length; ++i) bases[static_cast<size_t>(i)] = seq_nt16_str[bam_seqi(packed, i)];
    return bases;
}

int32_t BamRecordImpl::SequenceLength() const
{
    return d_->core.l_qseq;
}

QualityValues BamRecordImpl::Qualities() const
{
    const int32_t length = d_->core.l_qseq;
    const uint8_t* qual = bam_get_qual(d_.get());
    // A first byte of 0xFF is BAM's mark for absent qualities; the setter fills the whole field
    // with it when none are given.
    if (length <= 0 || qual[0] == 0xFF) return {};
    QualityValues values;
    values.reserve(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) values.emplace_back(qual[i]);
    return values;
}

BamRecordImpl& BamRecordImpl::SetSequenceAndQualities(const std::string& sequence,
                                                      const std::string& qualities)
{
    if (!qualities.empty() && qualities.size() != sequence.size()) {
        throw std::runtime_error{"If QUAL provided, must be of the same length as SEQ"};
    }
    // Empty qualities are passed on as null, which stores them as absent.
    return SetSequenceAndQualitiesInternal(sequence.data(), sequence.size(),
                                           qualities.empty() ? nullptr : qualities.c_str(), false);
}

BamRecordImpl& BamRecordImpl::SetSequenceAndQualities(const char* sequence, const size_t sequenceLength,
                                                      const char* qualities)
{
    return SetSequenceAndQualitiesInternal(sequence, sequenceLength, qualities, false);
}

BamRecordImpl& BamRecordImpl::SetPreencodedSequenceAndQualities(const char* encodedSequence,
                                                                const size_t sequenceLength,
                                                                const char* qualities)
{
    return SetSequenceAndQualitiesInternal(encodedSequence, sequenceLength, qualities, true);
}

// Replaces bases and qualities together, since both have the same length and lie next to each
// other. The inputs must not point into this record's own block, because making room may move or
// overwrite it.
BamRecordImpl& BamRecordImpl::SetSequenceAndQualitiesInternal(const char* sequence,
                                                              const size_t sequenceLength,
                                                              const char* qualities, const bool isPreencoded)
{
    if (sequenceLength > static_cast<size_t>(INT32_MAX))
        throw std::runtime_error{"sequence too long for BAM"};
    // Both a null pointer and an empty text mean that there are no qualities.
    const bool hasQualities = qualities != nullptr && qualities[0] != '\0';
    // A shorter qualities text would be read past its end.
    if (hasQualities && ::strnlen(qualities, sequenceLength) < sequenceLength) {
        throw std::runtime_error{"If QUAL provided, must be of the same length as SEQ"};
    }

    const size_t oldLength = static_cast<size_t>(d_->core.l_qseq);
    const size_t packedLength = (sequenceLength + 1) / 2;
    const size_t seqStart = d_->core.l_qname + 4 * static_cast<size_t>(d_->core.n_cigar);
    // Only the tags are moved; the old bases and qualities are about to be overwritten. Their old
    // length must therefore be read before l_qseq changes. Going from 4 to 5 bases moves the tags
    // from 2 + 4 = 6 to 3 + 5 = 8 bytes behind the CIGAR.
    ShiftTail(seqStart + (oldLength + 1) / 2 + oldLength, seqStart + packedLength + sequenceLength);
    d_->core.l_qseq = static_cast<int32_t>(sequenceLength);

    uint8_t* packed = d_->data + seqStart;
    if (isPreencoded) {
        // A caller without bases may pass no buffer at all.
        if (packedLength > 0) std::memcpy(packed, sequence, packedLength);
    } else {
        // Two bases to a byte, the first in the high half, one lookup per pair.
        const std::array<uint8_t, 65536>& pairs = PackedPairs();
        // With 5 bases the loop packs two pairs into bytes 0 and 1, and the last base goes into
        // the high half of byte 2, whose low half stays zero.
        size_t i = 0;
        for (; i + 1 < sequenceLength; i += 2) packed[i / 2] = pairs[PairIndex(sequence[i], sequence[i + 1])];
        if (i < sequenceLength)
            packed[i / 2] = static_cast<uint8_t>(seq_nt16_table[static_cast<uint8_t>(sequence[i])] << 4);
    }

    uint8_t* qual = packed + packedLength;
    if (hasQualities) {
        StoreQualities(qual, qualities, sequenceLength);
    } else {
        std::memset(qual, 0xFF, sequenceLength);
    }
    return *this;
}

// Returns the real operations even if the CIGAR area holds only the placeholder for a long CIGAR,
// which is the case when its first operation soft-clips the entire sequence of a placed record.
// With long CIGAR support on, the stored words are returned as they are.
Cigar BamRecordImpl::CigarData() const
{
    const auto& core = d_->core;
    const uint32_t* words = bam_get_cigar(d_.get());
    // Declared out here because 'source' may point into it until the loop at the end is done.
    std::vector<uint32_t> cgWords;
    const uint32_t* source = words;
    size_t count = core.n_cigar;

    if (!LongCigarSupport() && count != 0 && core.tid >= 0 && core.pos >= 0 &&
        bam_cigar_op(words[0]) == BAM_CSOFT_CLIP &&
        bam_cigar_oplen(words[0]) == static_cast<uint32_t>(core.l_qseq)) {
        const Tag cg = TagValue("CG");
        // Without a usable CG array, the soft clip is taken as a real one and the stored words are
        // returned.
        if (cg.Kind() == TagKind::UINT32_ARRAY) {
            cgWords = cg.ToUInt32Array();
            if (!cgWords.empty()) {
                source = cgWords.data();
                count = cgWords.size();
            }
        }
    }

    Cigar cigar;
    cigar.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        cigar.emplace_back(static_cast<CigarOperationType>(bam_cigar_op(source[i])),
                           bam_cigar_oplen(source[i]));
    }
    return cigar;
}

// Writes the operations into the CIGAR area as given and does not touch the CG tag, which is left
// to CigarData.
void BamRecordImpl::SetCigarData(const Cigar& cigar)
{
    const size_t count = cigar.size();
    if (count > UINT32_MAX) throw std::runtime_error{"too many CIGAR operations"};
    const size_t cigarStart = d_->core.l_qname;
    ShiftTail(cigarStart + 4 * static_cast<size_t>(d_->core.n_cigar), cigarStart + 4 * count);
    d_->core.n_cigar = static_cast<uint32_t>(count);
    for (size_t i = 0; i < count; ++i) {
        // The length sits above the 4 bits of the operation code: a match of 10 is 10 * 16 + 0 =
        // 160.
        const uint32_t word = (cigar[i].Length() << BAM_CIGAR_SHIFT) |
                              (static_cast<uint32_t>(cigar[i].Type()) & BAM_CIGAR_MASK);
        std::memcpy(d_->data + cigarStart + 4 * i, &word, sizeof word);
    }
}

BamRecordImpl& BamRecordImpl::CigarData(const Cigar& cigar)
{
    if (LongCigarSupport() || cigar.size() <= maxCigarOperationsInCigarArea) {
        // A CG tag from an earlier long CIGAR would describe operations that the record no longer
        // has.
        if (HasTag("CG")) RemoveTag("CG");
        SetCigarData(cigar);
        return *this;
    }

    // An htslib that cannot store the operations gets a placeholder that
    // spans the same reference, and the real operations go into CG.
    uint64_t referenceSpan = 0;
    std::vector<uint32_t> words;
    words.reserve(cigar.size());
    for (const auto& op : cigar) {
        const auto type = op.Type();
        // These are the operations that advance along the reference. 5M2I3D spans 5 + 3 = 8
        // positions, as the insertion adds none.
        if (type == CigarOperationType::ALIGNMENT_MATCH || type == CigarOperationType::DELETION ||
            type == CigarOperationType::REFERENCE_SKIP || type == CigarOperationType::SEQUENCE_MATCH ||
            type == CigarOperationType::SEQUENCE_MISMATCH) {
            referenceSpan += op.Length();
        }
        words.push_back((op.Length() << BAM_CIGAR_SHIFT) | (static_cast<uint32_t>(type) & BAM_CIGAR_MASK));
    }
    // Summed in 64 bits and checked before the cast below narrows it, and before anything in the
    // record changes.
    CigarOperation::CheckLength(referenceSpan);
    Cigar placeholder;
    // The soft clip takes the sequence length as it is now, and reading recognises the placeholder
    // only while the two are equal.
    placeholder.emplace_back(CigarOperationType::SOFT_CLIP, static_cast<uint32_t>(SequenceLength()));
    placeholder.emplace_back(CigarOperationType::REFERENCE_SKIP, static_cast<uint32_t>(referenceSpan));

    SetCigarData(placeholder);
    const Tag cg{std::move(words)};
    if (HasTag("CG")) {
        EditTag("CG", cg);
    } else {
        AddTag("CG", cg);
    }
    return *this;
}

BamRecordImpl& BamRecordImpl::CigarData(const std::string& cigarString)
{
    return CigarData(Cigar{cigarString});
}

TagCollection BamRecordImpl::Tags() const
{
    const uint8_t* aux = d_->data + AuxStart();
    return BamTagCodec::Decode(std::vector<uint8_t>(aux, aux + AuxLength()));
}

// Replaces the whole tag area. Encoding comes first, so a value that cannot be encoded leaves the
// record untouched.
BamRecordImpl& BamRecordImpl::Tags(const TagCollection& tags)
{
    const auto encoded = BamTagCodec::Encode(tags);
    const size_t auxStart = AuxStart();
    MaybeReallocData(auxStart + encoded.size());
    if (!encoded.empty()) std::memcpy(d_->data + auxStart, encoded.data(), encoded.size());
    // The tags are the last field, so setting the end of the data here also drops what remains of
    // a longer old set.
    d_->l_data = static_cast<int>(auxStart + encoded.size());
    UpdateTagMap();
    return *this;
}

// Walks the tag area once and notes for each field where its type byte lies. It is const yet
// rewrites the map, so even lookups on one record must not run at the same time in several
// threads.
void BamRecordImpl::UpdateTagMap() const
{
    tagOffsets_.clear();
    // Room for the tags of a typical record at once, not grown step by step
    // for every record read.
    tagOffsets_.reserve(32);
    const uint8_t* aux = d_->data + AuxStart();
    const size_t length = AuxLength();
    size_t p = 0;
    while (p < length) {
        // Two characters of name and one of type are the least a field can have.
        if (length - p < 3) throw std::runtime_error{"truncated tag data"};
        tagOffsets_.emplace_back(TagKey(static_cast<char>(aux[p]), static_cast<char>(aux[p + 1])),
                                 static_cast<int32_t>(p + 2));
        // The field length counts from the type byte. A field with a one-byte value at 0 is
        // entered with offset 2, and the next starts at 2 + 2 = 4.
        p += 2 + BamTagCodec::FieldLength(aux + p + 2, length - p - 2);
    }
}

int32_t BamRecordImpl::TagOffset(const std::string& tagName) const
{
    if (tagName.size() != 2) throw std::runtime_error{"invalid tag name size"};
    // An empty map means either that it was not built yet or that there are no tags; in the second
    // case the scan ends at once.
    if (tagOffsets_.empty()) UpdateTagMap();
    const uint16_t key = TagKey(tagName);
    // Searches from the back, so if a name occurs twice the later field wins.
    for (auto entry = tagOffsets_.rbegin(); entry != tagOffsets_.rend(); ++entry)
        if (entry->first == key) return entry->second;
    return -1;
}

bool BamRecordImpl::HasTag(const std::string& tagName) const
{
    // The size test comes first because TagOffset throws for a name of another length, while this
    // answers false.
    return tagName.size() == 2 && TagOffset(tagName) != -1;
}

// A malformed name or an absent tag gives an empty Tag, not an exception.
Tag BamRecordImpl::TagValue(const std::string& tagName) const
{
    if (tagName.size() != 2) return {};
    const int32_t offset = TagOffset(tagName);
    if (offset == -1) return {};
    const size_t auxLength = AuxLength();
    if (static_cast<size_t>(offset) >= auxLength) throw std::runtime_error{"truncated tag data"};
    return BamTagCodec::FromRawData(d_->data + AuxStart() + static_cast<size_t>(offset),
                                    auxLength - static_cast<size_t>(offset));
}

// Appends one field behind all others; 'bytes' is the bare value, and htslib writes name and type
// in front of it. The map is not updated here, so each caller does that.
bool BamRecordImpl::AppendTag(const std::string& tagName, const char typeCode,
                              const std::vector<uint8_t>& bytes)
{
    if (bytes.empty()) return false;
    if (bytes.size() > static_cast<size_t>(INT_MAX)) throw std::runtime_error{"tag value too large for BAM"};
    if (bam_aux_append(d_.get(), tagName.c_str(), typeCode, static_cast<int>(bytes.size()), bytes.data()) !=
        0) {
        throw std::runtime_error{"could not append tag " + tagName};
    }
    return true;
}

// Leaves the map out of date, since every field behind the removed one moves forward. Callers must
// rebuild it before the next lookup.
bool BamRecordImpl::RemoveTagImpl(const std::string& tagName)
{
    const int32_t offset = TagOffset(tagName);
    if (offset == -1) return false;
    // bam_aux_del expects a pointer to the type byte, which is just what the map holds.
    return bam_aux_del(d_.get(), d_->data + AuxStart() + static_cast<size_t>(offset)) == 0;
}

bool BamRecordImpl::AddTag(const std::string& tagName, const Tag& value, const TagModifier additionalModifier)
{
    if (tagName.size() != 2 || HasTag(tagName)) return false;
    const auto bytes = BamTagCodec::ToRawData(value, additionalModifier);
    const char typeCode = BamTagCodec::TagTypeCode(value, additionalModifier);
    // The old length of the tag area is where the new field will begin, so its type byte lies 2
    // further on.
    const size_t auxBefore = AuxLength();
    const bool appended = AppendTag(tagName, typeCode, bytes);
    // HasTag left the map current and the new field goes after every other,
    // so only its own entry changes; parsing all fields again per added tag
    // made building a record with many tags quadratic.
    if (appended) tagOffsets_.emplace_back(TagKey(tagName), static_cast<int32_t>(auxBefore + 2));
    return appended;
}

size_t BamRecordImpl::AddTags(const TagCollection& tags)
{
    return AddTagsInOrder(tags);
}

// Nothing is sorted or checked for order here; the fields are written in the order given.
size_t BamRecordImpl::AddSortedTags(const std::vector<std::pair<std::string, Tag>>& tags)
{
    return AddTagsInOrder(tags);
}

template <typename NamedTags>
size_t BamRecordImpl::AddTagsInOrder(const NamedTags& tags)
{
    // Measured first: a tag AddTag would refuse (malformed name, already
    // present) is left out, and every value is sized and checked.
    size_t bytes = 0;
    size_t added = 0;
    for (const auto& [name, value] : tags) {
        if (name.size() != 2 || HasTag(name)) continue;
        const size_t length = BamTagCodec::RawDataLength(value);
        BamTagCodec::TagTypeCode(value);
        // Two bytes of name, one of type, then the value: a one-byte value takes 4 bytes.
        bytes += 2 + 1 + length;
        ++added;
    }
    if (added == 0) return 0;

    const size_t auxBefore = AuxLength();
    const size_t used = static_cast<size_t>(d_->l_data);
    MaybeReallocData(used + bytes);
    // Taken only after the block has grown, since growing may have moved it.
    uint8_t* const first = d_->data + used;
    uint8_t* out = first;
    for (const auto& [name, value] : tags) {
        if (name.size() != 2 || HasTag(name)) continue;
        // HasTag left the map current; each field goes after every other.
        const size_t typeAt = auxBefore + static_cast<size_t>(out - first) + 2;
        tagOffsets_.emplace_back(TagKey(name), static_cast<int32_t>(typeAt));
        *out++ = static_cast<uint8_t>(name[0]);
        *out++ = static_cast<uint8_t>(name[1]);
        *out++ = static_cast<uint8_t>(BamTagCodec::TagTypeCode(value));
        out = BamTagCodec::WriteRawData(value, TagModifier::NO_MODIFIER, out);
    }
    d_->l_data = static_cast<int>(used + bytes);
    return added;
}

// Appends fields that are already in BAM encoding. Names are not compared with those present, so a
// repeated name is stored twice and lookups find the new field.
void BamRecordImpl::AppendEncodedFields(const uint8_t* fields, const size_t length)
{
    if (length == 0) return;
    // Measured before anything changes, so a malformed field leaves the record as it was.
    const auto eachField = [fields, length](const auto& visit) {
        for (size_t p = 0; p < length;) {
            if (length - p < 3) throw std::runtime_error{"truncated tag data"};
            visit(p);
            p += 2 + BamTagCodec::FieldLength(fields + p + 2, length - p - 2);
        }
    };
    // A pass that does nothing but measure: it throws at the first field that does not fit within
    // 'length'.
    eachField([](size_t) {});

    const size_t auxBefore = AuxLength();
    // An empty map is rebuilt by the next lookup, which then sees the new fields.
    const bool mapCurrent = !tagOffsets_.empty() || auxBefore == 0;
    const size_t used = static_cast<size_t>(d_->l_data);
    MaybeReallocData(used + length);
    std::memcpy(d_->data + used, fields, length);
    d_->l_data = static_cast<int>(used + length);
    if (!mapCurrent) return;
    // Positions in 'fields' become offsets in the tag area by adding its former length.
    eachField([&](const size_t p) {
        tagOffsets_.emplace_back(TagKey(static_cast<char>(fields[p]), static_cast<char>(fields[p + 1])),
                                 static_cast<int32_t>(auxBefore + p + 2));
    });
}

// The edited tag does not keep its place but moves behind all others.
bool BamRecordImpl::EditTag(const std::string& tagName, const Tag& newValue,
                            const TagModifier additionalModifier)
{
    if (tagName.size() != 2 || !HasTag(tagName)) return false;
    // Encoded before the old field goes, so a value that cannot be written
    // leaves the record as it was.
    const auto bytes = BamTagCodec::ToRawData(newValue, additionalModifier);
    const char typeCode = BamTagCodec::TagTypeCode(newValue, additionalModifier);
    RemoveTagImpl(tagName);
    const bool appended = AppendTag(tagName, typeCode, bytes);
    // Removing the old field moved those behind it, so their offsets have to be found again.
    UpdateTagMap();
    return appended;
}

// If the name occurs more than once, only the last field goes and the one before it becomes
// visible to lookups.
bool BamRecordImpl::RemoveTag(const std::string& tagName)
{
    if (tagName.size() != 2 || !HasTag(tagName)) return false;
    const bool removed = RemoveTagImpl(tagName);
    if (removed) UpdateTagMap();
    return removed;
}

// This and the following overloads translate the tag into its label and leave all checks to the
// versions taking a name.
bool BamRecordImpl::HasTag(const BamRecordTag tag) const
{
    return HasTag(BamRecordTags::LabelFor(tag));
}

Tag BamRecordImpl::TagValue(const BamRecordTag tag) const
{
    return TagValue(BamRecordTags::LabelFor(tag));
}

bool BamRecordImpl::AddTag(const BamRecordTag tag, const Tag& value, const TagModifier additionalModifier)
{
    return AddTag(BamRecordTags::LabelFor(tag), value, additionalModifier);
}

bool BamRecordImpl::EditTag(const BamRecordTag tag, const Tag& newValue, const TagModifier additionalModifier)
{
    return EditTag(BamRecordTags::LabelFor(tag), newValue, additionalModifier);
}

bool BamRecordImpl::RemoveTag(const BamRecordTag tag)
{
    return RemoveTag(BamRecordTags::LabelFor(tag));
}

// Returns the former setting, so a caller can restore it later. A placeholder stored while support
// was off is not resolved through CG once it is on.
bool BamRecordImpl::LongCigarSupport(const bool supported)
{
    return longCigarSupport.exchange(supported);
}

bool BamRecordImpl::LongCigarSupport()
{
    return longCigarSupport.load();
}

}  // namespace Zelvor::BAM
