/*
 * Checks two steps of sparse alignment: finding exact 11-base matches between a query and indexed
 * references, and linking such seeds into the best chains. Seeds run along H on the read and along
 * V on the reference, and a SeedMap holds them by reference index. The link score between two
 * seeds is tested by itself; the chain tests then use default settings, apart from the number of
 * candidates.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "postprimary/labelling/SeedChaining.h"

using namespace Zelvor::SparseAlignment;

namespace {

using Index = ControlSeedConfig::IndexType;

SeedSetType SetOf(const std::vector<SeedType>& seeds)
{
    SeedSetType set;
    // Single adds each seed as it is, without merging it with others nearby.
    for (const auto& seed : seeds)
        seqan::addSeed(set, seed, seqan::Single());
    return set;
}

std::vector<SeedType> SeedsOf(const SeedSetType& set)
{
    std::vector<SeedType> seeds;
    for (auto it = seqan::begin(set); it != seqan::end(set); ++it)
        seeds.push_back(*it);
    return seeds;
}

// Compares start positions only and scans the whole list, so the order of the seeds does not
// matter.
bool Contains(const std::vector<SeedType>& seeds, uint64_t beginH, uint64_t beginV)
{
    for (const auto& seed : seeds)
        if (seqan::beginPositionH(seed) == beginH && seqan::beginPositionV(seed) == beginV)
            return true;
    return false;
}

}  // namespace

TEST(FindSeeds, ExactElevenMersAgainstEveryReferenceCopy)
{
    // The 11-mer occurs twice in the first reference and once in the second.
    const std::string kmer = "ACGTTGCAAGC";
    // The copies start at 2 and 2 + 11 + 4 = 17 in the first reference, and at 5 in the second.
    ReferenceSet references;
    seqan::appendValue(references, DnaString("TT" + kmer + "GGGG" + kmer));
    seqan::appendValue(references, DnaString("CCCCC" + kmer));
    Index index(references);
    seqan::indexCreate(index, seqan::QGramSADir());

    // Ten bases hold no 11-mer, so not even an empty entry may appear in the map.
    SeedMap none;
    FindSeeds<ControlSeedConfig>(&none, index, DnaString(kmer.substr(0, 10)));
    EXPECT_TRUE(none.empty());

    SeedMap seeds;
    FindSeeds<ControlSeedConfig>(&seeds, index, DnaString(kmer));
    ASSERT_EQ(seeds.size(), 2u);
    const auto first = SeedsOf(seeds.at(0));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(Contains(first, 0, 2));
    EXPECT_TRUE(Contains(first, 0, 17));
    const auto second = SeedsOf(seeds.at(1));
    ASSERT_EQ(second.size(), 1u);
    const SeedType& seed = second.front();
    EXPECT_EQ(seqan::beginPositionH(seed), 0u);
    EXPECT_EQ(seqan::beginPositionV(seed), 5u);
    EXPECT_EQ(seqan::endPositionH(seed), 11u);
    EXPECT_EQ(seqan::endPositionV(seed), 16u);
    // The diagonal is H minus V, here 0 - 5.
    EXPECT_EQ(seqan::lowerDiagonal(seed), -5);
    EXPECT_EQ(seqan::upperDiagonal(seed), -5);
}

TEST(FindSeeds, EveryQueryPositionIsLookedUp)
{
    // A query equal to a stretch of the reference hits at each of its
    // positions, on one diagonal.
    const std::string reference = "GATTACAGGCATCGATCGGATCCATGCAGT";
    ReferenceSet references;
    seqan::appendValue(references, DnaString(reference));
    Index index(references);
    seqan::indexCreate(index, seqan::QGramSADir());

    SeedMap seeds;
    // Query position p is reference position p + 4, and 20 bases hold 20 - 11 + 1 = 10 start
    // positions.
    FindSeeds<ControlSeedConfig>(&seeds, index, DnaString(reference.substr(4, 20)));
    ASSERT_EQ(seeds.size(), 1u);
    const auto found = SeedsOf(seeds.at(0));
    ASSERT_EQ(found.size(), 10u);
    for (uint64_t p = 0; p < 10; ++p)
        EXPECT_TRUE(Contains(found, p, p + 4)) << p;
}

TEST(LinkScore, MatchedUnmatchedAndDrift)
{
    const ChainSettings settings;
    // dH and dV are the steps from the start of the earlier seed to that of the later one.
    struct Case
    {
        uint64_t dH;
        uint64_t dV;
        int64_t expected;
    };
    // With the default settings a matched base gives 5, for at most 11 bases a link; the unmatched
    // bases here cost nothing; a step of drift costs 5 towards the read and 10 towards the
    // reference. So {30, 20} gives 11 * 5 - 10 * 5 = 5 and {20, 30} gives 55 - 100 = -45.
    const std::vector<Case> cases = {
        {20, 20, 55},   // 11 matched, 9 unmatched, no drift
        {30, 20, 5},    // 10 steps towards more read bases: -50
        {20, 30, -45},  // 10 steps towards more reference bases: -100
        {5, 5, 25},     // overlapping seeds: only the step counts as matched
        {0, 0, 0},
    };
    const SeedType earlier(100, 200, 11);
    for (const auto& c : cases)
    {
        const SeedType later(100 + c.dH, 200 + c.dV, 11);
        EXPECT_EQ(LinkScore(later, earlier, settings), c.expected) << c.dH << "," << c.dV;
    }
}

TEST(LinkScore, TooLongAGapIsImpossible)
{
    ChainSettings settings;
    // A step of 19 leaves 19 - 11 = 8 bases unmatched, just allowed; a step of 20 leaves 9.
    settings.maxUnmatched = 8;
    const SeedType earlier(0, 0, 11);
    EXPECT_EQ(LinkScore(SeedType(19, 19, 11), earlier, settings), 55);
    EXPECT_EQ(LinkScore(SeedType(20, 20, 11), earlier, settings), std::numeric_limits<int64_t>::min());
    // The impossible score moves up by 100 with this minScore, so adding -100 to it lands on the
    // smallest value instead of overflowing.
    settings.minScore = -100;
    EXPECT_EQ(LinkScore(SeedType(20, 20, 11), earlier, settings), std::numeric_limits<int64_t>::min() + 100);
}

TEST(BestChains, ChainsCoLinearSeedsAndLeavesStraySeedsOut)
{
    // Seeds every 20 bases on one diagonal, plus two off it.
    std::vector<SeedType> seeds;
    for (uint64_t i = 0; i < 10; ++i)
        seeds.emplace_back(20 * i, 1000 + 20 * i, 11);
    // The chain lies where V - H is 1000; these two lie at 4950 and -90.
    seeds.emplace_back(50, 5000, 11);
    seeds.emplace_back(130, 40, 11);
    SeedMap map;
    map[0] = SetOf(seeds);

    const auto chains = BestChains(map, ChainSettings{});
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].first, 0u);
    const auto chained = SeedsOf(chains[0].second);
    ASSERT_EQ(chained.size(), 10u);
    // Last seed first, each followed by its predecessor.
    for (uint64_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(seqan::beginPositionH(chained[i]), 20 * (9 - i));
        EXPECT_EQ(seqan::beginPositionV(chained[i]), 1000 + 20 * (9 - i));
        EXPECT_EQ(seqan::score(chained[i]), 0);
    }
}

TEST(BestChains, ToleratesSmallDiagonalDrift)
{
    // An insertion between the second and third seed shifts the diagonal.
    SeedMap map;
    // From the second to the third seed H grows by 22 and V by 20, two steps of drift: 55 - 10 =
    // 45, still worth linking.
    map[0] = SetOf({SeedType(0, 0, 11), SeedType(20, 20, 11), SeedType(42, 40, 11), SeedType(62, 60, 11)});
    const auto chains = BestChains(map, ChainSettings{});
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(seqan::length(chains[0].second), 4u);
}

TEST(BestChains, PicksTheBestReferenceAndRanksCandidates)
{
    SeedMap map;
    std::vector<SeedType> shortChain;
    std::vector<SeedType> longChain;
    for (uint64_t i = 0; i < 3; ++i)
        shortChain.emplace_back(20 * i, 20 * i, 11);
    for (uint64_t i = 0; i < 6; ++i)
        longChain.emplace_back(20 * i, 300 + 20 * i, 11);
    // By links alone, six seeds make 5 * 55 = 275 and three make 110. The long chain ended one
    // seed early still has 220, so it also takes second place below.
    map[3] = SetOf(shortChain);
    map[7] = SetOf(longChain);

    const auto best = BestChains(map, ChainSettings{});
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].first, 7u);
    EXPECT_EQ(seqan::length(best[0].second), 6u);

    ChainSettings two;
    two.candidates = 2;
    const auto ranked = BestChains(map, two);
    ASSERT_EQ(ranked.size(), 2u);
    // The two best chain ends both lie on reference 7, best first.
    EXPECT_EQ(ranked[0].first, 7u);
    EXPECT_EQ(seqan::length(ranked[0].second), 6u);
    EXPECT_EQ(ranked[1].first, 7u);
    EXPECT_EQ(seqan::length(ranked[1].second), 5u);
}

TEST(BestChains, WithoutAnyLinkTheFirstOfferedSeedIsTheChain)
{
    // Each later seed on the reference lies earlier on the read: no seed can
    // follow another, yet one candidate is still kept.
    SeedMap map;
    map[0] = SetOf({SeedType(500, 0, 11), SeedType(300, 100, 11), SeedType(100, 200, 11)});
    const auto chains = BestChains(map, ChainSettings{});
    ASSERT_EQ(chains.size(), 1u);
    const auto chained = SeedsOf(chains[0].second);
    ASSERT_EQ(chained.size(), 1u);
    // A V of 0 belongs to the seed at (500, 0), the first one put into the set.
    EXPECT_EQ(seqan::beginPositionV(chained[0]), 0u);
}

TEST(BestChains, NoSeedsNoChains)
{
    EXPECT_TRUE(BestChains(SeedMap{}, ChainSettings{}).empty());
}
