#include "bam/stitch/RecordShapeChecks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <htslib/sam.h>

#include "bam/record/BamTagCodec.h"
#include "bam/record/RecordFault.h"
#include "bam/record/SamTagCodec.h"

namespace Zelvor::BAM {

namespace {

// What a per-base or per-pulse tag holds one value of.
enum class Extent
{
    BASE,
    PULSE
};

// The forms a tag may be stored in; the stitching and the event data read
// these, and would have to convert, cut or drop anything else.
enum class Storage
{
    TEXT,
    QUALITY_TEXT,
    // 8-bit CodecV1 codes or 16-bit frame counts.
    FRAMES,
    // 10 x photon level, 16 or 32 bits.
    PHOTONS,
    UINT8S,
    UINT32S
};

struct ValuesTag
{
    const char* label;
    Extent extent;
    Storage storage;
};

// pc comes first: the per-pulse tags are measured against it.
constexpr size_t pulseCallsIndex = 0;
constexpr std::array<ValuesTag, 21> valuesTags{{
    {"pc", Extent::PULSE, Storage::TEXT},         {"dq", Extent::BASE, Storage::QUALITY_TEXT},
    {"dt", Extent::BASE, Storage::TEXT},          {"iq", Extent::BASE, Storage::QUALITY_TEXT},
    {"ip", Extent::BASE, Storage::FRAMES},        {"mq", Extent::BASE, Storage::QUALITY_TEXT},
    {"pw", Extent::BASE, Storage::FRAMES},        {"sq", Extent::BASE, Storage::QUALITY_TEXT},
    {"st", Extent::BASE, Storage::TEXT},          {"pa", Extent::PULSE, Storage::PHOTONS},
    {"pd", Extent::PULSE, Storage::FRAMES},       {"pe", Extent::PULSE, Storage::UINT8S},
    {"pg", Extent::PULSE, Storage::QUALITY_TEXT}, {"pi", Extent::PULSE, Storage::PHOTONS},
    {"pm", Extent::PULSE, Storage::PHOTONS},      {"pq", Extent::PULSE, Storage::QUALITY_TEXT},
    {"ps", Extent::PULSE, Storage::PHOTONS},      {"pt", Extent::PULSE, Storage::TEXT},
    {"pv", Extent::PULSE, Storage::QUALITY_TEXT}, {"px", Extent::PULSE, Storage::FRAMES},
    {"sf", Extent::PULSE, Storage::UINT32S},
}};

constexpr size_t pulseExclusionIndex = 11;
static_assert(valuesTags[pulseExclusionIndex].label[0] == 'p' &&
              valuesTags[pulseExclusionIndex].label[1] == 'e');

// The tags of one value each that the conversion reads.
enum Single : size_t
{
    ZM,
    RG,
    QS,
    QE,
    CX,
    SC,
    SZ,
    SN,
    BC,
    BQ,
    RQ,
    NUM_SINGLE
};
constexpr std::array<const char*, NUM_SINGLE> singleLabels{"zm", "RG", "qs", "qe", "cx", "sc",
                                                           "sz", "sn", "bc", "bq", "rq"};

// One aux field as stored: its type code at typeCode, its length from there.
struct Field
{
    const uint8_t* typeCode = nullptr;
    size_t length = 0;

