/*
 * Checks how CutRead divides one read into records for the primary and the scraps file. The first
 * test cuts hand-made reads with known region positions, turns the pieces into short strings
 * through the two Describe overloads and compares whole lists, so that order, intervals and flags
 * are checked together. The second test cuts reads from ZmwSimulator under several settings and
 * checks rules instead of fixed results: the pieces follow one another from base 0 to the read's
 * end, and primary pieces stay within the HQ region.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/SimulationFixtures.h"
#include "tools/simulate_run/ReadCutter.h"
#include "tools/simulate_run/ZmwSimulator.h"

using namespace Zelvor::Simulation;
using namespace Zelvor::Simulation::Test;

namespace {

// "S" for a record of the primary file, else the scrap letter; then the
// interval and what the record says beyond it.
std::string Describe(const RecordPiece& piece)
{
    std::string text = std::string(1, piece.IsPrimary() ? 'S' : piece.scrapRegion) + ':' +
                       std::to_string(piece.begin) + '-' + std::to_string(piece.end);
    // This tests whether flags are present, not their value: flags of zero give " cx=0", while the
    // primary piece of an HQ-region file has none and reads "S:50-950".
    if (piece.contextFlags) text += " cx=" + std::to_string(*piece.contextFlags);
    if (piece.barcodes) {
        text += " bc=" + std::to_string(piece.barcodes->first) + ',' +
                std::to_string(piece.barcodes->second) + " bq=" + std::to_string(piece.barcodeQuality);
    }
    // The type of a scrap is shown only when it differs from 'N', so ordinary scraps read "L:0-50"
    // and those of a control "L:0-50 sz=C".
    if (!piece.IsPrimary() && piece.zmwType != 'N') text += std::string(" sz=") + piece.zmwType;
    return text;
}

std::vector<std::string> Describe(const std::vector<RecordPiece>& pieces)
{
    std::vector<std::string> texts;
    for (const auto& piece : pieces) texts.push_back(Describe(piece));
    return texts;
}

// A 1000-base read with the given regions; adapters carry their index,
// barcodes barcode 3.
SimulatedZmw Read(int32_t hqBegin, int32_t hqEnd, const std::vector<TrueRegion>& regions)
{
    SimulatedZmw zmw;
    zmw.bases.assign(1000, 'A');
    zmw.hqBegin = hqBegin;
    zmw.hqEnd = hqEnd;
    // Equal ends mean no HQ region: Read(1000, 1000, ...) sets this to false, and the cut must
    // then give the single piece L:0-1000.
    zmw.hasHqRegion = hqBegin != hqEnd;
    zmw.readAccuracy = 0.9F;
    zmw.regions = regions;
    zmw.barcodeQuality = 40;
    return zmw;
}

TrueRegion Adapter(int32_t begin, int32_t end, int32_t index = 0)
{
    return {RegionKind::ADAPTER, begin, end, index};
}
TrueRegion Barcode(int32_t begin, int32_t end)
{
    return {RegionKind::BARCODE, begin, end, 3};
}

}  // namespace

TEST(ReadCutter, CutsLikeTheWriter)
{
    const std::vector<TrueRegion> twoAdapters = {Adapter(100, 150), Adapter(600, 650)};
    // Different indexes tell the two adapters apart, which gives the direction bits: the subread
    // from adapter 0 to adapter 1 has 19 = 16 + 3, and its neighbours run the other way with 32,
    // as in 34 = 32 + 2. With the same index on both, as in twoAdapters, neither bit is set.
    const std::vector<TrueRegion> asymmetric = {Adapter(100, 150, 0), Adapter(600, 650, 1)};
    const std::vector<TrueRegion> barcoded = {Barcode(84, 100),  Adapter(100, 150), Barcode(150, 166),
                                              Barcode(584, 600), Adapter(600, 650), Barcode(650, 666)};
    struct Case
    {
        std::string name;
        SimulatedZmw zmw;
        bool hqRegionFiles;
        // In cx, 1 and 2 stand for an adapter before and after the subread, 4 and 8 for a barcode
        // before and after. In the barcoded read the first subread has 10 = 2 + 8, the middle one
        // 15 and the last 5 = 1 + 4.
        std::vector<std::string> expected;
    };
    auto control = Read(50, 950, twoAdapters);
    // The intervals stay those of the twoAdapters read, but its S pieces must turn into F, and
    // each piece carries the type C.
    control.isControl = true;
    const std::vector<Case> cases = {
        {"subreads between adapters, clipped at the HQ region",
         Read(50, 950, twoAdapters),
         false,
         {"L:0-50", "S:50-100 cx=2", "A:100-150", "S:150-600 cx=3", "A:600-650", "S:650-950 cx=1",
          "L:950-1000"}},
        {"two adapter sequences give the pass direction, also across a clipped side",
         Read(50, 950, asymmetric),
         false,
         {"L:0-50", "S:50-100 cx=34", "A:100-150", "S:150-600 cx=19", "A:600-650", "S:650-950 cx=33",
          "L:950-1000"}},
        {"barcodes next to adapters are cut off the subreads, which all get the pair",
         Read(0, 1000, barcoded),
         false,
         {"S:0-84 cx=10 bc=3,3 bq=40", "B:84-100", "A:100-150", "B:150-166", "S:166-584 cx=15 bc=3,3 bq=40",
          "B:584-600", "A:600-650", "B:650-666", "S:666-1000 cx=5 bc=3,3 bq=40"}},
        {"HQ region starting inside an adapter and ending inside a barcode",
         Read(120, 590, barcoded),
         false,
         {"L:0-120", "A:120-150", "B:150-166", "S:166-584 cx=15 bc=3,3 bq=40", "B:584-590", "L:590-1000"}},
        {"an adapter that ends where the HQ region starts is not an adapter before",
         Read(150, 1000, twoAdapters),
         false,
         {"L:0-150", "S:150-600 cx=2", "A:600-650", "S:650-1000 cx=1"}},
        {"no adapter: one subread over the HQ region",
         Read(10, 990, {}),
         false,
         {"L:0-10", "S:10-990 cx=0", "L:990-1000"}},
        {"subreads shorter than the minimum are filtered",
         Read(0, 1000, {Adapter(100, 150), Adapter(170, 220)}),
         false,
         {"S:0-100 cx=2", "A:100-150", "F:150-170", "A:170-220", "S:220-1000 cx=1"}},
        {"no HQ region: the whole read is low quality", Read(1000, 1000, twoAdapters), false, {"L:0-1000"}},
        {"HQ-region files hold the HQ region as one record",
         Read(50, 950, twoAdapters),
         true,
         {"L:0-50", "S:50-950", "L:950-1000"}},
        {"a control ZMW has no record in the primary file",
         control,
         false,
         {"L:0-50 sz=C", "F:50-100 sz=C", "A:100-150 sz=C", "F:150-600 sz=C", "A:600-650 sz=C",
          "F:650-950 sz=C", "L:950-1000 sz=C"}},
    };
    // The minimum of 50 is inclusive: S:50-100 has exactly 50 bases and stays a subread, while
    // 150-170 with its 20 bases becomes F.
    for (const auto& c : cases)
        EXPECT_EQ(Describe(CutRead(c.zmw, c.hqRegionFiles, 50)), c.expected) << c.name;
}

TEST(ReadCutter, PiecesOfSimulatedReadsTileTheRead)
{
    struct Case
    {
        std::string name;
        void (*change)(SimulationSettings&);
    };
    const std::vector<Case> cases = {
        {"defaults", [](SimulationSettings&) {}},
        {"barcodes, two adapters, controls",
         [](SimulationSettings& s) {
             s.numBarcodes = 8;
             s.twoAdapters = true;
             s.controlFraction = 0.2;
             s.lqFraction = 0.8;
         }},
        {"HQ-region files", [](SimulationSettings& s) { s.hqRegionFiles = true; }},
        {"short inserts, no HQ region often",
         [](SimulationSettings& s) {
             s.insertLengthMean = 60;
             s.insertLengthSd = 20;
             s.noHqFraction = 0.3;
         }},
    };
    for (const auto& c : cases) {
        SimulationSettings settings;
        settings.readLengthMean = 4000;
        // Must run before the simulator is built from the settings; coming after the read length,
        // it also lets a case replace that value.
        c.change(settings);
        const ZmwSimulator simulator{settings};
        for (int32_t hole = 0; hole < 60; ++hole) {
            const auto zmw = simulator.Simulate(hole);
            const auto pieces = CutRead(zmw, settings.hqRegionFiles, settings.minSubreadLength);
            ASSERT_FALSE(pieces.empty()) << c.name;
            int32_t position = 0;
            for (const auto& piece : pieces) {
                // A piece has to start where the one before it ended, so a gap or an overlap shows
                // here; the strict comparison that follows rejects empty pieces.
                EXPECT_EQ(piece.begin, position) << c.name << ", ZMW " << hole;
                EXPECT_LT(piece.begin, piece.end) << c.name << ", ZMW " << hole;
                position = piece.end;
                if (piece.IsPrimary()) {
                    EXPECT_FALSE(zmw.isControl);
                    EXPECT_GE(piece.begin, zmw.hqBegin);
                    EXPECT_LE(piece.end, zmw.hqEnd);
                    EXPECT_EQ(piece.contextFlags.has_value(), !settings.hqRegionFiles);
                } else {
                    EXPECT_NE(std::string("ABFL").find(piece.scrapRegion), std::string::npos);
                    EXPECT_EQ(piece.zmwType, zmw.isControl ? 'C' : 'N');
                }
            }
            // The loop compares starts only and would not notice a missing last piece, so the
            // final position has to reach the read length.
            EXPECT_EQ(position, zmw.ReadLength()) << c.name << ", ZMW " << hole;
        }
    }
}
