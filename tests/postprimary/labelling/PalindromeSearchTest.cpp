#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "postprimary/labelling/PalindromeSearch.h"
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