    char Type() const { return static_cast<char>(typeCode[0]); }
    char ElementType() const { return Type() == 'B' ? static_cast<char>(typeCode[1]) : 0; }
    // Elements of an array, characters of a string.
    size_t Count() const
    {
        if (Type() == 'Z' || Type() == 'H') return length - 2;
        if (Type() != 'B') return 1;
        uint32_t count = 0;
        std::memcpy(&count, typeCode + 2, sizeof count);
        return count;
    }
    const uint8_t* Values() const { return typeCode + (Type() == 'B' ? 6 : 1); }
    std::string TypeText() const { return StoredTypeText(Type(), ElementType()); }
    // What was found in place of the expected type: the element type of an
    // array, the whole field of any other.
    std::string Found(const std::string& label) const
    {
        const std::string words = TypeText();
        if (Type() == 'B') return words;
        return words.substr(0, words.rfind(" (")) + " (" + Text(label) + ")";
    }
    // The field as SAM text.
    std::string Text(const std::string& label) const
    {
        TagCollection tag;
        tag[label] = BamTagCodec::FromRawData(typeCode, length);
        return SamTagCodec::Encode(tag);
    }
};

bool IsIntegerType(const char type)
{
    return std::strchr("cCsSiI", type) != nullptr && type != 0;
}

int64_t IntegerValue(const Field& field)
{
    const uint8_t* v = field.typeCode + 1;
    switch (field.Type()) {
        case 'c':
            return static_cast<int8_t>(v[0]);
        case 'C':
            return v[0];
        case 's': {
            int16_t value = 0;
            std::memcpy(&value, v, sizeof value);
            return value;
        }
        case 'S': {
            uint16_t value = 0;
            std::memcpy(&value, v, sizeof value);
            return value;
        }
        case 'i': {
            int32_t value = 0;
            std::memcpy(&value, v, sizeof value);
            return value;
        }
        default: {
            uint32_t value = 0;
            std::memcpy(&value, v, sizeof value);
            return value;
        }
    }
}

// A letter tag (sc, sz) holds its character (A) or, in any integer width,
// the character's code; 0 for any other value.
char LetterOf(const Field& field)
{
    if (field.Type() == 'A') return static_cast<char>(field.Values()[0]);
    if (!IsIntegerType(field.Type())) return 0;
    const int64_t code = IntegerValue(field);
    return code > 0 && code < 128 ? static_cast<char>(code) : 0;
}

bool StoredAs(const Field& field, const Storage storage)
{
    const char type = field.Type();
    const char element = field.ElementType();
    switch (storage) {
        case Storage::TEXT:
        case Storage::QUALITY_TEXT:
            return type == 'Z';
        case Storage::FRAMES:
            return type == 'B' && (element == 'C' || element == 'S');
        case Storage::PHOTONS:
            return type == 'B' && (element == 'S' || element == 'I');
        case Storage::UINT8S:
            return type == 'B' && element == 'C';
        case Storage::UINT32S:
            return type == 'B' && element == 'I';
    }
    return false;
}

std::string StorageText(const Storage storage)
{
    switch (storage) {
        case Storage::TEXT:
        case Storage::QUALITY_TEXT:
            return "a string (Z)";
        case Storage::FRAMES:
            return "an array of 8-bit or 16-bit unsigned integers (B:C or B:S)";
        case Storage::PHOTONS:
            return "an array of 16-bit or 32-bit unsigned integers (B:S or B:I)";
        case Storage::UINT8S:
            return "an array of 8-bit unsigned integers (B:C)";
        case Storage::UINT32S:
            return "an array of 32-bit unsigned integers (B:I)";
    }
    return {};
}

std::string CountText(const size_t count, const Extent extent)
{
    return std::to_string(count) + (count == 1 ? " value" : " values") +
           (extent == Extent::BASE ? " (one per base)" : " (one per pulse in pc)");
}

std::string CharacterText(const unsigned char c)
{
    const std::string shown = c >= 33 && c <= 126 ? std::string{"'"} + static_cast<char>(c) + "'" : "a byte";
    return shown + " of value " + std::to_string(c);
}

// The position of the first value outside [least, most] (most below 128);
// `count` when there is none. Every record passes its qualities through
// this: eight at a time, the common case (no such value) is a few
// operations a word.
size_t FirstOutside(const uint8_t* values, const size_t count, const uint8_t least, const uint8_t most)
{
    constexpr uint64_t ones = ~uint64_t{0} / 255;
    constexpr uint64_t highs = ones * 128;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, values + i, sizeof word);
        // A byte below `least`, or above `most`, sets its high bit here.
        const uint64_t below = (word - ones * least) & ~word & highs;
        const uint64_t above = ((word + ones * (127 - most)) | word) & highs;
        if ((below | above) != 0) break;
    }
    while (i < count && values[i] >= least && values[i] <= most) ++i;
    return i;
}

// The letters a pulse call may be: a base's letter, upper case for a pulse
// called as a base and lower case for any other. Anything else is not a
// base, and would make the output's pc no valid SAM text.
constexpr std::array<bool, 256> pulseCallLetters = [] {
    std::array<bool, 256> letters{};
    for (const char c : std::string_view{"ACGTNMRSVWYHKDB"}) {
        letters[static_cast<unsigned char>(c)] = true;
        letters[static_cast<unsigned char>(c - 'A' + 'a')] = true;
    }
    return letters;
}();

// The complement of a base in htslib's 4-bit code: its bits reversed.
int ComplementCode(const int code)
{
    return ((code & 1) << 3) | ((code & 2) << 1) | ((code & 4) >> 1) | ((code & 8) >> 3);
}

// One record with the fields the checks read.
class Facts
{
public:
    Facts(const BamRecord& record, const SourceFile& file, const bool scraps)
        : record_{record}, file_{file}, scraps_{scraps}
    {
        const bam1_t* raw = record.Impl().RawRecord().get();
        // Read in place: the name is copied only into a message.
        const char* name = bam_get_qname(raw);
        name_ = std::string_view{name, ::strnlen(name, raw->core.l_qname)};
        bases_ = static_cast<size_t>(std::max(raw->core.l_qseq, 0));
        hasQualities_ = bases_ > 0 && bam_get_qual(raw)[0] != 0xFF;
        const uint8_t* aux = bam_get_aux(raw);
        const auto auxLength = static_cast<size_t>(bam_get_l_aux(raw));
        for (size_t p = 0; p < auxLength;) {
            if (auxLength - p < 3)
                throw std::runtime_error{Fault("tags", "complete tag data", "truncated tag data")};
            const Field field{aux + p + 2, BamTagCodec::FieldLength(aux + p + 2, auxLength - p - 2)};
            Note(aux + p, field);
            p += 2 + field.length;
        }
    }

