#include <gtest/gtest.h>

#include <algorithm>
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

TEST(PalindromeSearch, PeriodFromAdaptersIsTheTypicalSubread)
{
    // Without direct repeats the period is the median of the subreads
    // between adapters, from one's end to the next one's begin; subreads of
    // 25 bases or less give none.
    const std::string sequence = RandomBases(3000, 10);
    struct Case
    {
        const char* what;
        int32_t insert;
        int32_t adapter;
        uint64_t period;
    };
    const std::vector<Case> cases = {
        {"short insert, adapter as long", 60, 55, 60},
        {"insert shorter than its adapter", 40, 60, 40},
        {"long insert", 1000, 50, 1000},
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

TEST(PalindromeSearch, CallsOfAdapterDimersStandAsTheyAre)
{
    // Inserts of a few bases between adapters: no subread is long enough to
    // give a period, and the calls come back whole, each with its bases,
    // whatever the centres made of their begins would have matched.
    const std::string adapter = "ATCTTCGAATGTGATTCGCCTTTCTCTCAACTAAGGCGAATCACATTCGAAGAT";
    for (const size_t insertLength : {0, 1, 10, 25}) {
        SCOPED_TRACE("insert " + std::to_string(insertLength));
        const std::string insert = RandomBases(insertLength, 12);
        const std::string rc = Zelvor::Test::ReverseComplementOf(insert);
        std::string read = RandomBases(120, 13);
        std::vector<RegionLabel> adapters;
        for (int pass = 0; pass < 10; ++pass) {
            const auto at = static_cast<int32_t>(read.size());
            read += adapter;
            adapters.push_back(Adapter(at, at + static_cast<int32_t>(adapter.size())));
            adapters.back().accuracy = 0.9f;
            read += pass % 2 == 0 ? insert : rc;
        }
        const auto labels = PalindromeSearch(read, adapters, Hq(0, static_cast<int32_t>(read.size())));
        ASSERT_EQ(labels.size(), adapters.size());
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(labels[i].begin, adapters[i].begin) << i;
            EXPECT_EQ(labels[i].end, adapters[i].end) << i;
        }
    }
}

TEST(PalindromeSearch, LabelsNeverShareOrRepeatBases)
{
    // Noisy reads of short inserts, with adapter calls that are right,
    // missing, shifted or cut short: whatever the search merges, its labels
    // come in read order and each begins where the one before ended or
    // later, zero-length labels included. Read cutting goes on from the end
    // of each label, so a label that begins before that end, even an empty
    // one, writes bases twice.
    const std::string adapter = "ATCTTCGAATGTGATTCGCCTTTCTCTCAACTAAGGCGAATCACATTCGAAGAT";
    std::mt19937 random(60);
    const auto below = [&random](uint32_t n) { return static_cast<int32_t>(random() % n); };
    const auto noisy = [&](const std::string& bases) {
        std::string out;
        for (const char c : bases) {
            const int roll = below(100);
            if (roll < 3) continue;
            if (roll < 6) out += "ACGT"[below(4)];
            out += roll < 8 ? "ACGT"[below(4)] : c;
        }
        return out;
    };
    int shared = 0;
    std::string first;
    int64_t labels = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string insert = RandomBases(static_cast<size_t>(5 + below(90)), 100 + round);
        const std::string rc = Zelvor::Test::ReverseComplementOf(insert);
        std::string read = noisy(RandomBases(static_cast<size_t>(below(80)), 500 + round));
        std::vector<RegionLabel> adapters;
        for (int pass = 0; pass < 6 + below(10); ++pass) {
            const auto at = static_cast<int32_t>(read.size());
            read += noisy(adapter);
            const auto end = static_cast<int32_t>(read.size());
            read += noisy(pass % 2 == 0 ? insert : rc);
            if (below(5) == 0) continue;
            const int32_t shift = below(5) == 0 ? below(21) - 10 : 0;
            RegionLabel call = Adapter(std::max(at + shift, 0), end + shift - (below(5) == 0 ? below(30) : 0));
            if (!adapters.empty() && call.begin < adapters.back().end) continue;
            call.accuracy = 0.55f + static_cast<float>(below(40)) / 100.0f;
            call.flankScore = below(200);
            adapters.push_back(call);
        }
        const auto length = static_cast<int32_t>(read.size());
        const RegionLabel hq = Hq(0, length);
        if (!adapters.empty() && adapters.back().end > length) adapters.pop_back();
        const auto result = PalindromeSearch(read, adapters, hq);
        labels += static_cast<int64_t>(result.size());
        int32_t reached = 0;
        for (const auto& label : result) {
            if (label.begin < reached || label.end < label.begin) {
                if (shared++ == 0)
                    first = "round " + std::to_string(round) + ": label " + std::to_string(label.begin) + "-" +
                            std::to_string(label.end) + " after one that ends at " + std::to_string(reached);
                break;
            }
            reached = label.end;
        }
    }
    EXPECT_GT(labels, 1000);
    EXPECT_EQ(shared, 0) << first;
}

TEST(PalindromeSearch, AnEmptyLabelAtTheLeadingCallsBeginGoes)
{
    // Passes of 150 bases between clean hairpin adapters: every centre lies
    // in the middle of an adapter, and a centre matches a call within a
    // tenth of a lap, less than half an adapter. The first call starts at
    // the first centre, half an adapter late: that centre matches no call
    // and makes an empty label there, and the leading-adapter rule puts the
    // call back at the same base. The call stays, the empty label goes.
    const std::string adapter = "ATCTTCGAATGTGATTCGCCTTTCTCTCAACTAAGGCGAATCACATTCGAAGAT";
    const auto adapterLength = static_cast<int32_t>(adapter.size());
    const std::string insert = RandomBases(150, 14);
    const std::string rc = Zelvor::Test::ReverseComplementOf(insert);
    std::string read = RandomBases(100, 15);
    std::vector<RegionLabel> adapters;
    for (int pass = 0; pass < 8; ++pass) {
        const auto at = static_cast<int32_t>(read.size());
        read += adapter;
        adapters.push_back(Adapter(at, at + adapterLength));
        adapters.back().accuracy = 0.9f;
        read += pass % 2 == 0 ? insert : rc;
    }
    const RegionLabel hq = Hq(0, static_cast<int32_t>(read.size()));
    const auto centresOf = [&] {
        return PalindromeTrieCenter(read, adapters, 0, 15, 50);
    };
    // The late call gives no evidence of its own; where the first centre
    // lies then depends on the call only through the period.
    adapters[0].accuracy = 0.5f;
    for (int round = 0; round < 5 && static_cast<int32_t>(centresOf().front()) != adapters[0].begin; ++round) {
        const auto first = static_cast<int32_t>(centresOf().front());
        adapters[0] = Adapter(first, first + adapterLength);
        adapters[0].accuracy = 0.5f;
    }
    ASSERT_EQ(static_cast<int32_t>(centresOf().front()), adapters[0].begin);
    ASSERT_GT(adapters[0].begin, 100 + adapterLength / 4);

    const auto labels = PalindromeSearch(read, adapters, hq);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0].begin, adapters[0].begin);
    EXPECT_EQ(labels[0].end, adapters[0].end);
    for (size_t i = 1; i < labels.size(); ++i) EXPECT_GE(labels[i].begin, labels[i - 1].end) << i;
}
