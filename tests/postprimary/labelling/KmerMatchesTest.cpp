/*
 * Compares FindKmerMatches with a plain map-based search on generated reads, for several k. Both
 * get the same read and fill a list of palindromes and a list of direct repeats, which must agree
 * pair by pair and in order. The random engine has a fixed seed, so a failing trial can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "postprimary/labelling/KmerMatches.h"
#include "postprimary/labelling/PalindromeSearch.h"
#include "tests/postprimary/labelling/AdapterFixtures.h"

using namespace Zelvor::Primary::Postprimary;

namespace {

// The matches as the definition reads: the codes of HashKmer and
// UpdateKmerHash, and the last start of every code in a map.
void MatchesByDefinition(const std::string& s, uint64_t k, std::vector<PositionPair>& palindromes,
                         std::vector<PositionPair>& repeats)
{
    // Holds 4^0 to 4^k. The largest k used here, 31, needs 4^31 = 2^62, which still fits in 64
    // bits.
    std::vector<uint64_t> powers(k + 1, 1);
    for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 4;
    std::unordered_map<uint64_t, uint64_t> last;
    auto codes = HashKmer(s, 0, k, powers);
    for (uint64_t x = 0; x + k <= s.size(); ++x) {
        if (x > 0) codes = UpdateKmerHash(s, x, k, powers, codes.first, codes.second);
        const auto seen = last.find(codes.first);
        // Only the latest earlier start of a code counts, so one within 100 bases hides any
        // farther one. A distance of 101 is the smallest that makes a repeat.
        if (seen != last.end() && x - seen->second > 100)
            repeats.emplace_back(static_cast<uint32_t>(x), static_cast<uint32_t>(seen->second));
        // Storing x must follow the repeat lookup, which would otherwise find x itself, and
        // precede the mirror lookup: a code that is its own mirror then finds distance 0 and gives
        // no palindrome.
        last[codes.first] = x;
        const auto mirror = last.find(codes.second);
        // The two k-mers may not overlap. With k 7, x 20 and a mirror start of 5, the distance 15
        // is enough and the pair is (26, 5): last base of the later k-mer, first base of the
        // earlier.
        if (mirror != last.end() && x - mirror->second >= k)
            palindromes.emplace_back(static_cast<uint32_t>(x + k - 1), static_cast<uint32_t>(mirror->second));
    }
}

}  // namespace

TEST(KmerMatches, AreThoseOfTheDefinitionForEveryKAndEveryByte)
{
    // Reads of a circular template (a pass, its reverse complement, the pass
    // again), random reads, and reads with bytes that are no bases: a skipped
    // byte leaves the rolling codes unaligned, and they then take any value.
    std::mt19937 random(17);
    const auto bases = [&random](size_t n) {
        std::string s(n, 'A');
        for (auto& c : s) c = "ACGT"[random() % 4];
        return s;
    };
    int64_t palindromes = 0;
    int64_t repeats = 0;
    for (int trial = 0; trial < 120; ++trial) {
        std::string read;
        if (trial % 3 == 0) {
            read = bases(1 + random() % 3000);
        } else {
            const std::string pass = bases(150 + random() % 400);
            for (int lap = 0; lap < 6; ++lap) read += lap % 2 ? Zelvor::Test::ReverseComplementOf(pass) : pass;
        }
        if (trial % 4 == 1) {
            for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) read[random() % read.size()] = "NnX-"[random() % 4];
        }
        // At two bits a base, these lengths give codes of 2, 14, 30, 32 and 62 bits.
        for (const uint64_t k : {uint64_t{1}, uint64_t{7}, uint64_t{15}, uint64_t{16}, uint64_t{31}}) {
            if (read.size() < k) continue;
            SCOPED_TRACE("trial " + std::to_string(trial) + ", k " + std::to_string(k));
            std::vector<PositionPair> expectedPalindromes;
            std::vector<PositionPair> expectedRepeats;
            MatchesByDefinition(read, k, expectedPalindromes, expectedRepeats);
            std::vector<PositionPair> foundPalindromes;
            std::vector<PositionPair> foundRepeats;
            FindKmerMatches(read, k, foundPalindromes, foundRepeats);
            ASSERT_EQ(foundPalindromes, expectedPalindromes);
            ASSERT_EQ(foundRepeats, expectedRepeats);
            palindromes += static_cast<int64_t>(foundPalindromes.size());
            repeats += static_cast<int64_t>(foundRepeats.size());
        }
    }
    // Two empty lists would also agree, so the totals prove that the reads really produced
    // matches.
    EXPECT_GT(palindromes, 10000);
    EXPECT_GT(repeats, 10000);
}
