/*
 * Writes small simulated sequencing runs to disk, reads them back through the input classes of the
 * run, and compares each ZMW with the simulation. The expected values come from simulating the
 * same hole number again with the same settings, so writer and simulator must agree for every
 * hole. Input selection comes first, then header parsing, whose result tells the conversion how
 * frames are stored; only then are records stitched and turned into event data and region labels.
 * The helpers bring simulated values into the 32-bit columns and intervals that the converted data
 * uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bam/record/ZmwType.h"
#include "postprimary/application/InputSelection.h"
#include "postprimary/application/PolyReadToEventData.h"
#include "postprimary/application/PolyReadToRegionLabels.h"
#include "postprimary/application/RunFactsParser.h"
#include "tests/support/TempDir.h"
#include "tools/simulate_run/ReadCutter.h"
#include "tools/simulate_run/RunHeaders.h"
#include "tools/simulate_run/RunWriter.h"
#include "tools/simulate_run/ZmwSimulator.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using namespace Zelvor::Simulation;

namespace {

using Column = std::vector<uint32_t>;

// Going through unsigned char keeps a character above 127 from turning into a huge number by sign
// extension; 'A' becomes 65.
Column Codes(const std::string& text)
{
    Column codes;
    for (const char c : text) codes.push_back(static_cast<unsigned char>(c));
    return codes;
}

// Vectors of different element types cannot be compared with ==, so narrower simulated values are
// copied into 32-bit ones first.
template <typename T>
Column Widened(const std::vector<T>& values)
{
    return Column(values.begin(), values.end());
}

// Per-base values as they sit on the pulses: the value on each base pulse,
// the filler on every other pulse.
Column OnBasePulses(const Column& perBase, const std::string& pulseCall, uint32_t filler)
{
    Column spread;
    // Moves on only at an upper-case call, which marks a base pulse. The calls "AcG" with values
    // {5, 7} and filler 0 give {5, 0, 7}. Too few values make at() throw; surplus values go
    // unnoticed.
    size_t next = 0;
    for (const char call : pulseCall)
        spread.push_back(std::isupper(static_cast<unsigned char>(call)) ? perBase.at(next++) : filler);
    return spread;
}

// Truth intervals of one kind that reach into the HQ region, cut to it: what
// the input's scraps file holds of them.
std::vector<std::pair<int32_t, int32_t>> InsideHqRegion(const SimulatedZmw& zmw, RegionKind kind)
{
    std::vector<std::pair<int32_t, int32_t>> inside;
    for (const auto& region : zmw.regions) {
        // Intervals are half-open, so touching the border is not overlap. With an HQ region of 100
        // to 500, a region from 50 to 100 or from 500 to 520 is dropped, while one from 80 to 120
        // becomes 100 to 120.
        if (region.kind != kind || region.begin >= zmw.hqEnd || region.end <= zmw.hqBegin) continue;
        inside.emplace_back(std::max(region.begin, zmw.hqBegin), std::min(region.end, zmw.hqEnd));
    }
    return inside;
}

// Keeps only the borders of each label, in their given order, so the result compares directly with
// the truth intervals; other fields need their own check.
std::vector<std::pair<int32_t, int32_t>> Intervals(const std::vector<RegionLabel>& labels)
{
    std::vector<std::pair<int32_t, int32_t>> intervals;
    for (const auto& label : labels) intervals.emplace_back(label.begin, label.end);
    return intervals;
}

// Covers two layouts. Without pulses each event is one base and the columns equal the simulated
// ones directly. With pulses each event is one pulse, and per-base values must be spread over the
// base pulses before comparing.
void ExpectEventDataOfTheRead(const EventData& events, const SimulatedZmw& zmw, const SimulationSettings& settings)
{
    EXPECT_EQ(events.ZmwNumber(), static_cast<uint32_t>(zmw.holeNumber));
    EXPECT_EQ(events.NumBases(), zmw.bases.size());
    EXPECT_EQ(std::string(events.BaseCalls().begin(), events.BaseCalls().end()), zmw.bases);
    // Frame counts or codes, as the run declares them, at either level.
    const auto ipdField = settings.losslessFrames ? PacketFieldName::IPD_LL : PacketFieldName::IPD_V1;
    const auto pwField = settings.losslessFrames ? PacketFieldName::PW_LL : PacketFieldName::PW_V1;

    if (!settings.pulses) {
        EXPECT_FALSE(events.Internal());
        EXPECT_EQ(events.NumEvents(), zmw.bases.size());
        EXPECT_EQ(events.PacketData(PacketFieldName::READOUT), Codes(zmw.bases));
        EXPECT_EQ(events.PacketData(PacketFieldName::OVERALL_QV), Codes(zmw.qualities));
        EXPECT_EQ(events.PacketData(ipdField), Widened(zmw.ipd));
        EXPECT_EQ(events.PacketData(pwField), Widened(zmw.pulseWidth));
        EXPECT_EQ(events.PacketData(PacketFieldName::DEL_QV), Codes(zmw.deletionQV));
        EXPECT_EQ(events.PacketData(PacketFieldName::SUB_TAG), Codes(zmw.substitutionTag));
        // Without pulse data no event may be marked as anything but a base.
        EXPECT_TRUE(std::all_of(events.InsertStates().begin(), events.InsertStates().end(),
                                [](InsertState state) { return state == InsertState::BASE; }));
        return;
    }

    const auto& p = zmw.pulses;
    EXPECT_TRUE(events.Internal());
    EXPECT_EQ(events.NumEvents(), p.pulseCall.size());
    // Case tells base pulses from the others in the simulated calls, but the readout column holds
    // upper-case letters only; the distinction is checked through the insert states below.
    std::string upper = p.pulseCall;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(events.PacketData(PacketFieldName::READOUT), Codes(upper));
    // Each column has its own filler on pulses that are not bases: '!', the lowest quality
    // character in Phred+33, for qualities, 0 for frame counts and '-' for deletion tags.
    EXPECT_EQ(events.PacketData(PacketFieldName::OVERALL_QV), OnBasePulses(Codes(zmw.qualities), p.pulseCall, '!'));
    EXPECT_EQ(events.PacketData(ipdField), OnBasePulses(Widened(zmw.ipd), p.pulseCall, 0));
    EXPECT_EQ(events.PacketData(pwField), OnBasePulses(Widened(zmw.pulseWidth), p.pulseCall, 0));
    // With an empty tag string, spreading would throw at the first base pulse, so the column is
    // compared only when the simulation made one.
    if (!zmw.deletionTag.empty()) {
        EXPECT_EQ(events.PacketData(PacketFieldName::DEL_TAG),
                  OnBasePulses(Codes(zmw.deletionTag), p.pulseCall, '-'));
    }
    // From here on the simulated values already have one entry per pulse and need no filler.
    EXPECT_EQ(events.PacketData(PacketFieldName::PX_LL), Widened(p.pulseCallWidth));
    EXPECT_EQ(events.PacketData(PacketFieldName::PD_LL), Widened(p.prePulseFrames));
    EXPECT_EQ(events.PacketData(PacketFieldName::START_FRAME), p.startFrame);
    EXPECT_EQ(events.PacketData(PacketFieldName::PKMEAN_LL), Widened(p.pkmean));
    EXPECT_EQ(events.PacketData(PacketFieldName::PKMID2_LL), Widened(p.pkmid2));
    EXPECT_EQ(events.PacketData(PacketFieldName::LAB_QV), Codes(p.labelQV));
    EXPECT_EQ(events.PacketData(PacketFieldName::ALT_LABEL), Codes(p.altLabel));
    EXPECT_EQ(events.PacketData(PacketFieldName::PULSE_MRG_QV), Codes(p.pulseMergeQV));
    // The states are turned back into their byte values, since the simulation keeps them as plain
    // numbers.
    std::vector<uint8_t> states;
    for (const auto state : events.InsertStates()) states.push_back(static_cast<uint8_t>(state));
    EXPECT_EQ(states, p.exclusion);
    EXPECT_EQ(events.BaseToLeftmostPulseIndex(), std::vector<size_t>(p.baseStart.begin(), p.baseStart.end()));
}

}  // namespace

// Every ZMW of a simulated run, read as the run driver reads it, gives back
// the simulated read and the input's own calls: the event data, the HQ
// region, and the adapters and barcodes when no adapter FASTA is given.
TEST(SimulatedRunInputs, EveryZmwGivesBackItsReadAndTheInputsCalls)
{
    // One variant of the round trip: how the run is written, and how the reader is set up to take
    // it in.
    struct Case
    {
        std::string name;
        bool throughDataset;
        // Applied before anything is written; the simulator that supplies the expected values gets
        // the same changes.
        std::function<void(SimulationSettings&)> settings;
        // Applied after the input paths are set and before the inputs are selected, so it can
        // override the common choices.
        std::function<void(UserParameters&)> user;
    };
    // The variants with an adapter FASTA and with HQ region files are the two in which the input's
    // adapters and barcodes must not be taken over; the other three expect them.
    const std::vector<Case> cases = {
        {"subreads, CodecV1, barcodes, two adapters, controls, through the dataset", true,
         [](SimulationSettings& s) {
             s.twoAdapters = true;
             s.numBarcodes = 4;
             s.controlFraction = 0.1;
         },
         [](UserParameters& u) { u.inputControlFlags = true; }},
        {"subreads, lossless frames, pulses and base QVs", false,
         [](SimulationSettings& s) {
             s.losslessFrames = true;
             s.pulses = true;
             s.baseQVs = true;
             s.platform = Zelvor::BAM::PlatformModelType::OSTREL;
         },
         [](UserParameters&) {}},
        {"subreads with an adapter FASTA", false, [](SimulationSettings& s) { s.baseQVs = true; },
         [](UserParameters& u) { u.adapters = "adapters.fasta"; }},
        {"subreads, lossless frames", false, [](SimulationSettings& s) { s.losslessFrames = true; },
         [](UserParameters&) {}},
        {"HQ regions, pulses", false,
         [](SimulationSettings& s) {
             s.hqRegionFiles = true;
             s.pulses = true;
         },
         [](UserParameters&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Zelvor::Test::TempDir dir;
        SimulationSettings settings;
        settings.outputPrefix = dir.File("run");
        // A fixed seed makes every execution produce the same reads.
        settings.seed = 11;
        settings.numZmws = 40;
        settings.readLengthMean = 2500;
        settings.readLengthSd = 900;
        settings.insertLengthMean = 400;
        settings.insertLengthSd = 150;
        settings.threads = 2;
        settings.bamThreads = 1;
        // Must come after the defaults, which it may override, and before the writer and the
        // simulator are built, or the two would work from different settings.
        c.settings(settings);
        const auto summary = RunWriter{settings, "simulate_run"}.Write();
        const ZmwSimulator simulator{settings};

        auto user = std::make_shared<UserParameters>(0, nullptr);
        user->polymeraseReadMode = false;
        user->hqRegionFromInput = true;
        user->primaryInputFile = c.throughDataset ? summary.dataset : summary.primaryBam;
        // Through the dataset only one path is given, so the scraps have to be found by way of the
        // dataset.
        user->scrapsInputFile = c.throughDataset ? "" : summary.scrapsBam;
        c.user(*user);

        InputSelection inputs;
        inputs.Select(*user);
        EXPECT_EQ(inputs.InputType(), settings.hqRegionFiles ? Zelvor::BAM::RecordType::HQREGION
                                                              : Zelvor::BAM::RecordType::SUBREAD);
        // The test never sets this mode itself: selecting the inputs must derive it from the type
        // of the files.
        EXPECT_EQ(user->hqRegionMode, settings.hqRegionFiles);

        RunFactsParser parser;
        std::vector<Zelvor::BAM::ProgramInfo> programs;
        // Zero means success. The facts and the header read below are filled by this call.
        EXPECT_EQ(parser.ParseHeader(inputs, &programs), 0);
        EXPECT_EQ(parser.RunFacts()->movieName, settings.movieName);
        EXPECT_EQ(parser.RunFacts()->platform, settings.platform == Zelvor::BAM::PlatformModelType::OSTREL
                                                   ? Platform::OSTREL
                                                   : Platform::OSTRELII);
        EXPECT_EQ(parser.RunHeader()->frameRateHz_, settings.frameRateHz);
        const auto& fields = parser.RunHeader()->packetFields_;
        // The header must declare the same frame column that the event data is later checked for,
        // lossless counts or codes.
        const auto ipdField = settings.losslessFrames ? PacketFieldName::IPD_LL : PacketFieldName::IPD_V1;
        EXPECT_TRUE(std::any_of(fields.begin(), fields.end(),
                                [&](const PacketField& field) { return field.name == ipdField; }));

        // Compared with the writer's own count after the loop; a ZMW that never comes out of the
        // stitcher would fail no other check.
        int zmws = 0;
        auto& stitcher = *inputs.Stitcher();
        while (stitcher.HasNext()) {
            const auto record = stitcher.Next();
            // The hole number alone selects the read to simulate, so the order in which the
            // stitcher returns records does not matter.
            const auto zmw = simulator.Simulate(record.HoleNumber());
            SCOPED_TRACE(::testing::Message() << "ZMW " << zmw.holeNumber);
            ++zmws;

            const auto events = PolyReadToEventData(record, static_cast<unsigned long>(zmw.holeNumber),
                                                    FrameColumnsOf(*parser.RunHeader()));
            ExpectEventDataOfTheRead(events, zmw, settings);

            const auto labels = PolyReadToRegionLabels(*user, record, events);
            // The borders are compared for every ZMW, also for one without an HQ region.
            EXPECT_EQ(labels.hqRegion.begin, zmw.hqBegin);
            EXPECT_EQ(labels.hqRegion.end, zmw.hqEnd);
            // Adapters named by the user replace those of the input, and HQ region input is not
            // yet cut into subreads, so in both cases the labels must stay empty.
            const bool takenOver = user->adapters.empty() && !user->hqRegionMode;
            // A ZMW without an HQ region takes the other branch even when calls are taken over: it
            // must have no adapters and no barcodes.
            if (takenOver && zmw.hasHqRegion) {
                EXPECT_EQ(Intervals(labels.adapters), InsideHqRegion(zmw, RegionKind::ADAPTER));
                EXPECT_EQ(Intervals(labels.barcodes), InsideHqRegion(zmw, RegionKind::BARCODE));
                // Numbered by the barcodes of the first subread, when there is one.
                if (!labels.contextFlags.empty()) {
                    for (const auto& barcode : labels.barcodes) EXPECT_EQ(barcode.sequenceIndex, zmw.barcode);
                }
            } else {
                EXPECT_TRUE(labels.adapters.empty());
                EXPECT_TRUE(labels.barcodes.empty());
            }
            // Unlike the labels above, this does not depend on an HQ region. The expected flags
            // are those of the primary pieces, in cutting order; pieces without flags add nothing,
            // so the list can be shorter than the number of pieces.
            if (takenOver) {
                std::vector<uint8_t> flags;
                for (const auto& piece : CutRead(zmw, settings.hqRegionFiles, settings.minSubreadLength))
                    if (piece.IsPrimary() && piece.contextFlags) flags.push_back(*piece.contextFlags);
                EXPECT_EQ(labels.contextFlags, flags);
            } else {
                EXPECT_TRUE(labels.contextFlags.empty());
            }

            // A simulated control counts as one only when the user asked for the input's control
            // flags.
            EXPECT_EQ(PolyReadToIsControl(*user, record), user->inputControlFlags && zmw.isControl);
            // Whether a score is expected depends on the record, its value on the simulation, so a
            // record without barcode quality must give no value instead of zero.
            EXPECT_EQ(PolyReadToBarcodeScore(record),
                      record.HasBarcodeQuality() ? std::optional<double>{zmw.barcodeQuality} : std::nullopt);
            const auto info = PolyReadToProductivityInfo(*user, record, labels.hqRegion);
            // The weakest channel decides, and reaching the limit exactly is enough: were the
            // limit 3, a lowest value of 3 would give 0.8 and 2.9 would give 0. The list must not
            // be empty, since the result of min_element is dereferenced.
            const float lowestSnr = *std::min_element(zmw.snr.begin(), zmw.snr.end());
            EXPECT_EQ(info.readAccuracy, lowestSnr >= user->minSnr ? 0.8F : 0.0F);
        }
        EXPECT_EQ(zmws, summary.zmws);
    }
}
