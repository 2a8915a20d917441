/*
 * Checks a record kept in htslib's single data block, where name, CIGAR, bases, qualities and aux
 * fields lie one after another, together with a map from tag names to offsets in the aux area.
 * Resizing one part moves those behind it, so many tests start from FullRecord, change one part
 * and let ExpectFullRecordIntact look at the rest. AuxBytes and SetAuxBytes go around the API to
 * compare or plant raw aux bytes. Other tests hold the map against a fresh parse, or check that a
 * refused change leaves the bytes as they were. Support for long CIGARs is a static setting, so a
 * test that switches it must restore it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bam/record/BamRecordImpl.h"
#include "bam/record/BamTagCodec.h"
#include "tests/bam/record/ErrorText.h"
#include "tests/bam/record/RecordFixtures.h"
#include "tests/bam/record/TagPrinting.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;

namespace {

// FullRecord stores this value and the checks compare with it, so both sides change together.
const Tag ipValue{std::vector<uint8_t>{1, 2, 3, 4, 5}};

// The aux bytes of the record as they stand.
std::vector<uint8_t> AuxBytes(const BamRecordImpl& impl)
{
    // The aux area has no length field of its own: it is what l_data leaves after the name, CIGAR,
    // bases and qualities.
    const bam1_t* raw = impl.RawRecord().get();
    const uint8_t* aux = bam_get_aux(raw);
    return {aux, aux + bam_get_l_aux(raw)};
}

// Replaces the aux area with arbitrary bytes, as a file read could leave it.
void SetAuxBytes(BamRecordImpl& impl, const std::vector<uint8_t>& bytes)
{
    // Neither the block nor the tag map is handled here. The bytes must fit the capacity the block
    // already has, hence the assertion, and offsets mapped earlier would not match the new bytes.
    // Setting l_data is what ends the record after them, whatever lay there before.
    bam1_t* raw = impl.RawRecord().get();
    const auto start = static_cast<size_t>(bam_get_aux(raw) - raw->data);
    ASSERT_LE(start + bytes.size(), raw->m_data);
    std::memcpy(raw->data + start, bytes.data(), bytes.size());
    raw->l_data = static_cast<int>(start + bytes.size());
}

// Fills each part of the data block, so that a wrong shift shows up somewhere. The CIGAR 2S3=
// accounts for the five bases, whose odd number leaves half a byte unused. "zm" is added first,
// which lets a test see it move when it is edited.
BamRecordImpl FullRecord()
{
    BamRecordImpl impl;
    impl.Name("m1/1/0_5").SetSequenceAndQualities("ACGTN", "!+5?I").CigarData("2S3=");
    impl.AddTag("zm", Tag{1});
    impl.AddTag("RG", Tag{"1f"});
    impl.AddTag("ip", ipValue);
    return impl;
}

// Leaves the name out, because tests call this after renaming the record.
void ExpectFullRecordIntact(const BamRecordImpl& impl)
{
    EXPECT_EQ(impl.Sequence(), "ACGTN");
    EXPECT_EQ(impl.Qualities().Fastq(), "!+5?I");
    EXPECT_EQ(impl.CigarData().ToStdString(), "2S3=");
    EXPECT_EQ(impl.TagValue("zm"), Tag{1});
    EXPECT_EQ(impl.TagValue("RG"), Tag{"1f"});
    EXPECT_EQ(impl.TagValue("ip"), ipValue);
}

}  // namespace

TEST(BamRecordImpl, NewRecordIsAnEmptyUnmappedRecord)
{
    const BamRecordImpl impl;
    const bam1_t* raw = impl.RawRecord().get();
    EXPECT_EQ(impl.Name(), "");
    EXPECT_EQ(impl.Sequence(), "");
    EXPECT_TRUE(impl.Qualities().empty());
    EXPECT_TRUE(impl.CigarData().empty());
    EXPECT_TRUE(impl.Tags().empty());
    // 4 is the SAM flag for an unmapped read, and the 255 below is the mapping quality that stands
    // for "not available".
    EXPECT_EQ(raw->core.flag, 4);
    EXPECT_EQ(raw->core.qual, 255);
    EXPECT_EQ(raw->core.tid, -1);
    EXPECT_EQ(raw->core.pos, -1);
    EXPECT_EQ(raw->core.mtid, -1);
    EXPECT_EQ(raw->core.mpos, -1);
    // Even an empty name takes space: its closing NUL and three more make four bytes, and nothing
    // follows them.
    EXPECT_EQ(raw->l_data, 4);
    EXPECT_EQ(raw->m_data, 2048U);
    EXPECT_EQ(raw->core.l_qname, 4);
    EXPECT_EQ(raw->core.l_extranul, 3);
}

TEST(BamRecordImpl, NamesArePaddedToWholeWordsAndLimitedToWhatBamStores)
{
    // Each case gives the name length, l_qname and l_extranul. The name, its NUL and the extra
    // NULs add up to a multiple of four, with at least one extra: 3 characters and a NUL would
    // fill four bytes, yet four more are added, making 8. For 254 characters it is 254+1+1 = 256.
    const std::vector<std::tuple<size_t, int, int>> cases = {
        {0, 4, 3}, {3, 8, 4}, {4, 8, 3}, {7, 12, 4}, {254, 256, 1},
    };
    for (const auto& [length, lQname, extraNuls] : cases) {
        BamRecordImpl impl;
        impl.Name(std::string(length, 'n'));
        EXPECT_EQ(impl.Name(), std::string(length, 'n'));
        EXPECT_EQ(impl.RawRecord()->core.l_qname, lQname) << length;
        EXPECT_EQ(impl.RawRecord()->core.l_extranul, extraNuls) << length;
    }

    BamRecordImpl impl = FullRecord();
    // BAM keeps the name length with its NUL in one byte, so 254+1 = 255 is the most it can
    // express. The check has to come before any byte moves, as the old name and the other parts
    // must survive.
    EXPECT_EQ(ErrorText([&] { impl.Name(std::string(255, 'n')); }),
              "record name of 255 characters is longer than BAM allows (254)");
    EXPECT_EQ(impl.Name(), "m1/1/0_5");
    ExpectFullRecordIntact(impl);

    // First the parts behind the name move towards the end of the block, then with "x" they move
    // back, to before where they started. Both directions must keep their bytes and the tag
    // lookups.
    impl.Name("a much longer name than before/12345/0_5");
    ExpectFullRecordIntact(impl);
    impl.Name("x");
    ExpectFullRecordIntact(impl);
}

TEST(BamRecordImpl, SequenceAndQualities)
{
    BamRecordImpl impl;
    impl.SetSequenceAndQualities("ACGTN", "");
    const bam1_t* raw = impl.RawRecord().get();
    // BAM marks missing qualities with 0xFF for each base, and Qualities() has to turn that back
    // into an empty list.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bam_get_qual(raw)[i], 0xFF);
    EXPECT_TRUE(impl.Qualities().empty());
    EXPECT_EQ(impl.SequenceLength(), 5);
    EXPECT_EQ(bam_get_seq(raw)[2] & 0x0F, 0);  // odd count leaves the last low nibble clear

    impl.SetSequenceAndQualities("acgtX.", "I~!~!~");
    EXPECT_EQ(impl.Sequence(), "ACGTNN");
    EXPECT_EQ(impl.Qualities(), (QualityValues{40, 93, 0, 93, 0, 93}));

    EXPECT_EQ(ErrorText([&] { impl.SetSequenceAndQualities("ACGT", "II"); }),
              "If QUAL provided, must be of the same length as SEQ");
    // This overload gets the length of the bases but not that of the qualities, so it has to find
    // the latter from the closing NUL. After both refusals the earlier sequence must still be
    // there.
    EXPECT_EQ(ErrorText([&] { impl.SetSequenceAndQualities("ACGT", 4, "II"); }),
              "If QUAL provided, must be of the same length as SEQ");
    EXPECT_EQ(impl.Sequence(), "ACGTNN");

    // Two bases share a byte, the first in the high half, with A=1, C=2, G=4 and T=8. So 0x12 is
    // AC and 0x48 is GT.
    const char packed[] = {0x12, 0x48};  // A C G T
    impl.SetPreencodedSequenceAndQualities(packed, 4, nullptr);
    EXPECT_EQ(impl.Sequence(), "ACGT");

    BamRecordImpl full = FullRecord();
    // Going from five bases to three shrinks bases and qualities from 3+5 to 2+3 bytes, so the aux
    // area moves forward by three. Tag offsets count from the start of that area and therefore
    // stay valid.
    full.SetSequenceAndQualities("GGG", "");
    EXPECT_EQ(full.TagValue("ip"), ipValue);
    EXPECT_EQ(full.TagValue("RG"), Tag{"1f"});
}

// Bases are packed a pair at a time; every pair of byte values, at even and
// odd lengths, must give what coding each base on its own gives.
TEST(BamRecordImpl, PackedBasesMatchTheCodeOfEachBase)
{
    // Each pair begins at an even position and so fills one packed byte. With 256 times 256 pairs
    // the text is 131072 bases long.
    std::string bases;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            // A NUL would end the text; it still has a code of its own.
            bases += static_cast<char>(first);
            bases += static_cast<char>(second);
        }
    }
    // The full length is even, one less is odd and ends on half a pair, and a length of 1 has no
    // whole pair at all.
    for (const size_t length : {bases.size(), bases.size() - 1, size_t{1}}) {
        BamRecordImpl impl;
        // The length is passed along because the text contains NUL bytes, at which a C string
        // would end.
        impl.SetSequenceAndQualities(bases.data(), length, nullptr);
        const uint8_t* packed = bam_get_seq(impl.RawRecord().get());
        // Mismatches are counted so that a broken table gives one failure for each length and not
        // thousands.
        size_t wrong = 0;
        for (size_t i = 0; i < length; ++i) {
            const int code = seq_nt16_table[static_cast<uint8_t>(bases[i])];
            if (bam_seqi(packed, i) != code) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "length " << length;
        if (length % 2 == 1) {
            EXPECT_EQ(packed[length / 2] & 0x0F, 0) << "length " << length;
        }
    }
}

// Qualities are stored several at a time; every character but NUL, at every
// length around a whole number of words, must give its own value less 33.
TEST(BamRecordImpl, StoredQualitiesAreEachCharacterLess33)
{
    // NUL is left out because the qualities are passed as a C string, which it would cut short.
    std::string characters;
    for (int c = 1; c < 256; ++c) characters += static_cast<char>(c);
    const std::string bases(characters.size(), 'A');
    // Lengths go up one by one to 24 and then by 37: 61, 98 and so on up to 246.
    for (size_t length = 1; length <= characters.size(); length += length < 24 ? 1 : 37) {
        // Each length starts at another character, so every one meets every lane.
        const std::string qualities = characters.substr(characters.size() - length);
        BamRecordImpl impl;
        impl.SetSequenceAndQualities(bases.data(), length, qualities.c_str());
        const uint8_t* stored = bam_get_qual(impl.RawRecord().get());
        for (size_t i = 0; i < length; ++i) {
            // Characters below 33 wrap around in a byte: 1 is stored as 224. The cast applies the
            // same wrap to the expected value, whether char is signed or not.
            ASSERT_EQ(stored[i], static_cast<uint8_t>(qualities[i] - 33))
                << "length " << length << ", at " << i;
        }
    }
}

TEST(BamRecordImpl, TagOperationsKeepTheOffsetMapValid)
{
    BamRecordImpl impl = FullRecord();
    // Adding does not overwrite: a name already present is refused and its value stays, while
    // changing it takes EditTag, which in turn refuses a name that is absent.
    EXPECT_FALSE(impl.AddTag("RG", Tag{"other"}));
    // Tag names have exactly two characters. For any other length most calls answer as if the tag
    // were absent, but TagOffset throws.
    EXPECT_FALSE(impl.AddTag("R", Tag{1}));
    EXPECT_FALSE(impl.HasTag("R"));
    EXPECT_TRUE(impl.TagValue("R").IsBlank());
    EXPECT_EQ(ErrorText([&] { impl.TagOffset("R"); }), "invalid tag name size");
    EXPECT_FALSE(impl.EditTag("xx", Tag{1}));
    EXPECT_FALSE(impl.HasTag("xx"));

    // An edited field moves to the end of the aux area.
    EXPECT_TRUE(impl.EditTag("zm", Tag{uint16_t{7}}));
    const auto aux = AuxBytes(impl);
    // Five bytes make up the field: two for the name, the type letter S and the value 7 in two
    // bytes, low byte first. The offset in the map points at the type letter, not the name, hence
    // size less 3.
    EXPECT_EQ(std::vector<uint8_t>(aux.end() - 5, aux.end()), (std::vector<uint8_t>{'z', 'm', 'S', 7, 0}));
    EXPECT_EQ(impl.TagOffset("zm"), static_cast<int32_t>(aux.size() - 3));
    EXPECT_EQ(impl.TagValue("RG"), Tag{"1f"});

    EXPECT_TRUE(impl.RemoveTag("RG"));
    EXPECT_FALSE(impl.RemoveTag("RG"));
    EXPECT_FALSE(impl.HasTag("RG"));
    EXPECT_TRUE(impl.TagValue("RG").IsBlank());
    EXPECT_EQ(impl.TagValue("zm"), Tag{uint16_t{7}});

    // The int 65 is stored as a single character, so it is read back as uint8_t with the modifier
    // and not as the int that was given.
    EXPECT_TRUE(impl.AddTag("sc", Tag{65}, TagModifier::PRINTABLE_CHAR));
    EXPECT_EQ(impl.TagValue("sc"), (Tag{uint8_t{65}, TagModifier::PRINTABLE_CHAR}));

    EXPECT_TRUE(impl.HasTag(BamRecordTag::IPD));
    // The enum value stands for the tag "ip", which FullRecord added by its text name.
    EXPECT_TRUE(impl.RemoveTag(BamRecordTag::IPD));
    EXPECT_FALSE(impl.HasTag(BamRecordTag::IPD));
    EXPECT_THROW(impl.HasTag(static_cast<BamRecordTag>(99)), std::out_of_range);
}

// The map is updated in place when a tag is added: after every operation it
// must place each field where parsing the aux area afresh places it.
TEST(BamRecordImpl, TagOffsetsAfterEachChangeMatchAFreshParse)
{
    BamRecordImpl impl;
    const std::vector<std::string> names{"zm", "ip", "sn", "RG", "qs", "sc"};
    // Parses a copy, since parsing the record itself would repair the very map under test. Names
    // not added yet are compared too, so the map must also agree on what is absent.
    const auto check = [&](const std::string& step) {
        BamRecordImpl parsed = impl;
        parsed.UpdateTagMap();
        for (const auto& name : names) EXPECT_EQ(impl.TagOffset(name), parsed.TagOffset(name)) << step << " " << name;
    };
    EXPECT_TRUE(impl.AddTag("zm", Tag{int32_t{12}}));
    check("first tag");
    EXPECT_TRUE(impl.AddTag("ip", Tag{std::vector<uint8_t>(300, 7)}));
    check("byte array");
    EXPECT_TRUE(impl.AddTag("sn", Tag{std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f}}));
    check("float array");
    EXPECT_TRUE(impl.AddTag("RG", Tag{"abcd"}));
    check("string");
    // The array lies in the middle and takes 2+1+1+4+300 = 308 bytes, so the offsets of "sn" and
    // "RG" have to drop by that much while "zm" stays.
    EXPECT_TRUE(impl.RemoveTag("ip"));
    check("removed");
    EXPECT_TRUE(impl.AddTag("qs", Tag{std::vector<uint16_t>{1, 2, 65535}}));
    check("after a removal");
    EXPECT_TRUE(impl.EditTag("zm", Tag{int32_t{-3}}));
    EXPECT_TRUE(impl.AddTag("sc", Tag{65}, TagModifier::PRINTABLE_CHAR));
    check("after an edit");
    // The explicit length of 10 keeps the NUL inside the literal. "RG" is already present, so the
    // appended bytes repeat a name, and the extended map must settle on the same one of the two
    // fields as a parse does.
    const std::string appended{"RGZab\0szAN", 10};
    impl.AppendEncodedFields(reinterpret_cast<const uint8_t*>(appended.data()), appended.size());
    check("appended as bytes");
    EXPECT_EQ(impl.TagValue("sz"), (Tag{uint8_t{'N'}, TagModifier::PRINTABLE_CHAR}));
    EXPECT_EQ(impl.TagValue("qs"), Tag{(std::vector<uint16_t>{1, 2, 65535})});
    EXPECT_EQ(impl.TagValue("sn"), Tag{(std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f})});
    EXPECT_EQ(impl.TagValue("zm"), Tag{int32_t{-3}});
}

TEST(BamRecordImpl, AValueThatCannotBeEncodedChangesNothing)
{
    BamRecordImpl impl = FullRecord();
    const auto before = AuxBytes(impl);
    EXPECT_EQ(ErrorText([&] { impl.AddTag("sc", Tag{}); }), "unsupported tag-type encountered: 0");
    // 32 is the space, which lies just below the range a printable character tag accepts.
    EXPECT_EQ(ErrorText([&] { impl.AddTag("sc", Tag{32}, TagModifier::PRINTABLE_CHAR); }), "not valid ASCII");
    // An edit replaces the old field, so the new value has to be encoded before the old one is
    // removed; otherwise a failure here would lose "zm".
    EXPECT_EQ(ErrorText([&] { impl.EditTag("zm", Tag{}); }), "unsupported tag-type encountered: 0");
    EXPECT_EQ(ErrorText([&] { impl.EditTag("zm", Tag{"x"}, TagModifier::PRINTABLE_CHAR); }),
              "conversion not supported");
    EXPECT_EQ(AuxBytes(impl), before);
    EXPECT_EQ(impl.TagValue("zm"), Tag{1});
}

// Adding a whole collection at once gives the bytes of adding its tags one by
// one in name order: present and malformed names are passed over alike.
TEST(BamRecordImpl, AddingManyTagsAtOnceMatchesAddingThemInTurn)
{
    // "RG" and "ip" are already in the record and "R" is malformed, so 7 of the 10 are added. The
    // long string, the long array and the empty array vary the size of the fields.
    const TagCollection tags{{"RG", Tag{"other"}},
                             {"R", Tag{1}},
                             {"cx", Tag{uint8_t{3}}},
                             {"dq", Tag{std::string(70, '5')}},
                             {"ip", Tag{std::vector<uint8_t>(300, 7)}},
                             {"pe", Tag{std::vector<uint8_t>{}}},
                             {"sc", Tag{65, TagModifier::PRINTABLE_CHAR}},
                             {"sf", Tag{std::vector<uint32_t>{1, 70000}}},
                             {"sn", Tag{std::vector<float>{1.5f, 2.5f}}},
                             {"zz", Tag{int32_t{-3}}}};
    for (const bool mapBuilt : {false, true}) {
        BamRecordImpl inTurn = FullRecord();
        // A record made by FromRawData has not built its tag map yet, and AddTags must still
        // notice the names that are present.
        BamRecordImpl atOnce = mapBuilt ? FullRecord() : BamRecordImpl::FromRawData(FullRecord().RawRecord());
        size_t added = 0;
        for (const auto& [name, value] : tags) added += inTurn.AddTag(name, value) ? 1 : 0;
        EXPECT_EQ(atOnce.AddTags(tags), added);
        EXPECT_EQ(AuxBytes(atOnce), AuxBytes(inTurn));
        BamRecordImpl parsed = atOnce;
        parsed.UpdateTagMap();
        for (const auto& [name, value] : tags) {
            // TagOffset throws for the one-letter name "R", so it is skipped.
            if (name.size() == 2) {
                EXPECT_EQ(atOnce.TagOffset(name), parsed.TagOffset(name)) << name;
            }
        }
    }

    BamRecordImpl impl = FullRecord();
    const auto before = AuxBytes(impl);
    // "aa" is valid and comes before the bad "sc", yet it must not remain: the collection is added
    // as a whole or not at all.
    EXPECT_EQ(ErrorText([&] {
                  impl.AddTags({{"aa", Tag{1}}, {"sc", Tag{32, TagModifier::PRINTABLE_CHAR}}});
              }),
              "not valid ASCII");
    EXPECT_EQ(AuxBytes(impl), before);
    EXPECT_FALSE(impl.HasTag("aa"));
}

TEST(BamRecordImpl, EncodedFieldsAreAppendedAsTheyAreOrNotAtAll)
{
    // A map not built yet (as after a read) is built by the next lookup, a
    // built one is extended.
    for (const bool mapBuilt : {false, true}) {
        BamRecordImpl impl = mapBuilt ? FullRecord() : BamRecordImpl::FromRawData(FullRecord().RawRecord());
        const auto before = AuxBytes(impl);
        // Two fields: "sc" with the character L, then "bx", an array of 16-bit values with a count
        // of 1 in four bytes and the value 9, low bytes first.
        const std::vector<uint8_t> fields{'s', 'c', 'A', 'L', 'b', 'x', 'B', 'S', 1, 0, 0, 0, 9, 0};
        impl.AppendEncodedFields(fields.data(), fields.size());
        auto expected = before;
        expected.insert(expected.end(), fields.begin(), fields.end());
        EXPECT_EQ(AuxBytes(impl), expected);
        EXPECT_EQ(impl.TagValue("bx"), Tag{std::vector<uint16_t>{9}});
        EXPECT_EQ(impl.TagValue("sc"), (Tag{uint8_t{'L'}, TagModifier::PRINTABLE_CHAR}));
        ExpectFullRecordIntact(impl);

        // An array that claims more values than given changes nothing.
        const std::vector<uint8_t> cut{'q', 'q', 'B', 'S', 2, 0, 0, 0, 9, 0};
        EXPECT_EQ(ErrorText([&] { impl.AppendEncodedFields(cut.data(), cut.size()); }), "truncated tag data");
        EXPECT_EQ(AuxBytes(impl), expected);
        EXPECT_FALSE(impl.HasTag("qq"));
    }
}

TEST(BamRecordImpl, AllTagsAtOnce)
{
    BamRecordImpl impl = FullRecord();
    const TagCollection tags = impl.Tags();
    EXPECT_EQ(tags.size(), 3U);
    EXPECT_EQ(tags.at("ip"), ipValue);

    // Setting a collection replaces the whole aux area, so "ip", which is not in it, disappears.
    // An empty collection leaves no tags.
    impl.Tags({{"zm", Tag{9}}, {"RG", Tag{"x"}}});
    EXPECT_EQ(AuxBytes(impl), BamTagCodec::Encode({{"zm", Tag{9}}, {"RG", Tag{"x"}}}));
    EXPECT_FALSE(impl.HasTag("ip"));
    EXPECT_EQ(impl.TagValue("zm"), Tag{9});
    EXPECT_EQ(impl.Sequence(), "ACGTN");
    impl.Tags({});
    EXPECT_TRUE(impl.Tags().empty());
    EXPECT_FALSE(impl.HasTag("zm"));
}

TEST(BamRecordImpl, MalformedAuxAreaFailsInsteadOfBeingReadPast)
{
    // In order: an unknown type, an unknown element type, an int with two of its four bytes, a
    // string without its NUL, an array claiming 200 values with room for one, and a good field
    // followed by a single stray byte.
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
        {{'x', 'x', 'd', 0, 0, 0, 0}, "unsupported tag-type encountered: d"},
        {{'x', 'x', 'B', 'q', 0, 0, 0, 0}, "unsupported array-tag-type encountered: q"},
        {{'z', 'm', 'i', 5, 0}, "truncated tag data"},
        {{'R', 'G', 'Z', 'a', 'b'}, "truncated tag data"},
        {{'b', 'c', 'B', 'S', 200, 0, 0, 0, 1, 0}, "truncated tag data"},
        {{'z', 'm', 'C', 5, 'R'}, "truncated tag data"},
    };
    for (const auto& [bytes, error] : cases) {
        BamRecordImpl impl;
        impl.Name("r").SetSequenceAndQualities("ACGT", "");
        SetAuxBytes(impl, bytes);
        // The first query builds the map, so it meets the bad field too.
        EXPECT_EQ(ErrorText([&] { impl.HasTag("zm"); }), error);
        // The failed query before must not leave the map marked as good, so parsing again has to
        // report the same error.
        EXPECT_EQ(ErrorText([&] { impl.UpdateTagMap(); }), error);
        EXPECT_EQ(ErrorText([&] { impl.Tags(); }),
                  error.starts_with("unsupported") ? error : "truncated tag data");
    }

    // A good field before a bad one stays readable once the map is built from
    // what could be walked.
    BamRecordImpl impl;
    // "zm" is complete, and the walk stops at the unknown type d behind it. The offset found
    // before the error is kept.
    SetAuxBytes(impl, {'z', 'm', 'C', 5, 'x', 'x', 'd'});
    EXPECT_THROW(impl.UpdateTagMap(), std::runtime_error);
    EXPECT_EQ(impl.TagValue("zm"), Tag{uint8_t{5}});
}

TEST(BamRecordImpl, CopiesAreDeepAndMovesHandOver)
{
    BamRecordImpl original = FullRecord();
    BamRecordImpl copy{original};
    // A value and the name are changed in the copy, so a shared data block or a shared tag map
    // would show in the original.
    copy.EditTag("zm", Tag{2});
    copy.Name("other");
    EXPECT_EQ(original.TagValue("zm"), Tag{1});
    EXPECT_EQ(original.Name(), "m1/1/0_5");
    EXPECT_NE(copy.RawRecord().get(), original.RawRecord().get());

    BamRecordImpl assigned;
    assigned = original;
    ExpectFullRecordIntact(assigned);

    BamRecordImpl moved{std::move(copy)};
    EXPECT_EQ(moved.Name(), "other");
    // A moved-from record has no raw record left, so assignment has to cope with a null target.
    EXPECT_EQ(copy.RawRecord(), nullptr);  // NOLINT(bugprone-use-after-move)
    copy = original;                       // a moved-from record can be assigned again
    ExpectFullRecordIntact(copy);

    const BamRecordImpl fromRaw = BamRecordImpl::FromRawData(original.RawRecord());
    ExpectFullRecordIntact(fromRaw);
    EXPECT_NE(fromRaw.RawRecord().get(), original.RawRecord().get());
}

TEST(BamRecordImpl, GrowingADataBlockTheCallerOwnsLeavesTheCallersBlockAlone)
{
    BamRecordImpl impl;
    bam1_t* raw = impl.RawRecord().get();
    // Hand the record a block of the caller's, as htslib's bulk readers do.
    std::vector<uint8_t> callerBlock(64, 0);
    // The four bytes of the empty name are carried over, so the record stays well formed in its
    // new block.
    std::memcpy(callerBlock.data(), raw->data, static_cast<size_t>(raw->l_data));
    // The block allocated by the record is about to be replaced and nothing else would free it.
    std::free(raw->data);
    raw->data = callerBlock.data();
    raw->m_data = static_cast<uint32_t>(callerBlock.size());
    // Tells htslib that the block is not the record's to resize or free.
    bam_set_mempolicy(raw, BAM_USER_OWNS_DATA);

    // The name alone is 76 characters long and cannot fit 64 bytes. Growing must copy into a new
    // block, since the vector's memory cannot go to realloc.
    impl.Name("a name long enough to need more than sixty-four bytes of data block in total");
    EXPECT_NE(raw->data, callerBlock.data());
    // The flag has to be cleared along with the switch, or the new block would never be freed with
    // the record.
    EXPECT_EQ(bam_get_mempolicy(raw) & BAM_USER_OWNS_DATA, 0U);
    EXPECT_EQ(impl.Name(), "a name long enough to need more than sixty-four bytes of data block in total");
    // The first four bytes were filled above; the rest must still be zero, which shows that the
    // new name was not written here.
    EXPECT_TRUE(std::all_of(callerBlock.begin() + 4, callerBlock.end(), [](uint8_t b) { return b == 0; }));
}

TEST(BamRecordImpl, LongCigarsGoIntoTheCgTagWhenHtslibCannotHoldThem)
{
    // The setting is static and outlives the test. Restoring it in a destructor works even when an
    // ASSERT leaves the test early.
    struct ForceNoLongCigar
    {
        ForceNoLongCigar() : previous{BamRecordImpl::LongCigarSupport(false)} {}
        ~ForceNoLongCigar() { BamRecordImpl::LongCigarSupport(previous); }
        bool previous;
    } force;

    Cigar longCigar;
    // 32768 rounds give 65536 operations, one more than a 16-bit count can hold. They use 2 bases
    // each round, 65536 in all, and cover 3 reference positions each, 98304 in all.
    for (int i = 0; i < 32768; ++i) {
        longCigar.emplace_back(CigarOperationType::SEQUENCE_MATCH, 2);
        longCigar.emplace_back(CigarOperationType::DELETION, 1);
    }
    // Without the last deletion it has 65535 operations, the largest count that still fits, and
    // must stay in the record itself.
    const Cigar atLimit(longCigar.begin(), longCigar.begin() + 65535);

    BamRecordImpl impl;
    impl.Name("r").SetSequenceAndQualities(std::string(65536, 'A'), "");
    Zelvor::Test::Place(impl, false);

    impl.CigarData(atLimit);
    EXPECT_EQ(impl.RawRecord()->core.n_cigar, 65535U);
    EXPECT_FALSE(impl.HasTag("CG"));
    EXPECT_EQ(impl.CigarData(), atLimit);

    impl.CigarData(longCigar);
    const bam1_t* raw = impl.RawRecord().get();
    ASSERT_EQ(raw->core.n_cigar, 2U);
    EXPECT_EQ(bam_get_cigar(raw)[0], Zelvor::Test::CigarWord('S', 65536));
    EXPECT_EQ(bam_get_cigar(raw)[1], Zelvor::Test::CigarWord('N', 3 * 32768));
    EXPECT_EQ(impl.TagValue("CG").ToUInt32Array().size(), 65536U);
    EXPECT_EQ(impl.CigarData(), longCigar);
    EXPECT_EQ(impl.Sequence().size(), 65536U);

    // A CIGAR that fits again must take "CG" away, or the old operations would remain next to the
    // new ones.
    impl.CigarData("10=");
    EXPECT_FALSE(impl.HasTag("CG"));
    EXPECT_EQ(impl.CigarData().ToStdString(), "10=");
}

TEST(BamRecordImpl, CigarThatHtslibHoldsStaysInTheRecord)
{
    // Depends on the setting being on, so it would fail here if an earlier test had left it off.
    ASSERT_TRUE(BamRecordImpl::LongCigarSupport());
    Cigar longCigar;
    for (int i = 0; i < 70000; ++i) longCigar.emplace_back(CigarOperationType::SEQUENCE_MATCH, 1);
    BamRecordImpl impl;
    impl.SetSequenceAndQualities(std::string(70000, 'C'), "");
    impl.CigarData(longCigar);
    EXPECT_EQ(impl.RawRecord()->core.n_cigar, 70000U);
    EXPECT_FALSE(impl.HasTag("CG"));
    EXPECT_EQ(impl.CigarData(), longCigar);

    BamRecordImpl withM;
    // The CIGAR is written into the raw record directly, as a file could bring it, so it is the
    // reading by CigarData() that has to refuse M.
    Zelvor::Test::SetRawCigar(withM, Zelvor::Test::RawCigar("5M"));
    EXPECT_EQ(ErrorText([&] { withM.CigarData(); }),
              "CIGAR operation 'M' is not allowed in Zelvor BAM files. Use 'X/=' instead.");
}