    std::string Name() const { return std::string{name_}; }
    const SourceFile& File() const { return file_; }
    bool Scraps() const { return scraps_; }
    size_t Bases() const { return bases_; }
    bool HasQualities() const { return hasQualities_; }
    const std::optional<Field>& Values(const size_t tag) const { return values_[tag]; }
    const std::optional<Field>& Single(const size_t tag) const { return single_[tag]; }
    bool HasPulseCalls() const { return values_[pulseCallsIndex].has_value(); }
    size_t Pulses() const { return HasPulseCalls() ? values_[pulseCallsIndex]->Count() : 0; }
    // The values a tag of this extent holds on this record.
    size_t Expected(const Extent extent) const { return extent == Extent::BASE ? bases_ : Pulses(); }

    std::string Fault(const std::string& field, const std::string& expected, const std::string& found) const
    {
        return RecordFault(file_.Path(), Name(), field, expected, found);
    }

    [[noreturn]] void Refuse(const std::string& field, const std::string& expected,
                             const std::string& found) const
    {
        throw std::runtime_error{Fault(field, expected, found)};
    }

    [[noreturn]] void RefuseTag(const std::string& label, const std::string& expected,
                                const std::string& found) const
    {
        Refuse(TagField(label), expected, found);
    }

    void Check()
    {
        CheckUnaligned();
        CheckRanges();
        CheckName();
        CheckQualities();
        CheckPulseCalls();
        for (size_t t = 0; t < valuesTags.size(); ++t) CheckValues(t);
        CheckLetters();
        CheckSingles();
    }

    int32_t QueryStart() const { return queryStart_; }
    int32_t QueryEnd() const { return queryEnd_; }

    // The letter of sc, stored as a character or as its code; 0 without one.
    char ScrapLetter() const { return single_[SC] ? LetterOf(*single_[SC]) : 0; }
    char ZmwLetter() const { return single_[SZ] ? LetterOf(*single_[SZ]) : 0; }

private:
    // The input of a run is unaligned reads, each whole and forward: the
    // outputs write every record unmapped, so a flag or an alignment would
    // be dropped, and a reverse strand would turn the bases against the
    // kinetics of the read.
    void CheckUnaligned() const
    {
        const bam1_core_t& core = record_.Impl().RawRecord()->core;
        if (core.flag != BAM_FUNMAP) {
            Refuse("FLAG", "4 (an unaligned read: unmapped, and no other flag)", std::to_string(core.flag));
        }
        if (core.tid != -1) Refuse("RNAME", "* (no reference)", "reference " + std::to_string(core.tid));
        if (core.pos != -1) Refuse("POS", "0 (no position)", std::to_string(core.pos + 1));
        if (core.n_cigar != 0) {
            Refuse("CIGAR", "* (no alignment)", std::to_string(core.n_cigar) + " operations");
        }
        // 0 is what many programs write for an unaligned read: no more a
        // mapping quality than 255.
        if (core.qual != 255 && core.qual != 0) {
            Refuse("MAPQ", "255 or 0 (no mapping quality)", std::to_string(core.qual));
        }
        if (core.mtid != -1) Refuse("RNEXT", "* (no mate)", "reference " + std::to_string(core.mtid));
        if (core.mpos != -1) Refuse("PNEXT", "0 (no mate)", std::to_string(core.mpos + 1));
        if (core.isize != 0) Refuse("TLEN", "0 (no template)", std::to_string(core.isize));
    }

    void Note(const uint8_t* name, const Field& field)
    {
        const auto same = [name](const char* label) { return name[0] == label[0] && name[1] == label[1]; };
        for (size_t t = 0; t < valuesTags.size(); ++t) {
            if (same(valuesTags[t].label)) return Keep(values_[t], field, valuesTags[t].label);
        }
        for (size_t t = 0; t < singleLabels.size(); ++t) {
            if (same(singleLabels[t])) return Keep(single_[t], field, singleLabels[t]);
        }
    }

    // A tag stored twice: readers take one of them, and the other is lost.
    void Keep(std::optional<Field>& kept, const Field& field, const char* label) const
    {
        if (kept) RefuseTag(label, std::string{"one "} + label + " field", "two");
        kept = field;
    }

