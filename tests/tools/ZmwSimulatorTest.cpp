/*
 * Checks the simulator in-process, without files. Error-free settings let a read be compared base
 * by base with its template; other tests turn on one effect at a time and compare averages over
 * many ZMWs with the configured rates. A ZMW depends on the settings and its hole number, which
 * several tests use by simulating the same hole twice. The last test covers the fixed sequences
 * that the other checks take as known.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "bam/record/Frames.h"
#include "tests/tools/SimulationFixtures.h"
#include "tools/simulate_run/Sequences.h"
#include "tools/simulate_run/ZmwSimulator.h"

using namespace Zelvor::Simulation;
using namespace Zelvor::Simulation::Test;
using Zelvor::BAM::Strand;

namespace {

// Regions are half-open, so each must begin where the one before it ends: 0-100, 100-150, 150-300
// tiles a read of 300 bases. That rules out gaps, overlaps and empty regions. The ASSERT returns
// from this helper only; the calling test goes on.
void ExpectRegionsTileTheRead(const SimulatedZmw& zmw)
{
    ASSERT_FALSE(zmw.regions.empty());
    EXPECT_EQ(zmw.regions.front().begin, 0);
    EXPECT_EQ(zmw.regions.back().end, zmw.ReadLength());
    for (size_t i = 0; i < zmw.regions.size(); ++i) {
        EXPECT_LT(zmw.regions[i].begin, zmw.regions[i].end) << "region " << i << " of ZMW " << zmw.holeNumber;
        if (i > 0) {
            EXPECT_EQ(zmw.regions[i].begin, zmw.regions[i - 1].end);
        }
    }
}

}  // namespace

// All four combinations of one or two adapters, with and without barcodes, go through the same
// checks, and the expected values are worked out from the case.
TEST(ZmwSimulator, ErrorFreeReadGoesRoundTheHairpinTemplate)
{
    struct Case
    {
        bool twoAdapters;
        int numBarcodes;
    };
    for (const auto& c : {Case{false, 0}, Case{true, 0}, Case{false, 5}, Case{true, 5}}) {
        SCOPED_TRACE(::testing::Message()
                     << "two adapters " << c.twoAdapters << ", barcodes " << c.numBarcodes);
        auto settings = ExactSettings();
        settings.twoAdapters = c.twoAdapters;
        settings.numBarcodes = c.numBarcodes;
        const ZmwSimulator simulator{settings};
        const auto barcodes = BarcodeSet(c.numBarcodes);

        for (int32_t hole = 0; hole < 40; ++hole) {
            const auto zmw = simulator.Simulate(hole);
            ExpectRegionsTileTheRead(zmw);
            // A negative barcode means that none was assigned, which must be so exactly when the
            // set is empty.
            EXPECT_EQ(zmw.barcode >= 0, c.numBarcodes > 0);
            std::string forwardInsert;
            std::string reverseInsert;
            // Inner regions are whole; the first and the last may be cut.
            for (size_t i = 1; i + 1 < zmw.regions.size(); ++i) {
                const auto& region = zmw.regions[i];
                const auto& previous = zmw.regions[i - 1];
                const auto bases = BasesOf(zmw, region);
                switch (region.kind) {
                    case RegionKind::ADAPTER:
                        EXPECT_EQ(bases, AdapterSequence(region.index));
                        // The forward pass follows the first adapter.
                        for (size_t j = i + 1; j < zmw.regions.size(); ++j) {
                            if (zmw.regions[j].kind != RegionKind::INSERT) continue;
                            EXPECT_EQ(region.index,
                                      c.twoAdapters && zmw.regions[j].strand == Strand::REVERSE);
                            break;
                        }
                        break;
                    case RegionKind::BARCODE: {
                        const auto& barcode = barcodes.at(static_cast<size_t>(zmw.barcode));
                        EXPECT_EQ(region.index, zmw.barcode);
                        // Each strand reads the barcode, then its insert, then the barcode's reverse
                        // complement.
                        EXPECT_EQ(bases, previous.kind == RegionKind::ADAPTER ? barcode
                                                                              : ReverseComplemented(barcode));
                        break;
                    }
                    case RegionKind::INSERT:
                        EXPECT_EQ(previous.kind,
                                  c.numBarcodes > 0 ? RegionKind::BARCODE : RegionKind::ADAPTER);
                        // Holds because the error rates are zero; an insertion or deletion would
                        // change the length.
                        EXPECT_EQ(region.end - region.begin, zmw.insertLength);
                        (region.strand == Strand::FORWARD ? forwardInsert : reverseInsert) = bases;
                        break;
                }
            }
            // Passes alternate strands, and the reverse pass reads the other strand.
            for (size_t i = 1; i < zmw.regions.size(); ++i) {
                if (zmw.regions[i].kind != RegionKind::INSERT) continue;
                // Compares an insert with the next insert only and then stops; adapters and
                // barcodes in between are skipped.
                for (size_t j = i + 1; j < zmw.regions.size(); ++j) {
                    if (zmw.regions[j].kind != RegionKind::INSERT) continue;
                    EXPECT_NE(zmw.regions[i].strand, zmw.regions[j].strand);
                    break;
                }
            }
            // A short read may lack a whole inner pass on one of the strands, and then there is
            // nothing to compare. Otherwise the last whole pass of each strand is used.
            if (!forwardInsert.empty() && !reverseInsert.empty()) {
                EXPECT_EQ(forwardInsert, ReverseComplemented(reverseInsert)) << "ZMW " << hole;
            }
        }
    }
}

// Hole 7 is drawn first, then again by a fresh simulator that has drawn nothing else, and must be
// equal in every compared field. The simulator must therefore derive its random numbers from seed
// and hole, not from a generator that runs on from call to call; threaded runs depend on this.
TEST(ZmwSimulator, SameSeedGivesSameZmwWhateverTheOrder)
{
    auto settings = SimulationSettings{};
    settings.readLengthMean = 2000;
    settings.pulses = true;
    settings.baseQVs = true;
    settings.numBarcodes = 3;
    const ZmwSimulator simulator{settings};
    const auto later = simulator.Simulate(7);
    simulator.Simulate(3);
    EXPECT_EQ(ZmwSimulator{settings}.Simulate(7), later);
    EXPECT_NE(simulator.Simulate(8).bases, later.bases);

    settings.seed = 2;
    EXPECT_NE(ZmwSimulator{settings}.Simulate(7).bases, later.bases);
}

TEST(ZmwSimulator, ErrorsChangeTheReadAsTheirRatesSay)
{
    // Whole adapters show the errors against a known sequence.
    struct Case
    {
        double substitution;
        double insertion;
        double deletion;
    };
    // Each case turns on one kind of error, so a change in length or a mismatch can be put down to
    // that kind.
    for (const auto& c : {Case{0.04, 0, 0}, Case{0, 0.05, 0}, Case{0, 0, 0.05}}) {
        SCOPED_TRACE(::testing::Message() << c.substitution << " " << c.insertion << " " << c.deletion);
        auto settings = ExactSettings();
        // Short inserts of fixed length bring an adapter round often, which gives more known
        // sequence per read.
        settings.insertLengthMean = 200;
        settings.insertLengthSd = 0;
        settings.substitutionRate = c.substitution;
        settings.insertionRate = c.insertion;
        settings.deletionRate = c.deletion;
        const ZmwSimulator simulator{settings};
        const auto adapter = AdapterSequence(0);
        int64_t adapterBases = 0;
        int64_t readBases = 0;
        int64_t mismatches = 0;
        for (int32_t hole = 0; hole < 200; ++hole) {
            const auto zmw = simulator.Simulate(hole);
            ExpectRegionsTileTheRead(zmw);
            // The first and last regions may be cut short, which would look like deletions.
            for (size_t i = 1; i + 1 < zmw.regions.size(); ++i) {
                if (zmw.regions[i].kind != RegionKind::ADAPTER) continue;
                const auto bases = BasesOf(zmw, zmw.regions[i]);
                adapterBases += static_cast<int64_t>(adapter.size());
                readBases += static_cast<int64_t>(bases.size());
                if (c.insertion > 0) {
                    EXPECT_GE(bases.size(), adapter.size());
                }
                if (c.deletion > 0) {
                    EXPECT_LE(bases.size(), adapter.size());
                }
                if (c.substitution > 0) {
                    // Substitutions keep the length. The check is fatal because the loop below
                    // indexes the adapter with positions of the read.
                    ASSERT_EQ(bases.size(), adapter.size());
                    for (size_t k = 0; k < bases.size(); ++k) mismatches += bases[k] != adapter[k];
                }
            }
        }
        // The rates below are averages, so their tolerances need a large sample. It also keeps the
        // divisor above zero.
        ASSERT_GT(adapterBases, 20000);
        const double change =
            static_cast<double>(readBases - adapterBases) / static_cast<double>(adapterBases);
        EXPECT_NEAR(static_cast<double>(mismatches) / static_cast<double>(adapterBases), c.substitution,
                    0.006);
        // A deleted base is never the first of its stretch, an insertion is geometric.
        EXPECT_NEAR(change, c.insertion / (1 - c.insertion) - c.deletion * (1 - 1.0 / 54), 0.008);
    }
}

// Goes through three states of the HQ region by changing one settings object: no region at all, a
// region over the whole read, and a region with low-quality stretches outside it.
TEST(ZmwSimulator, HqRegionAndLowQualityStretches)
{
    auto settings = ExactSettings();
    settings.noHqFraction = 1;
    const ZmwSimulator noHq{settings};
    for (int32_t hole = 0; hole < 20; ++hole) {
        const auto zmw = noHq.Simulate(hole);
        EXPECT_FALSE(zmw.hasHqRegion);
        // A missing HQ region is stored as an empty interval at the end of the read, not as 0 to
        // 0, so code that treats the bases before hqBegin as low quality covers the whole read.
        EXPECT_EQ(zmw.hqBegin, zmw.ReadLength());
        EXPECT_EQ(zmw.hqEnd, zmw.ReadLength());
        EXPECT_EQ(zmw.readAccuracy, 0.0F);
    }

    settings.noHqFraction = 0;
    const ZmwSimulator whole{settings};
    for (int32_t hole = 0; hole < 20; ++hole) {
        const auto zmw = whole.Simulate(hole);
        EXPECT_EQ(zmw.hqBegin, 0);
        EXPECT_EQ(zmw.hqEnd, zmw.ReadLength());
        EXPECT_GT(zmw.readAccuracy, 0.0F);
    }

    settings.lqFraction = 1;
    settings.lqLengthMean = 200;
    const ZmwSimulator ends{settings};
    double lqQuality = 0;
    double hqQuality = 0;
    int64_t lqBases = 0;
    int64_t hqBases = 0;
    for (int32_t hole = 0; hole < 50; ++hole) {
        const auto zmw = ends.Simulate(hole);
        const auto n = zmw.ReadLength();
        EXPECT_GE(zmw.hqBegin, 0);
        // Each end may lose at most a quarter of the read. With 3000 bases, hqBegin is at most 750
        // and hqEnd at least 2250, so the middle half stays high quality.
        EXPECT_LE(zmw.hqBegin, n / 4);
        EXPECT_GE(zmw.hqEnd, n - n / 4);
        EXPECT_LE(zmw.hqEnd, n);
        for (int32_t i = 0; i < n; ++i) {
            // The HQ region is half-open, so the base at hqEnd already counts as low quality.
            // Qualities are characters offset by 33, so '+' (43) stands for 10.
            const bool lq = i < zmw.hqBegin || i >= zmw.hqEnd;
            (lq ? lqQuality : hqQuality) += zmw.qualities[static_cast<size_t>(i)] - 33;
            (lq ? lqBases : hqBases) += 1;
        }
    }
    // Fatal, because a mean over few or no low-quality bases would say nothing.
    ASSERT_GT(lqBases, 1000);
    EXPECT_LT(lqQuality / static_cast<double>(lqBases), 10.0);
    EXPECT_GT(hqQuality / static_cast<double>(hqBases), 20.0);
}

// Checks the per-pulse arrays against the bases and kinetics of the same ZMW, then compares the
// lossless form with the coded form of the same hole.
TEST(ZmwSimulator, PulsesHoldTheBasesAndTheKinetics)
{
    auto settings = SimulationSettings{};
    settings.readLengthMean = 1500;
    settings.pulses = true;
    settings.pulseRate = 0.2;
    settings.losslessFrames = true;
    const ZmwSimulator lossless{settings};
    settings.losslessFrames = false;
    // Both simulators are used after the settings have changed, so each must go on with the values
    // it was built from.
    const ZmwSimulator coded{settings};

    int64_t otherPulses = 0;
    for (int32_t hole = 0; hole < 20; ++hole) {
        const auto zmw = lossless.Simulate(hole);
        const auto& p = zmw.pulses;
        const auto n = static_cast<size_t>(zmw.ReadLength());
        const auto pulses = p.pulseCall.size();
        // Base i owns the pulses from baseStart[i] up to but not including baseStart[i + 1]. With
        // {0, 2, 3}, base 0 has pulses 0 and 1 and base 1 has pulse 2. The extra entry closes the
        // last span, and with the first at 0 and the last at the pulse count no pulse is left
        // without a base.
        ASSERT_EQ(p.baseStart.size(), n + 1);
        EXPECT_EQ(p.baseStart.front(), 0);
        EXPECT_EQ(static_cast<size_t>(p.baseStart.back()), pulses);
        for (const auto* values : {&p.exclusion}) EXPECT_EQ(values->size(), pulses);
        // A braced list in a range-for takes pointers of one type, so arrays with other element
        // types need a loop of their own.
        for (const auto* values :
             {&p.prePulseFrames, &p.pulseCallWidth, &p.pkmean, &p.pkmid, &p.pkmean2, &p.pkmid2})
            EXPECT_EQ(values->size(), pulses);
        for (const auto* values : {&p.labelQV, &p.altLabelQV, &p.pulseMergeQV, &p.altLabel})
            EXPECT_EQ(values->size(), pulses);
        EXPECT_EQ(p.startFrame.size(), pulses);
        // Equal neighbours are allowed; a start may not go back.
        EXPECT_TRUE(std::is_sorted(p.startFrame.begin(), p.startFrame.end()));

        uint32_t previousEnd = 0;
        for (size_t i = 0; i < n; ++i) {
            // Exactly one pulse of a base's span is the base; the others were
            // not called as bases.
            size_t bases = 0;
            for (auto k = static_cast<size_t>(p.baseStart[i]); k < static_cast<size_t>(p.baseStart[i + 1]);
                 ++k) {
                // An upper-case call marks the pulse that became the base. The cast is needed
                // because std::isupper is undefined for negative char values.
                const bool isBase = std::isupper(static_cast<unsigned char>(p.pulseCall[k])) != 0;
                EXPECT_EQ(p.exclusion[k] == 0, isBase);
                if (!isBase) {
                    ++otherPulses;
                    continue;
                }
                ++bases;
                EXPECT_EQ(p.pulseCall[k], zmw.bases[i]);
                EXPECT_EQ(zmw.pulseWidth[i], p.pulseCallWidth[k]);
                // The inter-pulse duration of a base runs from the end of the
                // base before it; the longest pauses saturate at 16 bits.
                if (i > 0) {
                    // If the last base ended at frame 100 and this pulse starts at 112, the
                    // duration is 12; a gap of 70000 is stored as 65535. Pulses that are not bases
                    // lie inside the gap and do not shorten it.
                    EXPECT_EQ(zmw.ipd[i], std::min<uint32_t>(p.startFrame[k] - previousEnd, 65535));
                }
                // Reached only for base pulses, since the others leave the loop body above.
                previousEnd = p.startFrame[k] + p.pulseCallWidth[k];
            }
            EXPECT_EQ(bases, 1u) << "base " << i << " of ZMW " << hole;
        }

        // The codec mode draws the same pulses; lossless frames add the rare
        // long pauses and pulses on top. Where a base's pulses carry none,
        // its codes are those of the lossless frames.
        const auto codedZmw = coded.Simulate(hole);
        const auto& c = codedZmw.pulses;
        EXPECT_EQ(c.pulseCall, p.pulseCall);
        EXPECT_EQ(c.exclusion, p.exclusion);
        EXPECT_EQ(c.baseStart, p.baseStart);
        EXPECT_EQ(c.pkmid, p.pkmid);
        EXPECT_EQ(c.pkmean2, p.pkmean2);
        EXPECT_EQ(c.labelQV, p.labelQV);
        // Fatal, because the loops below index the coded arrays with the lossless pulse count.
        ASSERT_EQ(c.prePulseFrames.size(), pulses);
        // The extra pauses can only lengthen a value, so the lossless count is never below the
        // coded one.
        for (size_t k = 0; k < pulses; ++k) {
            EXPECT_GE(p.prePulseFrames[k], c.prePulseFrames[k]);
            EXPECT_GE(p.pulseCallWidth[k], c.pulseCallWidth[k]);
        }
        size_t sameBases = 0;
        for (size_t i = 0; i < n; ++i) {
            // A base is compared only when all the pulses in its span agree in both modes, because
            // a longer pause on any of them can change the duration of the base.
            bool same = true;
            for (auto k = static_cast<size_t>(p.baseStart[i]); k < static_cast<size_t>(p.baseStart[i + 1]);
                 ++k)
                same = same && p.prePulseFrames[k] == c.prePulseFrames[k] &&
                       p.pulseCallWidth[k] == c.pulseCallWidth[k];
            if (!same) continue;
            ++sameBases;
            // The coded ZMW holds codec codes and the lossless one frame counts, so the lossless
            // value is encoded before the comparison.
            EXPECT_EQ(codedZmw.ipd[i], Zelvor::BAM::Frames::EncodeOne(zmw.ipd[i])) << "base " << i;
            EXPECT_EQ(codedZmw.pulseWidth[i], Zelvor::BAM::Frames::EncodeOne(zmw.pulseWidth[i]))
                << "base " << i;
        }
        // Keeps the comparison above from passing because nearly every base was skipped.
        EXPECT_GT(sameBases, n * 9 / 10);
    }
    // Makes sure that the branch for pulses that are not bases was really exercised.
    EXPECT_GT(otherPulses, 1000);
}

// Lossless frame counts follow real kinetics: short as a rule, with a long
// tail of pauses that reaches, and saturates at, the largest 16-bit count;
// pulse widths have a tail of their own. The tail is part of the seeded run.
TEST(ZmwSimulator, LosslessFramesHaveTheLongTailOfRealKinetics)
{
    // Both ways of producing kinetics, with and without pulses, must show the same kind of
    // distribution.
    for (const bool pulses : {false, true}) {
        SCOPED_TRACE(pulses ? "pulses" : "bases");
        auto settings = SimulationSettings{};
        settings.readLengthMean = 5000;
        settings.losslessFrames = true;
        settings.pulses = pulses;
        const ZmwSimulator simulator{settings};
        std::vector<uint16_t> ipds;
        std::vector<uint16_t> widths;
        for (int32_t hole = 0; hole < 60; ++hole) {
            const auto zmw = simulator.Simulate(hole);
            ipds.insert(ipds.end(), zmw.ipd.begin(), zmw.ipd.end());
            widths.insert(widths.end(), zmw.pulseWidth.begin(), zmw.pulseWidth.end());
            // Holes 0, 20 and 40 are simulated again by a fresh simulator, enough to show that the
            // tail repeats without doubling the run time.
            if (hole % 20 == 0) {
                EXPECT_EQ(ZmwSimulator{settings}.Simulate(hole), zmw);
            }
        }
        const auto count = [](const std::vector<uint16_t>& values, auto predicate) {
            return static_cast<double>(std::count_if(values.begin(), values.end(), predicate));
        };
        const double total = static_cast<double>(ipds.size());
        // Sixty reads with a mean of 5000 bases give roughly 300000 values, so even the rare
        // events below should turn up.
        ASSERT_GT(total, 100000);
        std::vector<uint16_t> sorted = ipds;
        // Only the middle element has to be in its sorted place, which nth_element does without a
        // full sort. It reorders its input, so it works on a copy.
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
        EXPECT_LT(sorted[sorted.size() / 2], 20) << "median";
        const double above8Bits = count(ipds, [](uint16_t v) { return v > 255; });
        // The two bounds ask for between 0.1 and 2 percent of long pauses: 300 to 6000 among
        // 300000 values.
        EXPECT_GT(above8Bits / total, 0.001);
        EXPECT_LT(above8Bits / total, 0.02);
        // Beyond the largest count the 8-bit codec has, up to saturation.
        EXPECT_GT(count(ipds, [](uint16_t v) { return v > 952 && v < 65535; }), 50);
        EXPECT_GT(count(ipds, [](uint16_t v) { return v == 65535; }), 0);
        EXPECT_GT(count(widths, [](uint16_t v) { return v > 255; }), 0);
        // There is one width per base, as with the durations, so the same total serves as the
        // divisor.
        EXPECT_LT(count(widths, [](uint16_t v) { return v > 255; }) / total, 0.001);
    }
}

// Every ZMW is a control here although four barcodes are configured, which shows that being a
// control overrides the barcode.
TEST(ZmwSimulator, ControlZmwsCarryTheControlMoleculeWithoutBarcode)
{
    auto settings = ExactSettings();
    settings.controlFraction = 1;
    settings.numBarcodes = 4;
    const ZmwSimulator simulator{settings};
    const auto control = ControlReference();
    for (int32_t hole = 0; hole < 10; ++hole) {
        const auto zmw = simulator.Simulate(hole);
        EXPECT_TRUE(zmw.isControl);
        EXPECT_EQ(zmw.barcode, -1);
        // The length comes from the control sequence, not from the insert length settings.
        EXPECT_EQ(zmw.insertLength, static_cast<int32_t>(control.size()));
        for (size_t i = 1; i + 1 < zmw.regions.size(); ++i) {
            const auto& region = zmw.regions[i];
            EXPECT_NE(region.kind, RegionKind::BARCODE);
            if (region.kind == RegionKind::INSERT) {
                // The exact comparison works because these settings draw no errors.
                EXPECT_EQ(BasesOf(zmw, region),
                          region.strand == Strand::FORWARD ? control : ReverseComplemented(control));
            }
        }
    }
}

// Each case changes one field of otherwise default settings, so the exception can be put down to
// that field. It must come from the constructor, before any ZMW is simulated. The lambdas capture
// nothing and so convert to plain function pointers.
TEST(ZmwSimulator, RefusesSettingsOutOfRange)
{
    const std::vector<std::pair<std::string, void (*)(SimulationSettings&)>> cases = {
        {"negative ZMW count", [](SimulationSettings& s) { s.numZmws = -1; }},
        {"zero frame rate", [](SimulationSettings& s) { s.frameRateHz = 0; }},
        {"tiny reads", [](SimulationSettings& s) { s.readLengthMean = 10; }},
        {"inserts of no base", [](SimulationSettings& s) { s.insertLengthMean = 0.5; }},
        {"too many barcodes", [](SimulationSettings& s) { s.numBarcodes = 70000; }},
        {"control fraction above 1", [](SimulationSettings& s) { s.controlFraction = 1.5; }},
        {"negative fraction", [](SimulationSettings& s) { s.noHqFraction = -0.1; }},
        {"error rate above the cap", [](SimulationSettings& s) { s.insertionRate = 0.5; }},
        {"pulse rate of 1", [](SimulationSettings& s) { s.pulseRate = 1; }},
    };
    for (const auto& [name, change] : cases) {
        SimulationSettings settings;
        change(settings);
        EXPECT_THROW(ZmwSimulator{settings}, std::invalid_argument) << name;
    }
}

TEST(Sequences, FixedHairpinsBarcodesAndControl)
{
    for (int index = 0; index < ADAPTER_COUNT; ++index) {
        const auto adapter = AdapterSequence(index);
        // The two halves of a hairpin pair up around its loop.
        const size_t stem = 22;
        // The last 22 bases are the reverse complement of the first 22, so the two ends can pair.
        EXPECT_EQ(ReverseComplemented(adapter.substr(0, stem)), adapter.substr(adapter.size() - stem));
        // The part between the stems must not pair with itself, or it would lengthen the stem
        // instead of forming a loop.
        EXPECT_NE(adapter.substr(stem, adapter.size() - 2 * stem),
                  ReverseComplemented(adapter.substr(stem, adapter.size() - 2 * stem)));
    }
    EXPECT_NE(AdapterSequence(0), AdapterSequence(1));
    EXPECT_THROW(AdapterSequence(2), std::out_of_range);

    const auto ten = BarcodeSet(10);
    const auto four = BarcodeSet(4);
    // A smaller set must be the beginning of a larger one, so a barcode index names the same
    // sequence whatever the size of the set.
    EXPECT_TRUE(std::equal(four.begin(), four.end(), ten.begin()));
    // A std::set drops duplicates, so a size of ten means that all ten barcodes differ.
    EXPECT_EQ(std::set<std::string>(ten.begin(), ten.end()).size(), 10u);
    for (const auto& barcode : ten) EXPECT_EQ(barcode.size(), static_cast<size_t>(BARCODE_LENGTH));
    EXPECT_EQ(ControlReference(), ControlReference());
    EXPECT_EQ(FastaText({{"a", "AC"}, {"b", "G"}}), ">a\nAC\n>b\nG\n");
}
