#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "postprimary/labelling/AdapterCorrection.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

namespace {

std::vector<RegionLabel> AdaptersAt(const std::vector<int32_t>& begins, int32_t length = 45)
{
    std::vector<RegionLabel> labels;
    for (const auto b : begins) labels.emplace_back(b, b + length, 100, 0, RegionLabelType::ADAPTER);
    return labels;
}

std::vector<int32_t> Begins(const std::vector<RegionLabel>& labels)
{
    std::vector<int32_t> begins;
    for (const auto& l : labels) begins.push_back(l.begin);
    return begins;
}

const RegionLabel hq(0, 7100, 42, 0, RegionLabelType::HQREGION);

}  // namespace

TEST(AdapterCorrection, SubreadLengthOutliers)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> begins;
        RegionLabel hq;
        std::vector<uint64_t> want;
    };
    const std::vector<Case> cases = {
        // Gaps 955, 955, 1955, 955: the long gap (2.05 medians) and the
        // trailing subread (1055 / 955 = 1.105) are flagged; the leading one
        // (1000 / 955 = 1.047) is not.
        {"a doubled pass", {1000, 2000, 3000, 5000, 6000}, hq, {3, 5}},
        {"two adapters: only the ends can be flagged", {1000, 2000}, hq, {2}},
        {"one adapter: nothing", {1000}, hq, {}},
        {"a median below 10 switches the test off", {100, 153, 206, 259}, RegionLabel(0, 5000, 1, 0, RegionLabelType::HQREGION), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FlagSubreadLengthOutliers(AdaptersAt(c.begins), c.hq, 1.8f), c.want);
    }
}

TEST(AdapterCorrection, PickCandidatesAndFalsePositiveRemoval)
{
    // S = 1000, 2000, 1800, 3000 with predecessors -1, 0, 0, 1.
    EXPECT_EQ(PickCandidates({1000, 2000, 2100, 3000}, 1000), (std::vector<uint64_t>{0, 1, 3}));
    EXPECT_EQ(PickCandidates({}, 1000), (std::vector<uint64_t>{}));
    EXPECT_EQ(diff(3, 10), 7u);
    EXPECT_EQ(diff(10, 3), 7u);

    // Laps 1000, 100, 900: period 900, and the adapter at 2100 falls out.
    EXPECT_EQ(Begins(RemoveFalsePositives(AdaptersAt({1000, 2000, 2100, 3000}), hq)),
              (std::vector<int32_t>{1000, 2000, 3000}));
    // Gaps 10 and 900: one long gap only, nothing is removed.
    EXPECT_EQ(Begins(RemoveFalsePositives(AdaptersAt({1000, 1055, 2000}), hq)),
              (std::vector<int32_t>{1000, 1055, 2000}));
    // Mostly tiny subreads: left alone.
    EXPECT_EQ(Begins(RemoveFalsePositives(AdaptersAt({100, 150, 200, 250, 300, 1000, 2000}), hq)),
              (std::vector<int32_t>{100, 150, 200, 250, 300, 1000, 2000}));
}

// Short inserts, where an adapter is about as long as the insert between
// two: the lap is twice the subread, and correctly spaced adapters must still
// fit the period.
TEST(AdapterCorrection, FalsePositiveRemovalOnShortInserts)
{
    std::mt19937 random(5);
    for (const int32_t insert : {40, 60, 100, 150, 200}) {
        for (const int32_t adapter : {40, 50, 60}) {
            SCOPED_TRACE("insert " + std::to_string(insert) + ", adapter " + std::to_string(adapter));
            // A partial pass, then twelve adapters each followed by a whole
            // pass; passes differ by a few bases, as indels make them.
            std::vector<RegionLabel> truth;
            int32_t at = insert / 2;
            for (int lap = 0; lap < 12; ++lap) {
                truth.emplace_back(at, at + adapter, 100, 0, RegionLabelType::ADAPTER);
                at += adapter + insert + static_cast<int32_t>(random() % 7) - 3;
            }
            const RegionLabel hqRegion(0, at, 42, 0, RegionLabelType::HQREGION);
            EXPECT_EQ(Begins(RemoveFalsePositives(truth, hqRegion)), Begins(truth));

            // A spurious call inside the sixth pass, off the lap, as long as
            // the pass leaves room for.
            auto calls = truth;
            const int32_t length = std::min(adapter, insert - 20);
            const int32_t begin = truth[5].end + (insert - length) / 2;
            calls.insert(calls.begin() + 6,
                         RegionLabel(begin, begin + length, 100, 0, RegionLabelType::ADAPTER));
            EXPECT_EQ(Begins(RemoveFalsePositives(calls, hqRegion)), Begins(truth));
        }
    }
}

TEST(AdapterCorrection, AbsentAdapterNeedsTwoFlanksOfSubread)
{
    // Around both adapters the read is the same 145 bases: as if one pass
    // and its adapter were missing between them. A subread of 99 bases is
    // too short to be compared, 100 is not.
    std::mt19937 random(3);
    std::string read(1000, 'A');
    for (auto& c : read) c = "ACGT"[random() % 4];
    const ScoringScheme scoring{4, -13, -7, -7, -4};
    for (const int32_t gap : {99, 100}) {
        std::string copy = read;
        const int32_t second = 145 + gap;
        copy.replace(static_cast<size_t>(second - 50), 145, read.substr(50, 145));
        const auto adapters = AdaptersAt({100, second});
        const auto flagged = FlagAbsentAdapters(copy, adapters, scoring, 50, 36);
        if (gap == 99)
            EXPECT_TRUE(flagged.empty());
        else
            EXPECT_EQ(flagged, (std::vector<uint64_t>{0, 1, 2}));
    }
    // Unrelated surroundings: nothing is flagged.
    EXPECT_TRUE(FlagAbsentAdapters(read, AdaptersAt({100, 400}), scoring, 50, 36).empty());
}