    void CheckRanges()
    {
        for (const size_t t : {QS, QE}) {
            const auto& field = single_[t];
            if (!field && !NameHasRange()) {
                RefuseTag(singleLabels[t],
                          std::string{"the query "} + (t == QS ? "start" : "end") +
                              ", in the tag or in a record name movie/hole/qs_qe",
                          "neither");
            }
            if (field && (!IsIntegerType(field->Type()) || IntegerValue(*field) < 0 ||
                          IntegerValue(*field) > std::numeric_limits<int32_t>::max())) {
                RefuseTag(singleLabels[t], "a query position (an integer from 0 to 2147483647)",
                          field->Found(singleLabels[t]));
            }
        }
        queryStart_ = single_[QS] ? static_cast<int32_t>(IntegerValue(*single_[QS])) : record_.QueryStart();
        queryEnd_ = single_[QE] ? static_cast<int32_t>(IntegerValue(*single_[QE])) : record_.QueryEnd();
        const int64_t end = int64_t{queryStart_} + static_cast<int64_t>(bases_);
        if (queryEnd_ != end) {
            RefuseTag("qe",
                      std::to_string(end) + " (qs " + std::to_string(queryStart_) + " plus the " +
                          std::to_string(bases_) + " bases of the record)",
                      std::to_string(queryEnd_));
        }
    }

    // A name movie/hole/qs_qe, from which the query range can be read.
    bool NameHasRange() const
    {
        const size_t first = name_.find('/');
        const size_t second = first == std::string::npos ? first : name_.find('/', first + 1);
        if (second == std::string::npos) return false;
        const std::string range{name_.substr(second + 1)};
        const size_t underscore = range.find('_');
        const auto digits = [](const std::string& text) {
            return !text.empty() && text.size() <= 10 &&
                   std::all_of(text.begin(), text.end(), [](const char c) { return c >= '0' && c <= '9'; });
        };
        return underscore != std::string::npos && digits(range.substr(0, underscore)) &&
               digits(range.substr(underscore + 1));
    }

    void CheckName() const
    {
        const auto& readGroup = single_[RG];
        std::string id;
        const std::string* movie = nullptr;
        if (readGroup) {
            if (readGroup->Type() != 'Z') RefuseTag("RG", "a read group id (Z)", readGroup->Found("RG"));
            id = reinterpret_cast<const char*>(readGroup->Values());
            movie = file_.MovieOf(id);
            if (movie == nullptr) RefuseTag("RG", "a read group of the header (" + HeaderIds() + ")", id);
        } else if (file_.ReadGroups().size() == 1) {
            // One read group: a record without RG can belong to no other.
            id = file_.ReadGroups().front().first;
            movie = &file_.ReadGroups().front().second;
        } else {
            RefuseTag("RG", "a read group of the header (" + HeaderIds() + ")", "none");
        }
        // The reader has read the hole number already: a zm field is an integer.
        const auto& zm = single_[ZM];
        const int64_t hole = zm && IsIntegerType(zm->Type()) ? IntegerValue(*zm) : record_.HoleNumber();
        if (!NameIs(*movie, hole)) {
            const std::string expected = *movie + "/" + std::to_string(hole) + "/" +
                                         std::to_string(queryStart_) + "_" + std::to_string(queryEnd_);
            Refuse("name",
                   expected + " (the movie of read group " + id + ", the hole number and the query range)",
                   Name());
        }
    }

    // The name is movie/hole/qs_qe.
    bool NameIs(const std::string& movie, const int64_t hole) const
    {
        char text[64];
        char* end = text;
        const auto put = [&end, &text](const int64_t value, const char after) {
            end = std::to_chars(end, text + sizeof text - 1, value).ptr;
            *end++ = after;
        };
        put(hole, '/');
        put(queryStart_, '_');
        put(queryEnd_, 0);
        const std::string_view numbers{text, static_cast<size_t>(end - text - 1)};
        return name_.size() == movie.size() + 1 + numbers.size() &&
               name_.compare(0, movie.size(), movie) == 0 && name_[movie.size()] == '/' &&
               name_.compare(movie.size() + 1, numbers.size(), numbers) == 0;
    }

    std::string HeaderIds() const
    {
        std::string ids;
        for (const auto& [id, movie] : file_.ReadGroups()) ids += (ids.empty() ? "" : ", ") + id;
        return ids.empty() ? "which declares none" : ids;
    }

    void CheckQualities() const
    {
        if (!hasQualities_) return;
        const uint8_t* qualities = bam_get_qual(record_.Impl().RawRecord().get());
        const size_t i = FirstOutside(qualities, bases_, 0, maxQuality);
        if (i < bases_) {
            Refuse("QUAL", "quality values from 0 to " + std::to_string(maxQuality),
                   std::to_string(qualities[i]) + " at base " + std::to_string(i));
        }
    }

