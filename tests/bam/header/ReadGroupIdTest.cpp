/*
 * Checks read group ids: how MakeReadGroupId derives one from a movie name and read type, how
 * ReadGroupInfo takes a barcode suffix apart, and how ids turn into 32-bit integers and back. Id
 * keeps the full text, BaseId the part before the slash, and Barcodes the pair of numbers after
 * it. A malformed suffix throws and leaves Id and BaseId as they were.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "bam/header/ReadGroupId.h"
#include "bam/header/ReadGroupInfo.h"

using namespace Zelvor::BAM;

TEST(ReadGroupId, MD5MatchesKnownDigests)
{
    EXPECT_EQ(MD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // At 1000 bytes the input spans several of MD5's 64-byte blocks.
    EXPECT_EQ(MD5Hash(std::string(1000, 'a')), "cabe45dcc9ae5b66ba86600cca6b8ba8");
}

TEST(ReadGroupId, IsFirstEightDigitsOfMovieAndReadTypeDigest)
{
    // Digests of "mv0042_t01//SUBREAD" and "mv0042_t01//SCRAP".
    EXPECT_EQ(MakeReadGroupId("mv0042_t01", "SUBREAD"), "ac1b9a78");
    EXPECT_EQ(MakeReadGroupId("mv0042_t01", "SCRAP"), "e7264822");
    EXPECT_EQ(MakeReadGroupId("", "").size(), 8u);
}

TEST(ReadGroupId, BarcodeSuffixForms)
{
    using Pair = ReadGroupInfo::BarcodePair;
    struct Case
    {
        std::string id;
        std::optional<Pair> barcodes;  // nullopt: refused
    };
    // The suffix is split at each '-' and must give three pieces, the outer two being numbers up
    // to 65535. "5--7" gives "5", "" and "7", but "5-7" gives two pieces and "5---7" four. A
    // leading blank or trailing letters in a number are tolerated.
    const std::vector<Case> cases = {
        {"ac1b9a78/5--7", Pair{5, 7}},
        {"ac1b9a78/0--65535", Pair{0, 65535}},
        {"ac1b9a78/5-x-7", Pair{5, 7}},  // middle piece not examined
        {"ac1b9a78/ 5--7x", Pair{5, 7}},
        {"ac1b9a78/5-7", std::nullopt},
        {"ac1b9a78/5---7", std::nullopt},
        {"ac1b9a78/", std::nullopt},
        {"ac1b9a78/5--", std::nullopt},
        {"ac1b9a78/a--7", std::nullopt},
        {"ac1b9a78/5--b", std::nullopt},
        {"ac1b9a78/70000--1", std::nullopt},  // not folded onto barcode 4464
        {"ac1b9a78/1--65536", std::nullopt},
        {"ac1b9a78/-1--2", std::nullopt},
        {"ac1b9a78/99999999999999999999999--1", std::nullopt},
    };
    for (const auto& c : cases) {
        ReadGroupInfo readGroup;
        if (c.barcodes) {
            readGroup.Id(c.id);
            EXPECT_EQ(readGroup.Id(), c.id);
            EXPECT_EQ(readGroup.BaseId(), "ac1b9a78");
            EXPECT_EQ(readGroup.Barcodes(), c.barcodes) << c.id;
            continue;
        }
        // A known id is set first, so that a refused one can be seen to change nothing.
        readGroup.Id("before");
        try {
            readGroup.Id(c.id);
            ADD_FAILURE() << "accepted " << c.id;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()},
                      "could not fetch barcodes from malformatted read group ID: " + c.id +
                          " Must be in the form: {RGID_STRING}/{bcForward}--{bcReverse}");
        }
        EXPECT_EQ(readGroup.Id(), "before") << c.id;
        EXPECT_EQ(readGroup.BaseId(), "before");
    }
}

TEST(ReadGroupId, PlainIdClearsBarcodesAndBarcodedConstructorBuildsSuffix)
{
    ReadGroupInfo readGroup;
    // The barcoded id comes first so that the plain one has a pair to clear.
    readGroup.Id("ac1b9a78/5--7");
    readGroup.Id("ac1b9a78");
    EXPECT_FALSE(readGroup.Barcodes().has_value());
    EXPECT_EQ(readGroup.BaseId(), "ac1b9a78");

    const ReadGroupInfo barcoded{"ac1b9a78", {3, 65535}};
    EXPECT_EQ(barcoded.Id(), "ac1b9a78/3--65535");
    EXPECT_EQ(barcoded.BaseId(), "ac1b9a78");
    EXPECT_EQ(barcoded.Barcodes(), (ReadGroupInfo::BarcodePair{3, 65535}));
}

TEST(ReadGroupId, IntegerConversions)
{
    // The hex digits are taken as the bits of a signed integer, so ids from 80000000 upwards
    // become negative. A barcode suffix is ignored.
    EXPECT_EQ(ReadGroupInfo::IdToInt("ac1b9a78"), static_cast<int32_t>(0xac1b9a78u));
    EXPECT_EQ(ReadGroupInfo::IdToInt("ac1b9a78/5--7"), ReadGroupInfo::IdToInt("ac1b9a78"));
    EXPECT_EQ(ReadGroupInfo::IntToId(ReadGroupInfo::IdToInt("ac1b9a78")), "ac1b9a78");
    EXPECT_EQ(ReadGroupInfo::IdToInt("ffffffff"), -1);
    EXPECT_EQ(ReadGroupInfo::IntToId(-1), "ffffffff");
    // Small values are padded with zeros to eight digits.
    EXPECT_EQ(ReadGroupInfo::IntToId(10), "0000000a");
    EXPECT_EQ(ReadGroupInfo::IntToId(0), "00000000");
    EXPECT_THROW(ReadGroupInfo::IdToInt(""), std::invalid_argument);
    EXPECT_THROW(ReadGroupInfo::IdToInt("/5--7"), std::invalid_argument);
    EXPECT_THROW(ReadGroupInfo::IdToInt("zz"), std::invalid_argument);
}
