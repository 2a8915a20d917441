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