    // The upper-case letters of pc are the record's bases, in order.
    void CheckPulseCalls() const
    {
        const auto& calls = values_[pulseCallsIndex];
        if (!calls) return;
        if (calls->Type() != 'Z') RefuseTag("pc", "a string (Z)", calls->Found("pc"));
        const auto* text = reinterpret_cast<const char*>(calls->Values());
        const size_t pulses = calls->Count();
        const bam1_t* raw = record_.Impl().RawRecord().get();
        const uint8_t* seq = bam_get_seq(raw);
        // Tags run in native order; SEQ of a reverse record is stored
        // reverse-complemented.
        const bool reverse = (raw->core.flag & BAM_FREVERSE) != 0;
        const auto compare = [&](const auto baseAt) {
            size_t base = 0;
            for (size_t i = 0; i < pulses; ++i) {
                const char call = text[i];
                if (static_cast<unsigned char>(call - 'A') > 'Z' - 'A') {
                    if (!pulseCallLetters[static_cast<unsigned char>(call)]) {
                        RefuseTag(
                            "pc",
                            "the letters of bases (upper case for base calls, lower case for other pulses)",
                            CharacterText(static_cast<unsigned char>(call)) + " at pulse " +
                                std::to_string(i));
                    }
                    continue;
                }
                if (base < bases_ && baseAt(base) != call) {
                    RefuseTag("pc", "the bases of SEQ in its upper-case letters",
                              std::string{call} + " at base " + std::to_string(base) + " where SEQ has " +
                                  baseAt(base));
                }
                ++base;
            }
            return base;
        };
        const size_t bases = reverse
                                 ? compare([&](const size_t b) {
                                       return seq_nt16_str[ComplementCode(bam_seqi(seq, bases_ - 1 - b))];
                                   })
                                 : compare([&](const size_t b) { return seq_nt16_str[bam_seqi(seq, b)]; });
        if (bases != bases_) {
            RefuseTag("pc", std::to_string(bases_) + " upper-case letters (one per base of SEQ)",
                      std::to_string(bases));
        }
        // The exclusion reasons tell the labeller which pulses are bases.
        if (!values_[pulseExclusionIndex]) {
            throw std::runtime_error{
                "Pulse exclusion tag required for processing internal mode bam file is missing.  This bam "
                "file is either too old to be supported by this version of trellan, or otherwise "
                "nonconforming: " +
                Fault(TagField("pe"), CountText(pulses, Extent::PULSE), "none")};
        }
    }

    void CheckValues(const size_t t) const
    {
        const auto& field = values_[t];
        const ValuesTag& tag = valuesTags[t];
        if (!field || t == pulseCallsIndex) return;
        if (!StoredAs(*field, tag.storage))
            RefuseTag(tag.label, StorageText(tag.storage), field->Found(tag.label));
        // Without pulse calls there are no pulses to count: seen across the ZMW.
        if (tag.extent == Extent::PULSE && !HasPulseCalls()) return;
        const size_t expected = Expected(tag.extent);
        if (field->Count() != expected) {
            RefuseTag(tag.label, CountText(expected, tag.extent), std::to_string(field->Count()));
        }
        if (tag.storage == Storage::QUALITY_TEXT) {
            const uint8_t* text = field->Values();
            const size_t i = FirstOutside(text, field->Count(), '!', '!' + maxQuality);
            if (i < field->Count()) {
                RefuseTag(
                    tag.label,
                    "quality characters from ! to " + std::string(1, static_cast<char>('!' + maxQuality)),
                    CharacterText(text[i]) + " at position " + std::to_string(i));
            }
        }
    }

    // The scrap region and ZMW types of the scraps convention. A scraps
    // record is a stretch outside the subreads or the HQ region: the HQ
    // region letter (H) on one would join its bases to the read's HQ part.
    void CheckLetters() const
    {
        const auto letter = [this](const size_t t, const std::string_view letters, const char* what) {
            const auto& field = single_[t];
            if (!field && !(t == SC && scraps_)) return;
            const char found = field ? LetterOf(*field) : 0;
            if (found != 0 && letters.find(found) != letters.npos) return;
            std::string listed;
            for (const char c : letters) listed += (listed.empty() ? "" : ", ") + std::string{c};
            const std::string expected = std::string{what} + " (one of the characters " + listed + ")";
            if (!field) RefuseTag(singleLabels[t], expected, "none");
            if (found == 0) RefuseTag(singleLabels[t], expected, field->Found(singleLabels[t]));
            RefuseTag(singleLabels[t], expected,
                      found >= 33 && found <= 126 ? std::string{found}
                                                  : CharacterText(static_cast<unsigned char>(found)));
        };
        letter(SC, scraps_ ? "ABFL" : "ABFHL", "a scrap region type");
        letter(SZ, "CMNS", "a ZMW type");
    }

