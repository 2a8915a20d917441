/*
 * Computes the metrics kept for one ZMW: subread and insert lengths, base composition, excluded
 * pulse runs and signal figures. Two ZmwMetrics constructors tie them together, one with subread
 * metrics at most, the other with those drawn from header, blocks and events as well. Where a
 * region or read is too short, the parts that depend on it keep their defaults.
 */
#include "postprimary/bam/ZmwMetrics.h"

#include <algorithm>
#include <iterator>

namespace Zelvor::Primary::Postprimary {

namespace {

// Shorter HQ regions carry no subread statistics.
constexpr int32_t minSubreadHqLength = 50;

// Subtracts in 64 bits, since two int32_t ends far apart could overflow in 32.
float Difference(int32_t to, int32_t from)
{
    return static_cast<float>(static_cast<int64_t>(to) - from);
}

}  // namespace

// Cuts the HQ region at each adapter in the order given, which must be ascending. HQ 100 to 1000
// with adapters 300 to 340 and 600 to 640 gives subreads of 200, 260 and 360 and one insert of
// 260.
SubreadMetrics::SubreadMetrics(const RegionLabel& hq, std::vector<RegionLabel> adapters)
{
    const int32_t hqLength = hq.Length();
    if (hqLength < minSubreadHqLength) return;

    // Adapters touching the HQ region still bound a subread.
    std::erase_if(adapters, [&hq](const RegionLabel& a) { return hq.begin > a.end || a.begin > hq.end; });

    std::vector<float> subreads;
    std::vector<float> inserts;
    // Without this test, size() - 1 would wrap round to a huge reserve.
    if (!adapters.empty()) {
        subreads.reserve(adapters.size() + 1);
        inserts.reserve(adapters.size() - 1);
        int32_t cursor = hq.begin;
        for (auto adapter = adapters.begin(); adapter != adapters.end(); ++adapter) {
            subreads.push_back(Difference(adapter->begin, cursor));
            cursor = adapter->end;
            const auto next = std::next(adapter);
            if (next != adapters.end()) inserts.push_back(Difference(next->begin, cursor));
        }
        subreads.push_back(Difference(hq.end, cursor));
    }

    if (subreads.empty()) {
        maxSubreadLength = hqLength;
        return;
    }
    maxSubreadLength = *std::max_element(subreads.begin(), subreads.end());
    // With one adapter both subreads are partial: no insert has both ends.
    if (subreads.size() <= 2) return;

    float sum = 0.0f;
    for (const float length : inserts) sum += length;
    meanInsertLength = sum / static_cast<float>(inserts.size());
    // Upper median: of four inserts, the third smallest. nth_element reorders them, which no
    // longer matters after the sum.
    const auto middle = inserts.begin() + static_cast<std::ptrdiff_t>(inserts.size() / 2);
    std::nth_element(inserts.begin(), middle, inserts.end());
    medianInsertLength = *middle;
}

ReadMetrics::ReadMetrics(const FileHeader& header, const RegionLabel& hq, const EventData& events,
                         const ProductivityInfo& productivity)
    : unitFeatures{header.ZmwUnitFeatures(events.ZmwIndex())},
      hqLength{hq.Length()},
      readLength{static_cast<uint32_t>(events.NumBases())},
      zmwNumber{events.ZmwNumber()},
      internalMode{events.Internal()}
{
    const auto movieHours = static_cast<float>(header.movieLengthFrames_ / header.frameRateHz_ / 3600.0);
    // 100 bases per movie hour: 1080000 frames at 100 Hz are 3 hours, so limit is 300. A read
    // needs more than 1200 bases to be judged, and then more than 300 of each base to pass.
    const double limit = movieHours * 100.0f;
    // The negated comparison also returns when the limit is NaN.
    if (!productivity.isSequencing || !(static_cast<double>(events.NumBases()) > 4 * limit)) return;

    const AnalogMetricData<uint32_t> counts = CountBases(hq, events);
    const bool pass = counts.A > limit && counts.C > limit && counts.G > limit && counts.T > limit;
    baseCompositionPass = pass ? 1.0f : 0.0f;
}

ExcludedPulseMetrics::ExcludedPulseMetrics(const std::vector<InsertState>& states)
{
    // Every state a pulse may carry is counted; only the first four are kept.
    std::array<uint32_t, 256> runs{};
    std::array<uint32_t, 256> pulses{};
    constexpr auto oneByOne = InsertState::EXCLUDED_1;
    // Starting from the first state other than EXCLUDED_1 keeps a run of length zero from being
    // counted at the first change.
    const auto first =
        std::find_if(states.begin(), states.end(), [](InsertState s) { return s != oneByOne; });
    uint8_t previous = first == states.end() ? 0 : static_cast<uint8_t>(*first);
    uint32_t run = 0;
    for (const InsertState state : states) {
        const auto s = static_cast<uint8_t>(state);
        // Each EXCLUDED_1 pulse is a run of its own and does not break the run around it: X, X,
        // EXCLUDED_1, X counts one run of three pulses for X.
        if (state == oneByOne) {
            ++runs[s];
            ++pulses[s];
        } else if (s == previous) {
            ++run;
        } else {
            ++runs[previous];
            pulses[previous] += run;
            previous = s;
            run = 1;
        }
    }
    // The last run meets no change of state that would count it. run is 0 here if there were no
    // states or just EXCLUDED_1.
    if (run > 0) {
        ++runs[previous];
        pulses[previous] += run;
    }
    std::copy_n(runs.begin(), runCounts.size(), runCounts.begin());
    std::copy_n(pulses.begin(), pulseCounts.size(), pulseCounts.begin());
}

ZmwMetrics::ZmwMetrics(const RegionLabel& hq, const std::vector<RegionLabel>& adapters,
                       const ProductivityInfo& productivity, const ControlMetrics& control,
                       bool computeSubreadMetrics)
    : productivityInfo_{productivity}, controlMetrics_{control}
{
    if (computeSubreadMetrics) subreadMetrics_ = SubreadMetrics{hq, adapters};
}

ZmwMetrics::ZmwMetrics(const FileHeader& header, const RegionLabel& hq,
                       const std::vector<RegionLabel>& adapters, const BlockLevelMetrics& metrics,
                       const EventData& events, const ProductivityInfo& productivity,
                       const ControlMetrics& control)
    : zmwSignalMetrics_{metrics.GetFullRegion(), metrics},
      excludedPulseMetrics_{events.InsertStates()},
      readMetrics_{header, hq, events, productivity},
      productivityInfo_{productivity},
      controlMetrics_{control}
{
    // The full-region signal, excluded pulse and read metrics are set by now; the ones below need
    // a non-empty HQ region.
    if (hq.Length() <= 0) return;
    hqPulseMetrics_ = PulseMetrics{header, hq, metrics};
    hqSignalMetrics_ = SignalMetrics{metrics.GetMetricRegion(hq), metrics};
    hqBaseMetrics_ = BaseMetrics{header, hq, metrics, events};
    subreadMetrics_ = SubreadMetrics{hq, adapters};
}

}  // namespace Zelvor::Primary::Postprimary
