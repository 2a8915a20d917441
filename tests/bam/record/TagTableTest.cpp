/*
 * Checks the fixed lookup tables behind tags, record types and region or ZMW letters. Each table
 * is probed with known entries and with keys it lacks, because the tables answer a miss
 * differently: some throw, others return a fallback value.
 */
#include <gtest/gtest.h>

#include <set>

#include "bam/record/BamRecordTags.h"
#include "bam/record/LocalContextFlags.h"
#include "bam/record/RecordType.h"
#include "bam/record/VirtualRegionTypeMap.h"
#include "bam/record/ZmwTypeMap.h"
#include "tests/bam/record/ErrorText.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorText;

TEST(BamRecordTags, LabelsAreUniqueAndThirteenTagsRunPerPulse)
{
    std::set<std::string> labels;
    std::set<std::string> pulse;
    // Walks the enum by number, so it relies on the values running without a gap from 0 to SEQ;
    // at() throws on a hole.
    for (int value = 0; value <= static_cast<int>(BamRecordTag::SEQ); ++value) {
        const auto& row = BamRecordTags::tagLookup.at(static_cast<BamRecordTag>(value));
        ASSERT_EQ(row.label.size(), 2U);
        // Two spaces stand for "no label". QUAL and SEQ share them, so they must stay out of the
        // uniqueness check.
        if (row.label != "  ") {
            EXPECT_TRUE(labels.insert(row.label).second) << row.label;
        }
        if (row.isPulse) pulse.insert(row.label);
    }
    EXPECT_EQ(labels.size(), 34U);
    EXPECT_EQ(pulse, (std::set<std::string>{"pv", "pt", "pq", "pa", "ps", "pm", "pi", "pd", "pc", "px", "pe",
                                            "pg", "sf"}));
    EXPECT_EQ(BamRecordTags::tagLookup.at(BamRecordTag::HOLE_NUMBER).label, "zm");
    EXPECT_EQ(BamRecordTags::tagLookup.at(BamRecordTag::READ_GROUP).label, "RG");
    EXPECT_EQ(BamRecordTags::tagLookup.at(BamRecordTag::LONG_CIGAR).label, "CG");
    EXPECT_EQ(BamRecordTags::tagLookup.at(BamRecordTag::IPD).label, "ip");
    EXPECT_EQ(BamRecordTags::tagLookup.at(BamRecordTag::QUAL).label, "  ");
    EXPECT_EQ(BamRecordTags::tagLookup.at(BamRecordTag::SEQ).label, "  ");
    // The 34 labelled rows and the two blank ones take up values 0 to 35, so 36 is the first
    // number past the table.
    EXPECT_THROW(BamRecordTags::tagLookup.at(static_cast<BamRecordTag>(36)), std::out_of_range);
}

TEST(RecordType, NamesAndReadTypes)
{
    EXPECT_EQ(ToString(RecordType::SCRAP), "SCRAP");
    EXPECT_EQ(ToString(RecordType::TRANSCRIPT), "TRANSCRIPT");
    EXPECT_EQ(ErrorText([] { ToString(static_cast<RecordType>(7)); }),
              "error: unknown RecordType encountered");

    // Matching is exact and case-sensitive, so "subread" gives UNKNOWN. POLYMERASE is a second
    // name for ZMW. Unlike ToString, which throws on an unknown value, this direction falls back
    // to UNKNOWN.
    const std::vector<std::pair<std::string, RecordType>> cases = {
        {"SUBREAD", RecordType::SUBREAD},
        {"ZMW", RecordType::ZMW},
        {"POLYMERASE", RecordType::ZMW},
        {"HQREGION", RecordType::HQREGION},
        {"CCS", RecordType::CCS},
        {"SCRAP", RecordType::SCRAP},
        {"TRANSCRIPT", RecordType::TRANSCRIPT},
        {"UNKNOWN", RecordType::UNKNOWN},
        {"subread", RecordType::UNKNOWN},
        {"", RecordType::UNKNOWN},
    };
    for (const auto& [readType, type] : cases) EXPECT_EQ(RecordTypeFromReadType(readType), type) << readType;
}

TEST(LetterMaps, UnknownLettersGiveZeroAndAddNothing)
{
    EXPECT_EQ(VirtualRegionTypeMap::Lookup('A'), VirtualRegionType::ADAPTER);
    EXPECT_EQ(VirtualRegionTypeMap::Lookup('L'), VirtualRegionType::LQREGION);
    EXPECT_EQ(static_cast<int>(VirtualRegionTypeMap::Lookup('S')), 0);
    EXPECT_EQ(static_cast<int>(VirtualRegionTypeMap::Lookup('X')), 0);
    // Checked after the misses on purpose: a lookup that used a map's operator[] would have added
    // an entry for 'X' and raised the size.
    EXPECT_EQ(VirtualRegionTypeMap::ParseChar.size(), 5U);

    EXPECT_EQ(ZmwTypeMap::Lookup('C'), ZmwType::CONTROL);
    EXPECT_EQ(static_cast<char>(ZmwType::CONTROL), 'C');
    EXPECT_EQ(static_cast<int>(ZmwTypeMap::Lookup('c')), 0);
    EXPECT_EQ(ZmwTypeMap::ParseChar.size(), 4U);

    // The flags combine with a plain bitwise or into an integer: 33 is 32 + 1.
    EXPECT_EQ(ADAPTER_BEFORE | REVERSE_PASS, 33);
}