    void CheckSingles() const
    {
        const auto range = [this](const size_t t, const int64_t most, const char* what) {
            const auto& field = single_[t];
            if (!field) return;
            const bool integer = IsIntegerType(field->Type());
            const int64_t value = integer ? IntegerValue(*field) : 0;
            if (integer && value >= 0 && value <= most) return;
            const std::string expected =
                std::string{what} + " (an integer from 0 to " + std::to_string(most) + ")";
            RefuseTag(singleLabels[t], expected,
                      integer ? std::to_string(value) : field->Found(singleLabels[t]));
        };
        range(CX, 255, "a set of local-context flags");
        range(BQ, 255, "a barcode quality");

        if (const auto& barcodes = single_[BC]) {
            const char* expected = "two barcode indexes (B:S) from 0 to 32767";
            if (barcodes->Type() != 'B' || barcodes->ElementType() != 'S') {
                RefuseTag("bc", expected, barcodes->Found("bc"));
            }
            if (barcodes->Count() != 2)
                RefuseTag("bc", expected, std::to_string(barcodes->Count()) + " values");
            for (size_t i = 0; i < 2; ++i) {
                uint16_t index = 0;
                std::memcpy(&index, barcodes->Values() + i * sizeof index, sizeof index);
                if (index > std::numeric_limits<int16_t>::max())
                    RefuseTag("bc", expected, std::to_string(index));
            }
        }
        if (const auto& accuracy = single_[RQ]; accuracy && accuracy->Type() != 'f') {
            RefuseTag("rq", "a read accuracy (f)", accuracy->Found("rq"));
        }
        if (const auto& snr = single_[SN]) {
            // The words the labeller has for a ZMW without them come first.
            const char* expected = "4 values (one per analog: A, C, G, T), as floats (B:f)";
            if (snr->Type() != 'B' || snr->ElementType() != 'f') {
                throw std::runtime_error{"SNRs not available: " +
                                         Fault(TagField("sn"), expected, snr->Found("sn"))};
            }
            if (snr->Count() != 4) {
                throw std::runtime_error{"SNRs not available: " +
                                         Fault(TagField("sn"), expected, std::to_string(snr->Count()))};
            }
        }
    }

    static constexpr uint8_t maxQuality = 93;

    const BamRecord& record_;
    const SourceFile& file_;
    bool scraps_;
    std::string_view name_;
    size_t bases_ = 0;
    bool hasQualities_ = false;
    int32_t queryStart_ = 0;
    int32_t queryEnd_ = 0;
    std::array<std::optional<Field>, valuesTags.size()> values_;
    std::array<std::optional<Field>, NUM_SINGLE> single_;
};

// The low-quality stretches of a read are at most one at its start and one at
// its end, each stored in one record or in pieces that follow one another;
// the HQ region is what lies between them. An L record anywhere else leaves
// no one HQ region to take: every subread after it would go to the scraps.
void CheckLowQualityStretches(const std::vector<const Facts*>& ordered)
{
    const auto low = [&ordered](const size_t i) { return ordered[i]->ScrapLetter() == 'L'; };
    size_t leading = 0;
    while (leading < ordered.size() && low(leading)) ++leading;
    size_t trailing = ordered.size();
    while (trailing > leading && low(trailing - 1)) --trailing;
    for (size_t i = leading; i < trailing; ++i) {
        if (!low(i)) continue;
        const Facts& piece = *ordered[i];
        const auto named = [&piece](const Facts& other) {
            return other.Name() + (&other.File() == &piece.File() ? "" : " in " + other.File().Path());
        };
        piece.RefuseTag(
            "sc",
            "a letter other than L: a low-quality stretch (L) is only at the start or at "
            "the end of the read",
            "L between record " + named(*ordered[i - 1]) + " and record " + named(*ordered[i + 1]));
    }
}

// An HQ-region input keeps in its scraps file what lies outside the HQ
// region: its low-quality stretches, and the whole read of a ZMW that has no
// HQ region record (a control, or an HQ region the writing run filtered).
// The HQ region a run takes is what lies between the low-quality
// stretches: an adapter, barcode or filtered stretch outside the HQ region
// record would be written as part of it.
void CheckHqRegionScraps(const std::vector<const Facts*>& ordered, const ZmwSourceFiles& files)
{
    if (!files.primary.HoldsHqRegions()) return;
    const Facts* firstRead = nullptr;
    const Facts* lastRead = nullptr;
    for (const Facts* f : ordered) {
        if (f->Scraps()) continue;
        if (!firstRead) firstRead = f;
        lastRead = f;
    }
    const char* expected =
        "L (an HQ-region input's scraps hold only low-quality stretches and whole-ZMW scraps)";
    for (const Facts* f : ordered) {
        const char letter = f->ScrapLetter();
        if (!f->Scraps() || letter == 'L') continue;
        if (!firstRead) {
            // The whole read in the scraps: its HQ region is a filtered stretch.
            if (letter == 'F') continue;
            f->RefuseTag(
                "sc",
                "L or F (an HQ-region input's scraps hold only low-quality stretches and "
                "whole-ZMW scraps)",
                std::string{letter} + ", in a ZMW with no HQ region record in " + files.primary.Path());
        }
        if (f->QueryStart() >= firstRead->QueryStart() && f->QueryEnd() <= lastRead->QueryEnd()) continue;
        const bool before = f->QueryEnd() <= firstRead->QueryStart();
        const Facts& read = before ? *firstRead : *lastRead;
        f->RefuseTag("sc", expected,
                     std::string{letter} + (before ? " before" : " after") + " the HQ region " + read.Name() +
                         " of " + files.primary.Path());
    }
}

