#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "postprimary/labelling/PalindromeSearch.h"
#include "postprimary/labelling/PeriodEstimate.h"
#include "tests/postprimary/labelling/AdapterFixtures.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

namespace {

std::string RandomBases(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(n, 'A');
    for (auto& c : s) c = "ACGT"[random() % 4];
    return s;
}

RegionLabel Adapter(int32_t b, int32_t e) { return RegionLabel(b, e, 100, 0, RegionLabelType::ADAPTER); }
RegionLabel Hq(int32_t b, int32_t e) { return RegionLabel(b, e, 42, 0, RegionLabelType::HQREGION); }

}  // namespace

TEST(PalindromeSearch, RollingCodesEqualFreshOnes)
{
    const std::vector<uint64_t> powers{1, 4, 16, 64, 256, 1024};
    EXPECT_EQ(HashKmer("ACGTT", 0, 5, powers), (std::pair<uint64_t, uint64_t>{0b0001101111, 0b0000011011}));
    const std::string s = RandomBases(200, 2) + "ACGNNT" + RandomBases(50, 3);
    auto codes = HashKmer(s, 0, 5, powers);
    for (uint64_t p = 1; p + 5 <= 195; ++p) {
        codes = UpdateKmerHash(s, p, 5, powers, codes.first, codes.second);
        ASSERT_EQ(codes, HashKmer(s, p, 5, powers)) << p;
    }
}

TEST(PalindromeSearch, FindsTheCentreOfAMissingAdapter)
{
    // Insert, reverse complement, insert, reverse complement: every junction
    // is a palindrome centre. Adapters were called at the first and the last
    // junction; the middle one is found from the palindromes alone.
    const std::string insert = RandomBases(800, 7);
    const std::string rc = Zelvor::Test::ReverseComplementOf(insert);
    const std::string read = insert + rc + insert + rc;
    std::vector<RegionLabel> adapters{Adapter(790, 810), Adapter(2390, 2410)};
    for (auto& a : adapters) a.accuracy = 0.9f;

    const auto labels = PalindromeSearch(read, adapters, Hq(0, static_cast<int32_t>(read.size())));
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].begin, 790);
    EXPECT_EQ(labels[2].begin, 2390);
    EXPECT_NEAR(labels[1].begin, 1600, 3);
    EXPECT_EQ(labels[1].Length(), 0);
    EXPECT_EQ(labels[1].score, 0.0);
    EXPECT_EQ(labels[1].flankScore, 0);
    EXPECT_EQ(labels[1].type, RegionLabelType::ADAPTER);
}

TEST(PalindromeSearch, EdgeCases)
{
    // Shorter than a k-mer: only the leading and trailing rules apply.
    const std::string tiny = "ACGTACGTAC";
    EXPECT_TRUE(PalindromeTrieCenter(tiny, {}, 0, 15, 50).empty());
    const auto kept = PalindromeSearch(RandomBases(1000, 1), {Adapter(10, 15)}, Hq(5, 18));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].begin, 10);

    // No palindrome and no adapter: nothing.
    EXPECT_TRUE(PalindromeSearch(RandomBases(3000, 4), {}, Hq(0, 3000)).empty());

    // Adapters too close together to give a period: their begins come back.
    EXPECT_EQ(PalindromeTrieCenter(RandomBases(3000, 5), {Adapter(100, 110), Adapter(120, 130)}, 0, 15, 50),
              (std::vector<uint64_t>{100, 120}));

    // One adapter over the whole HQ region gives a period of 0: its begin
    // comes back rather than a division by zero.
    EXPECT_EQ(PalindromeTrieCenter(RandomBases(3000, 6), {Adapter(0, 3000)}, 0, 15, 50),
              (std::vector<uint64_t>{0}));
}

TEST(PalindromeSearch, PeriodIgnoresAdaptersOutsideTheSequence)
{
    // The HQ sequence is [1000, 4000) of the read. An adapter beyond either
    // end gives no lap length of this sequence: the estimate is what the
    // adapters inside it give (none: the sequence length).
    const std::string sequence = RandomBases(3000, 8);
    struct Case
    {
        const char* what;
        std::vector<RegionLabel> adapters;
        uint64_t period;
    };
    const std::vector<Case> cases = {
        {"inside", {Adapter(1800, 1850)}, 2150},
        {"before the start", {Adapter(400, 450)}, 3000},
        {"across the start", {Adapter(980, 1030)}, 3000},
        {"after the end", {Adapter(4200, 4250)}, 3000},
        {"across the end", {Adapter(3990, 4040)}, 3000},
        {"one before, one inside", {Adapter(400, 450), Adapter(1800, 1850)}, 2150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto estimate = EstimatePeriod({}, {}, c.adapters, sequence, 0, 1000);
        EXPECT_TRUE(estimate.valid);
        EXPECT_TRUE(estimate.fromAdapters);
        EXPECT_EQ(estimate.period, c.period);
    }

    // The whole search over such an adapter: centres inside the sequence,
    // and no period of the wrapped distance to size its histogram.
    for (const auto& centre : PalindromeTrieCenter(sequence, {Adapter(400, 450)}, 1000, 15, 50)) {
        EXPECT_GE(centre, 1000u);
        EXPECT_LE(centre, 4000u);
    }
}

TEST(PalindromeSearch, PeriodFromAdaptersIsALap)
{
    // Without direct repeats the period is the adapters' typical spacing
    // from begin to begin: insert plus adapter, the distance between the
    // centres that are chained. Subreads of 25 bases or less give none.
    const std::string sequence = RandomBases(3000, 10);
    struct Case
    {
        const char* what;
        int32_t insert;
        int32_t adapter;
        uint64_t period;
    };
    const std::vector<Case> cases = {
        {"short insert, adapter as long", 60, 55, 115},
        {"insert shorter than its adapter", 40, 60, 100},
        {"long insert", 1000, 50, 1050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RegionLabel> adapters;
        for (int32_t at = 30; at + c.adapter <= 3000; at += c.insert + c.adapter)
            adapters.push_back(Adapter(at, at + c.adapter));
        // A spurious call close behind the second adapter.
        adapters.insert(adapters.begin() + 2, Adapter(adapters[1].end + 10, adapters[1].end + 20));
        const auto estimate = EstimatePeriod({}, {}, adapters, sequence, 0, 0);
        EXPECT_TRUE(estimate.valid);
        EXPECT_TRUE(estimate.fromAdapters);
        EXPECT_EQ(estimate.period, c.period);
    }
}

TEST(PalindromeSearch, PeriodFromDirectRepeats)
{
    // Repeats two laps apart outnumber the rest; the last of the distances
    // with the most others within a twentieth of the median wins, and half
    // of it is one lap. The adapter's spacing agrees within a factor 2.5,
    // so the repeats' period stands.
    const std::string sequence = RandomBases(3100, 9);
    const std::vector<PositionPair> repeats{{3000, 10}, {3100, 100}, {3200, 200}, {3210, 200}, {6500, 500}};
    const auto estimate = EstimatePeriod({}, repeats, {Adapter(1500, 1550)}, sequence, 2, 0);
    EXPECT_TRUE(estimate.valid);
    EXPECT_FALSE(estimate.fromAdapters);
    EXPECT_EQ(estimate.period, 1505u);

    // Too few repeats for the expected count: the adapter's spacing.
    const auto fewer = EstimatePeriod({}, repeats, {Adapter(1500, 1550)}, sequence, 5, 0);
    EXPECT_TRUE(fewer.fromAdapters);
    EXPECT_EQ(fewer.period, 1550u);
}
