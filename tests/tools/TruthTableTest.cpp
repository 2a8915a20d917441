/*
 * Checks the text form of the truth table in both directions. Simulated ZMWs are written as rows
 * and parsed back, a hand-built ZMW fixes the exact layout, and damaged rows must make the parser
 * throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/simulate_run/TruthTable.h"
#include "tools/simulate_run/ZmwSimulator.h"

using namespace Zelvor::Simulation;

// The barcodes, control fraction and missing HQ regions vary the optional columns over the 30
// rows.
TEST(TruthTable, RowsReadBackAsTheTruthTheyWereWrittenFrom)
{
    SimulationSettings settings;
    settings.readLengthMean = 3000;
    settings.numBarcodes = 5;
    settings.twoAdapters = true;
    settings.controlFraction = 0.2;
    settings.noHqFraction = 0.2;
    const ZmwSimulator simulator{settings};
    for (int32_t hole = 0; hole < 30; ++hole) {
        const auto zmw = simulator.Simulate(hole);
        EXPECT_EQ(ParseTruthRow(TruthRow(zmw)), TruthOf(zmw)) << TruthRow(zmw);
    }
}

TEST(TruthTable, RowLayout)
{
    // The adapter from 100 to 150 with index 1 becomes "100-150:1", and the reverse insert from 0
    // to 100 becomes "0-100:-". The barcode is left unset and there is no barcode region, so both
    // of those columns hold a dot.
    SimulatedZmw zmw;
    zmw.holeNumber = 12;
    zmw.bases.assign(300, 'A');
    zmw.hqBegin = 10;
    zmw.hqEnd = 290;
    zmw.insertLength = 100;
    zmw.regions = {{RegionKind::INSERT, 0, 100, -1, Zelvor::BAM::Strand::REVERSE},
                   {RegionKind::ADAPTER, 100, 150, 1},
                   {RegionKind::INSERT, 150, 300, -1, Zelvor::BAM::Strand::FORWARD}};
    EXPECT_EQ(TruthRow(zmw), "12\t300\t10\t290\t0\t.\t100\t100-150:1\t.\t0-100:-,150-300:+");
    EXPECT_EQ(
        TruthHeaderLine(),
        "hole_number\tread_length\thq_begin\thq_end\tcontrol\tbarcode\tinsert_length\tadapters\tbarcodes\t"
        "inserts");
}

TEST(TruthTable, RefusesMalformedRows)
{
    const std::string good = "12\t300\t10\t290\t0\t.\t100\t100-150:1\t.\t0-100:-,150-300:+";
    // The intact row must parse first; otherwise the throws below could come from a layout the
    // parser never accepts.
    ASSERT_NO_THROW(ParseTruthRow(good));
    for (const std::string row : {
             "12\t300\t10\t290\t0\t.\t100\t100-150:1\t.",           // a field short
             "12\t300\t10\t290\t2\t.\t100\t100-150:1\t.\t0-100:-",  // control flag
             "12\t3x0\t10\t290\t0\t.\t100\t100-150:1\t.\t0-100:-",  // number
             "12\t300\t10\t290\t0\t.\t100\t100-150\t.\t0-100:-",    // adapter index
             "12\t300\t10\t290\t0\t.\t100\t100-150:1\t.\t0-100",    // strand
             "12\t300\t10\t290\t0\t.\t100\t100:150:1\t.\t0-100:+",  // interval
         }) {
        EXPECT_THROW(ParseTruthRow(row), std::runtime_error) << row;
    }
}