// The bases between `before` and `after` (none: from the start of the read
// to `after`) are in no record, and the file that would hold them has no
// record of the ZMW at all: that file is at fault, missing the ZMW's records
// or not in hole-number order.
[[noreturn]] void RefuseAbsent(const Facts* before, const Facts& after, const ZmwSourceFiles& files,
                               const FilePlace& absent)
{
    const std::string name = after.Name();
    const std::string zmw = name.substr(0, name.rfind('/'));
    const std::string hole = zmw.substr(zmw.rfind('/') + 1);
    const std::string from = std::to_string(before ? before->QueryEnd() : 0);
    const std::string where = before ? "between record " + before->Name() + " and record " + name
                                     : "before record " + name;
    std::string place;
    if (!absent.holeAfter) {
        place = absent.recordsBefore == 0 ? "the file holds no records"
                                          : "the file ends at hole " + std::to_string(absent.holeBefore);
    } else {
        place = (absent.recordsBefore == 0 ? "the file starts at hole "
                                           : "the file goes from hole " + std::to_string(absent.holeBefore) +
                                                 " to hole ") +
                std::to_string(*absent.holeAfter) + ": is it sorted by hole number, and whole?";
    }
    throw std::runtime_error{
        ZmwFault(absent.primary ? files.primary.Path() : files.scraps.Path(), zmw,
                 "a record of bases " + from + " to " + std::to_string(after.QueryStart()) + " (" + where +
                     " of " + after.File().Path() + ")",
                 "no record of hole " + hole + ": " + place)};
}

// The pieces join end to end from the start of the read.
void CheckJoin(const std::vector<Facts>& facts, const ZmwSourceFiles& files, const FilePlace* absent)
{
    std::vector<const Facts*> ordered;
    ordered.reserve(facts.size());
    for (const auto& f : facts) ordered.push_back(&f);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Facts* a, const Facts* b) {
        return a->QueryStart() != b->QueryStart() ? a->QueryStart() < b->QueryStart()
                                                  : a->QueryEnd() < b->QueryEnd();
    });
    const Facts& first = *ordered.front();
    if (first.QueryStart() > 0 && absent) RefuseAbsent(nullptr, first, files, *absent);
    if (first.QueryStart() != 0) {
        first.RefuseTag("qs", "0 (the start of the read, which no other record of the ZMW covers)",
                        std::to_string(first.QueryStart()));
    }
    for (size_t i = 1; i < ordered.size(); ++i) {
        const Facts& before = *ordered[i - 1];
        const Facts& piece = *ordered[i];
        if (piece.QueryStart() == before.QueryEnd()) continue;
        if (piece.QueryStart() > before.QueryEnd() && absent) RefuseAbsent(&before, piece, files, *absent);
        piece.RefuseTag(
            "qs",
            std::to_string(before.QueryEnd()) + " (the end of record " + before.Name() +
                (&before.File() == &piece.File() ? "" : " in " + before.File().Path()) + ")",
            std::to_string(piece.QueryStart()) +
                (piece.QueryStart() < before.QueryEnd() ? " (they overlap)" : " (a gap between them)"));
    }
    CheckLowQualityStretches(ordered);
    CheckHqRegionScraps(ordered, files);
}

// The same values; floats as far as SAM text keeps them (six significant
// digits), so that a file that went through SAM text still joins its pair.
bool SameValues(const Field& a, const Field& b)
{
    if (a.length != b.length || a.Type() != b.Type() || a.ElementType() != b.ElementType()) return false;
    if (std::memcmp(a.typeCode, b.typeCode, a.length) == 0) return true;
    if (a.Type() != 'B' || a.ElementType() != 'f') return false;
    for (size_t i = 0; i < a.Count(); ++i) {
        float x = 0;
        float y = 0;
        std::memcpy(&x, a.Values() + i * sizeof x, sizeof x);
        std::memcpy(&y, b.Values() + i * sizeof y, sizeof y);
        if (!(std::fabs(x - y) <= 1e-5f * std::max(std::fabs(x), std::fabs(y)))) return false;
    }
    return true;
}

std::string HeldBy(const Facts& holder, const Facts& record)
{
    return "as record " + holder.Name() +
           (&holder.File() == &record.File() ? "" : " in " + holder.File().Path()) + " holds";
}

