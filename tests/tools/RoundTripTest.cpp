/*
 * Writes whole simulated runs to disk, reads them back through the stitchers and compares each
 * stitched read with the simulated one. For each case SimulateRun writes the files into a
 * temporary folder; the stitcher then joins the primary and scrap records of a ZMW, and the check
 * lambda simulates the same hole again to get the expected values. The regions are compared with a
 * fresh cut of that read, and the HQ region also with the truth table from the run. The hole
 * numbers seen are collected on the way and compared at the end, so that missing reads fail as
 * well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "bam/dataset/DataSet.h"
#include "bam/header/ReadGroupId.h"
#include "bam/record/BamRecord.h"
#include "bam/record/StringUtilities.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "bam/stitch/WhitelistedZmwReadStitcher.h"
#include "bam/stitch/ZmwReadStitcher.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"
#include "tests/tools/SimulatedRunFixture.h"
#include "tools/simulate_run/ReadCutter.h"
#include "tools/simulate_run/RunHeaders.h"
#include "tools/simulate_run/RunWriter.h"
#include "tools/simulate_run/TruthTable.h"
#include "tools/simulate_run/ZmwSimulator.h"

using namespace Zelvor::BAM;
using namespace Zelvor::Simulation;
using namespace Zelvor::Simulation::Test;

namespace {

constexpr auto NATIVE = Orientation::NATIVE;
constexpr auto ALL = PulseBehavior::ALL;

// How the test reads the run back: as the BAM pair, through the dataset, or
// through the read indexes for a white list of hole numbers.
enum class Reading
{
    PAIR,
    DATASET,
    WHITE_LIST
};

// A template because the stitcher classes used here are passed as they are; all it needs of them
// is HasNext and Next.
template <typename Stitcher>
void StitchAll(Stitcher& stitcher, const std::function<void(const VirtualZmwBamRecord&)>& visit)
{
    while (stitcher.HasNext()) visit(stitcher.Next());
}

std::map<int32_t, TruthRecord> ReadTruth(const std::string& path)
{
    std::map<int32_t, TruthRecord> truth;
    const auto lines = Split(Zelvor::Test::ReadFile(path), '\n');
    // Starts at 1 to pass over the header row. Should a hole number come twice, emplace keeps the
    // first row.
    for (size_t i = 1; i < lines.size(); ++i) {
        auto record = ParseTruthRow(lines[i]);
        truth.emplace(record.holeNumber, std::move(record));
    }
    return truth;
}

std::vector<uint8_t> Bytes(const std::vector<PulseExclusionReason>& reasons)
{
    std::vector<uint8_t> bytes;
    for (const auto reason : reasons) bytes.push_back(static_cast<uint8_t>(reason));
    return bytes;
}

// The regions the stitched read should show: the pieces of the cut.
VirtualRegionMap ExpectedRegions(const SimulatedZmw& zmw, const std::vector<RecordPiece>& pieces)
{
    VirtualRegionMap regions;
    for (const auto& piece : pieces) {
        if (!piece.IsPrimary()) {
            // The scrap letter is itself the value of the region type, so the cast needs no table;
            // it holds only while both use the same letters.
            const auto type = static_cast<VirtualRegionType>(piece.scrapRegion);
            regions[type].emplace_back(type, piece.begin, piece.end);
        } else if (piece.contextFlags) {
            // Only primary pieces with context flags count as subreads; those of HQ-region files
            // have none and add no region of their own. Here -1 on both sides stands for no
            // barcodes.
            const int32_t left = piece.barcodes ? piece.barcodes->first : -1;
            const int32_t right = piece.barcodes ? piece.barcodes->second : -1;
            regions[VirtualRegionType::SUBREAD].emplace_back(
                VirtualRegionType::SUBREAD, piece.begin, piece.end,
                static_cast<LocalContextFlags>(*piece.contextFlags), left, right);
        }
    }
    // Added for each read, also when hqBegin equals hqEnd, since the stitched read is expected to
    // show exactly one HQ region.
    regions[VirtualRegionType::HQREGION].emplace_back(VirtualRegionType::HQREGION, zmw.hqBegin, zmw.hqEnd);
    return regions;
}

void ExpectSameRead(const VirtualZmwBamRecord& stitched, const SimulatedZmw& zmw)
{
    EXPECT_EQ(stitched.QueryStart(), 0);
    EXPECT_EQ(stitched.QueryEnd(), zmw.ReadLength());
    EXPECT_EQ(stitched.Sequence(NATIVE, false, false), zmw.bases);
    EXPECT_EQ(stitched.Qualities(NATIVE, false, false).Fastq(), zmw.qualities);
    EXPECT_EQ(stitched.IPDRaw(NATIVE).Data(), zmw.ipd);
    EXPECT_EQ(stitched.PulseWidthRaw(NATIVE, false, false).Data(), zmw.pulseWidth);
    EXPECT_EQ(stitched.ReadAccuracy(), zmw.readAccuracy);
    EXPECT_EQ(stitched.SignalToNoise(), std::vector<float>(zmw.snr.begin(), zmw.snr.end()));
    EXPECT_EQ(stitched.NumPasses(), 1);

    // Presence must agree both ways, so a run without base QVs may not yield any. The deletion QV
    // stands for the whole group: the other getters are called only when it was simulated.
    EXPECT_EQ(stitched.HasDeletionQV(), !zmw.deletionQV.empty());
    if (!zmw.deletionQV.empty()) {
        EXPECT_EQ(stitched.DeletionQV(NATIVE, false, false).Fastq(), zmw.deletionQV);
        EXPECT_EQ(stitched.InsertionQV(NATIVE, false, false).Fastq(), zmw.insertionQV);
        EXPECT_EQ(stitched.MergeQV(NATIVE, false, false).Fastq(), zmw.mergeQV);
        EXPECT_EQ(stitched.SubstitutionQV(NATIVE, false, false).Fastq(), zmw.substitutionQV);
        EXPECT_EQ(stitched.DeletionTag(NATIVE, false, false), zmw.deletionTag);
        EXPECT_EQ(stitched.SubstitutionTag(NATIVE, false, false), zmw.substitutionTag);
    }

    EXPECT_EQ(stitched.HasPulseCall(), !zmw.pulses.empty());
    if (!zmw.pulses.empty()) {
        const auto& p = zmw.pulses;
        EXPECT_EQ(stitched.PulseCall(NATIVE, false, false, ALL), p.pulseCall);
        EXPECT_EQ(Bytes(stitched.PulseExclusionReason(NATIVE, false, false, ALL)), p.exclusion);
        EXPECT_EQ(stitched.PrePulseFrames(NATIVE, false, false, ALL).Data(), p.prePulseFrames);
        EXPECT_EQ(stitched.PulseCallWidth(NATIVE, false, false, ALL).Data(), p.pulseCallWidth);
        EXPECT_EQ(stitched.StartFrame(NATIVE, false, false, ALL), p.startFrame);
        // Photon values are encoded again into the integers that the simulation holds, so the
        // comparison is made on whole numbers and not on decoded ones.
        EXPECT_EQ(BamRecord::EncodePhotons(stitched.Pkmean(NATIVE, false, false, ALL)), p.pkmean);
        EXPECT_EQ(BamRecord::EncodePhotons(stitched.Pkmid(NATIVE, false, false, ALL)), p.pkmid);
        EXPECT_EQ(BamRecord::EncodePhotons(stitched.Pkmean2(NATIVE, false, false, ALL)), p.pkmean2);
        EXPECT_EQ(BamRecord::EncodePhotons(stitched.Pkmid2(NATIVE, false, false, ALL)), p.pkmid2);
        EXPECT_EQ(stitched.LabelQV(NATIVE, false, false, ALL).Fastq(), p.labelQV);
        EXPECT_EQ(stitched.AltLabelQV(NATIVE, false, false, ALL).Fastq(), p.altLabelQV);
        EXPECT_EQ(stitched.PulseMergeQV(NATIVE, false, false, ALL).Fastq(), p.pulseMergeQV);
        EXPECT_EQ(stitched.AltLabelTag(NATIVE, false, false, ALL), p.altLabel);
    }
}

}  // namespace

// The promise of the simulator: whatever the convention, the stitcher gets
// back exactly the polymerase read that was simulated, with every value and
// the truth's HQ region.
TEST(SimulatedRunRoundTrip, StitcherRebuildsEverySimulatedRead)
{
    struct Case
    {
        std::string name;
        Reading reading;
        void (*change)(SimulationSettings&);
    };
    const std::vector<Case> cases = {
        {"subreads, CodecV1, barcodes, two adapters, controls, through the dataset", Reading::DATASET,
         [](SimulationSettings& s) { s.twoAdapters = true; }},
        {"subreads, lossless frames, pulses and base QVs", Reading::PAIR,
         [](SimulationSettings& s) {
             s.losslessFrames = true;
             s.pulses = true;
             s.baseQVs = true;
         }},
        {"HQ regions, CodecV1", Reading::PAIR, [](SimulationSettings& s) { s.hqRegionFiles = true; }},
        {"HQ regions, pulses, every other ZMW through the read indexes", Reading::WHITE_LIST,
         [](SimulationSettings& s) {
             s.hqRegionFiles = true;
             s.pulses = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Zelvor::Test::TempDir dir;
        auto settings = SmallRunSettings(dir.File("run"));
        c.change(settings);
        SimulateRun(settings);

        const auto truth = ReadTruth(dir.File("run.truth.tsv"));
        // Built from the same settings as the run, after the case's change: the comparison relies
        // on Simulate giving the same read again for the same hole number.
        const ZmwSimulator simulator{settings};
        // The white list takes every other ZMW, last first, so that the
        // stitcher has to seek through the read indexes.
        const auto allHoles = RunWriter::HoleNumbers(settings);
        std::vector<int32_t> expectedHoles;
        // With five ZMWs the white list takes places 0, 2 and 4, and the reversal below makes that
        // 4, 2, 0. The other ways of reading expect all holes in their own order.
        for (size_t i = 0; i < allHoles.size(); ++i)
            if (c.reading != Reading::WHITE_LIST || i % 2 == 0) expectedHoles.push_back(allHoles[i]);
        if (c.reading == Reading::WHITE_LIST) std::reverse(expectedHoles.begin(), expectedHoles.end());

        std::vector<int32_t> holes;
        const auto check = [&](const VirtualZmwBamRecord& stitched) {
            const auto hole = stitched.HoleNumber();
            SCOPED_TRACE(::testing::Message() << "ZMW " << hole);
            // Recorded before the checks, so that an ASSERT that leaves the lambda early does not
            // make the hole look skipped in the final comparison.
            holes.push_back(hole);
            const auto zmw = simulator.Simulate(hole);
            ExpectSameRead(stitched, zmw);

            // at() throws if the truth table has no row for this hole, so a missing row fails the
            // test instead of being compared as zeros.
            const auto& row = truth.at(hole);
            const auto hq = stitched.VirtualRegionsTable(VirtualRegionType::HQREGION);
            // Guards hq[0] below, which needs an element. A failing ASSERT returns from this
            // lambda only, so the reads that follow are still visited.
            ASSERT_EQ(hq.size(), 1u);
            EXPECT_EQ(hq[0].begin, row.hqBegin);
            EXPECT_EQ(hq[0].end, row.hqEnd);
            EXPECT_EQ(stitched.VirtualRegionsMap(),
                      ExpectedRegions(zmw, CutRead(zmw, settings.hqRegionFiles, settings.minSubreadLength)));
            // Not each stitched read has to carry a scrap type, so it is asked for only when
            // present.
            if (stitched.HasScrapZmwType()) {
                EXPECT_EQ(stitched.ScrapZmwType() == ZmwType::CONTROL, row.isControl);
            }
        };
        const auto primary = dir.File("run." + FileKindsOf(settings).suffix + ".bam");
        const auto scraps = dir.File("run.scraps.bam");
        if (c.reading == Reading::WHITE_LIST) {
            WhitelistedZmwReadStitcher stitcher{expectedHoles, primary, scraps};
            StitchAll(stitcher, check);
        } else if (c.reading == Reading::DATASET) {
            // Only the dataset file is named here; it has to lead the stitcher to the BAM files of
            // the run.
            ZmwReadStitcher stitcher{DataSet{dir.File("run.subreadset.xml")}};
            StitchAll(stitcher, check);
        } else {
            ZmwReadStitcher stitcher{primary, scraps};
            StitchAll(stitcher, check);
        }
        // Catches ZMWs that were skipped, doubled or given out of order. Without it a stitcher
        // that returns nothing would pass, as check would never run.
        EXPECT_EQ(holes, expectedHoles);
    }
}
