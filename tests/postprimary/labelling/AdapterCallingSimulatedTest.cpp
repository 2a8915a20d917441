/*
 * Measures how well adapter calling finds the adapters of simulated reads whose true positions are
 * known. Measure simulates one ZMW at a time, skips those without two full passes, runs the
 * labeler over the HQ region and pairs calls with true adapters, adding the counts up in one
 * Tally. The test does this with one and with two adapter sequences under fixed seeds and sets a
 * floor for recall and precision.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <vector>

#include "postprimary/labelling/AdapterCallResult.h"
#include "tests/postprimary/labelling/AdapterFixtures.h"
#include "tools/simulate_run/Sequences.h"
#include "tools/simulate_run/ZmwSimulator.h"

using namespace Zelvor;
using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

namespace {

struct Tally
{
    int64_t truth = 0;     // true adapters inside the HQ region
    int64_t found = 0;     // of them, matched by a call
    int64_t calls = 0;
    int64_t correct = 0;   // calls that match a true adapter
    // Measure raises found and correct together, once for each pairing, so recall and precision
    // differ only in their divisor.
    double Recall() const { return truth ? static_cast<double>(found) / truth : 1.0; }
    double Precision() const { return calls ? static_cast<double>(correct) / calls : 1.0; }
};

// A call matches a true adapter when they overlap once the call is widened
// by a few bases: a zero-length call sits between two bases.
bool Matches(const RegionLabel& call, const Simulation::TrueRegion& truth)
{
    // A zero-length call at 1000 matches an adapter that begins before 1020 and ends after 980.
    constexpr int32_t slack = 20;
    return call.begin - slack < truth.end && truth.begin < call.end + slack;
}

int FullPasses(const Simulation::SimulatedZmw& zmw)
{
    int passes = 0;
    const auto& regions = zmw.regions;
    // An insert needs a neighbour on each side, so the first and last regions are left out.
    // Writing i + 1 < size avoids unsigned wrap-around when there are no regions.
    for (size_t i = 1; i + 1 < regions.size(); ++i) {
        if (regions[i].kind == Simulation::RegionKind::INSERT &&
            regions[i - 1].kind == Simulation::RegionKind::ADAPTER &&
            regions[i + 1].kind == Simulation::RegionKind::ADAPTER && regions[i - 1].begin >= zmw.hqBegin &&
            regions[i + 1].end <= zmw.hqEnd)
            ++passes;
    }
    return passes;
}

Tally Measure(bool twoAdapters, uint64_t seed, int zmws)
{
    Simulation::SimulationSettings settings;
    settings.seed = seed;
    settings.twoAdapters = twoAdapters;
    settings.readLengthMean = 10000;
    settings.readLengthSd = 2000;
    settings.insertLengthMean = 1500;
    settings.insertLengthSd = 400;
    // About one error in ten bases, most of them insertions.
    settings.substitutionRate = 0.015;
    settings.insertionRate = 0.06;
    settings.deletionRate = 0.025;
    settings.noHqFraction = 0.0;
    settings.threads = 1;
    const Simulation::ZmwSimulator simulator(settings);

    std::vector<Simulation::FastaEntry> entries{{"adapter0", Simulation::AdapterSequence(0)}};
    if (twoAdapters) entries.push_back({"adapter1", Simulation::AdapterSequence(1)});
    Test::LabelerFixture fixture(Simulation::FastaText(entries));
    const auto& labeler = fixture.Labeler();

    Tally tally;
    for (int hole = 0; hole < zmws; ++hole) {
        const auto zmw = simulator.Simulate(hole);
        // Control reads are never searched, so their adapters would all count as missed.
        if (zmw.isControl || !zmw.hasHqRegion || FullPasses(zmw) < 2) continue;
        const RegionLabel hq(zmw.hqBegin, zmw.hqEnd, 42, 0, RegionLabelType::HQREGION);
        const auto result = labeler.CallAdapters(Test::BasesOnly(zmw.bases), hq, false);

        std::vector<const Simulation::TrueRegion*> truth;
        // An adapter cut by the HQ border is not counted as truth, so a call that matches only
        // such an adapter lowers precision.
        for (const auto& region : zmw.regions)
            if (region.kind == Simulation::RegionKind::ADAPTER && region.begin >= zmw.hqBegin &&
                region.end <= zmw.hqEnd)
                truth.push_back(&region);
        std::vector<bool> used(truth.size(), false);
        for (const auto& call : result.adapters) {
            ++tally.calls;
            for (size_t t = 0; t < truth.size(); ++t) {
                // Each true adapter is used once: a second call on it still counts in calls but
                // not in correct.
                if (!used[t] && Matches(call, *truth[t])) {
                    used[t] = true;
                    ++tally.correct;
                    break;
                }
            }
        }
        tally.truth += static_cast<int64_t>(truth.size());
        for (const bool u : used) tally.found += u;
    }
    return tally;
}

}  // namespace

TEST(AdapterCallingSimulated, PrecisionAndRecallOnReadsWithTwoFullPasses)
{
    struct Case
    {
        const char* what;
        bool twoAdapters;
        uint64_t seed;
    };
    for (const Case c : {Case{"one adapter", false, 17}, Case{"two adapters", true, 29}}) {
        const auto tally = Measure(c.twoAdapters, c.seed, 100);
        std::cout << "[ adapters ] " << c.what << ": " << tally.truth << " true adapters, " << tally.calls
                  << " calls; recall " << tally.Recall() << ", precision " << tally.Precision() << std::endl;
        // An empty tally has ratios of 1.0 and would pass the two checks below, so a minimum
        // number of adapters is required first.
        EXPECT_GT(tally.truth, 300) << c.what;
        // With 500 true adapters, at most 10 may be missed.
        EXPECT_GE(tally.Recall(), 0.98) << c.what;
        EXPECT_GE(tally.Precision(), 0.98) << c.what;
    }
}