// A tag, QUAL or the pulse calls that one record holds, every record with
// values for it holds: the joined values would otherwise run short of the
// read, or fall in the wrong places.
void CheckHeldByAll(const std::vector<Facts>& facts)
{
    const auto holder = [&facts](const auto& holds) -> const Facts* {
        for (const auto& f : facts) {
            if (holds(f)) return &f;
        }
        return nullptr;
    };
    if (const Facts* calls = holder([](const Facts& f) { return f.HasPulseCalls(); })) {
        for (const auto& f : facts) {
            if (!f.HasPulseCalls() && f.Bases() > 0) {
                f.RefuseTag("pc",
                            "pulse calls for its " + std::to_string(f.Bases()) + " bases, " +
                                HeldBy(*calls, f) + " them",
                            "none");
            }
        }
    }
    for (const auto& f : facts) {
        if (f.HasPulseCalls()) continue;
        for (size_t t = 0; t < valuesTags.size(); ++t) {
            const auto& field = f.Values(t);
            if (valuesTags[t].extent == Extent::PULSE && field && field->Count() > 0) {
                f.RefuseTag(valuesTags[t].label, "no per-pulse values in a record without pulse calls (pc)",
                            std::to_string(field->Count()));
            }
        }
    }
    if (const Facts* qualities = holder([](const Facts& f) { return f.HasQualities(); })) {
        for (const auto& f : facts) {
            if (!f.HasQualities() && f.Bases() > 0) {
                f.Refuse("QUAL",
                         std::to_string(f.Bases()) + " base qualities, " + HeldBy(*qualities, f) + " them",
                         "none (*)");
            }
        }
    }
    for (size_t t = 0; t < valuesTags.size(); ++t) {
        const ValuesTag& tag = valuesTags[t];
        const Facts* held = holder([t](const Facts& f) { return f.Values(t).has_value(); });
        if (held == nullptr) continue;
        for (const auto& f : facts) {
            const size_t expected = f.Expected(tag.extent);
            if (!f.Values(t) && expected > 0) {
                f.RefuseTag(tag.label,
                            CountText(expected, tag.extent) + ", " + HeldBy(*held, f) + " " + tag.label,
                            "none");
            }
        }
    }
    // One tag in one type for the whole read: the joined values take one,
    // and would come out in it for every record.
    for (size_t t = 0; t < valuesTags.size(); ++t) {
        const Facts* held = holder([t](const Facts& f) { return f.Values(t).has_value(); });
        if (held == nullptr) continue;
        const Field& first = *held->Values(t);
        for (const auto& f : facts) {
            const auto& field = f.Values(t);
            if (field && (field->Type() != first.Type() || field->ElementType() != first.ElementType())) {
                f.RefuseTag(valuesTags[t].label,
                            first.TypeText() + ", " + HeldBy(*held, f) + " " + valuesTags[t].label,
                            field->TypeText());
            }
        }
    }
    // Tags of the whole ZMW that its output records all carry again: every
    // record that may hold one holds the same.
    const auto sameOnAll = [&facts, &holder](const size_t t, const std::string& lead, const auto& mayHold) {
        const Facts* held = holder([t](const Facts& f) { return f.Single(t).has_value(); });
        if (held == nullptr) return;
        const Field& value = *held->Single(t);
        const std::string label = singleLabels[t];
        for (const auto& f : facts) {
            if (!mayHold(f)) continue;
            const auto& field = f.Single(t);
            // A letter is the same in any of the forms it may be stored in.
            if (field && t == SZ && f.ZmwLetter() == held->ZmwLetter()) continue;
            if (field && SameValues(*field, value)) continue;
            const std::string fault =
                f.Fault(TagField(label), value.Text(label) + ", " + HeldBy(*held, f) + " it",
                        field ? field->Text(label) : "none");
            // Two letters that differ, in the words stitching has for them.
            throw std::runtime_error{lead.empty() || !field ? fault : lead + ": " + fault};
        }
    };
    // The fault says what the stitching's "ScrapZmwTypes do not match" says.
    sameOnAll(SZ, "", [](const Facts& f) { return f.Scraps(); });
    sameOnAll(SN, "", [](const Facts&) { return true; });
    // Each subread carries its own context flags: the flags of a subread
    // without them would go to the next one.
    const Facts* flagged = holder([](const Facts& f) { return !f.Scraps() && f.Single(CX).has_value(); });
    if (flagged != nullptr) {
        for (const auto& f : facts) {
            if (!f.Scraps() && !f.Single(CX)) {
                f.RefuseTag("cx", "local-context flags, " + HeldBy(*flagged, f) + " them", "none");
            }
        }
    }
}

}  // namespace

void CheckZmwRecords(const std::vector<BamRecord>& records, const size_t numPrimary,
                     const ZmwSourceFiles& files, const FilePlace* absentFrom)
{
    if (records.empty()) return;
    std::vector<Facts> facts;
    facts.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const bool scraps = i >= numPrimary;
        facts.emplace_back(records[i], scraps ? files.scraps : files.primary, scraps);
        facts.back().Check();
    }
    CheckJoin(facts, files, absentFrom);
    CheckHeldByAll(facts);
}

}  // namespace Zelvor::BAM
