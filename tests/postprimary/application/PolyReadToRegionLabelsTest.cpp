/*
 * Checks what a stitched ZMW record tells about its regions, barcode score, control status and
 * productivity. The fixtures stitch ZMWs from subreads and typed pieces such as adapters, barcodes
 * and low-quality ends, and the labels are compared as short texts. The run's parameters decide
 * how much of the input's calls is kept: a mode that redoes or leaves out the adapter calls drops
 * the adapter, barcode and filtered labels together. Region labels also need the event data, so
 * the record is converted to events first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bam/record/BamRecord.h"
#include "bam/stitch/VirtualZmwBamRecord.h"
#include "postprimary/application/PolyReadToEventData.h"
#include "postprimary/application/PolyReadToRegionLabels.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::BAM::BamRecord;
using Zelvor::BAM::VirtualZmwBamRecord;
using Zelvor::Test::Piece;

namespace {

// A label as "type begin-end label", enough to tell every field this code sets.
std::string Text(const RegionLabel& label)
{
    // The type is printed as its letter and the score as a whole number, so an adapter over bases
    // 10 to 20 with index 0 and score 42 reads "A 10-20 0 42".
    return std::string(1, static_cast<char>(label.type)) + " " + std::to_string(label.begin) + "-" +
           std::to_string(label.end) + " " + std::to_string(label.sequenceIndex) + " " +
           std::to_string(static_cast<int>(label.score));
}

std::vector<std::string> Texts(const std::vector<RegionLabel>& labels)
{
    std::vector<std::string> texts;
    for (const auto& label : labels) texts.push_back(Text(label));
    return texts;
}

using Texts_ = std::vector<std::string>;

BamRecord Subread(int32_t begin, int32_t end, uint8_t flags, std::pair<int16_t, int16_t> barcodes)
{
    auto piece = Piece(9, begin, end, 0, static_cast<Zelvor::BAM::LocalContextFlags>(flags));
    // A negative first barcode means the subread gets no barcode tag at all.
    if (barcodes.first >= 0) piece.Barcodes(barcodes);
    return piece;
}

// ZMW 9 in the subreads convention: two subreads with barcodes 3 and 5, an
// adapter, three barcodes, a filtered stretch and a low-quality end, 80 bases.
VirtualZmwBamRecord SubreadsZmw()
{
    // The pieces follow one another without gaps from 0 to 80. The second subread has the barcodes
    // 4 and 4, which must not turn up in any label: the numbers come from the first subread.
    return VirtualZmwBamRecord{{Subread(0, 10, 2, {3, 5}), Piece(9, 10, 20, 'A'), Piece(9, 20, 30, 'B'),
                                Subread(30, 40, 3, {4, 4}), Piece(9, 40, 50, 'B'), Piece(9, 50, 60, 'F'),
                                Piece(9, 60, 70, 'B'), Piece(9, 70, 80, 'L')},
                               Zelvor::Test::SubreadHeader()};
}

// ZMW 9 in the HQ-region convention: the HQ region is the primary record,
// without context flags, between two low-quality stretches.
VirtualZmwBamRecord HqRegionZmw()
{
    auto hq = Piece(9, 10, 60);
    // Without this tag the piece looks like an HQ region and not like a subread with adapter
    // context.
    hq.Impl().RemoveTag("cx");
    return VirtualZmwBamRecord{{Piece(9, 0, 10, 'L'), hq, Piece(9, 60, 80, 'L')}, Zelvor::Test::SubreadHeader()};
}

// Each call makes a new parameter object, so a change made for one case cannot leak into the next.
std::shared_ptr<UserParameters> Parameters(const std::function<void(UserParameters&)>& change = [](UserParameters&) {})
{
    auto user = std::make_shared<UserParameters>(0, nullptr);
    // As the command line leaves them.
    user->polymeraseReadMode = false;
    // With this set, the HQ region ends where the low-quality piece begins, 0-70 for the subreads
    // ZMW; without it the region covers all 80 bases.
    user->hqRegionFromInput = true;
    change(*user);
    return user;
}

}  // namespace

TEST(PolyReadToRegionLabels, TheInputsCallsAreTakenOverUnlessAdaptersAreCalledAnew)
{
    struct Case
    {
        std::string name;
        // A function and not a finished record, so each case stitches its own.
        std::function<VirtualZmwBamRecord()> record;
        std::function<void(UserParameters&)> change;
        Texts_ adapters;
        Texts_ barcodes;
        Texts_ filtered;
        std::vector<uint8_t> flags;
        std::string hq;
    };
    const Texts_ none;
    // The barcode pieces at 20, 40 and 60 take the numbers 3, 5 and 3 in turn from the first
    // subread's pair, or -1 when the ZMW has no subread. In whole-ZMW output even the HQ region is
    // left at its default, printed as "N 0-0 -1 -1". With adapters called anew or HQ-region
    // output, the HQ region is the one label kept.
    const std::vector<Case> cases = {
        {"subreads", SubreadsZmw, [](UserParameters&) {}, {"A 10-20 0 42"},
         // Barcodes alternate between the first subread's left and right barcode.
         {"B 20-30 3 1", "B 40-50 5 1", "B 60-70 3 1"}, {"F 50-60 0 42"}, {2, 3}, "H 0-70 0 42"},
        {"subreads, whole-ZMW output", SubreadsZmw, [](UserParameters& u) { u.polymeraseReadMode = true; }, none,
         none, none, {}, "N 0-0 -1 -1"},
        {"subreads, adapters called anew", SubreadsZmw, [](UserParameters& u) { u.adapters = "a.fasta"; }, none,
         none, none, {}, "H 0-70 0 42"},
        {"subreads, HQ-region output", SubreadsZmw, [](UserParameters& u) { u.hqRegionMode = true; }, none, none,
         none, {}, "H 0-70 0 42"},
        {"subreads, HQ region not from the input", SubreadsZmw,
         [](UserParameters& u) { u.hqRegionFromInput = false; }, {"A 10-20 0 42"},
         {"B 20-30 3 1", "B 40-50 5 1", "B 60-70 3 1"}, {"F 50-60 0 42"}, {2, 3}, "H 0-80 0 42"},
        {"HQ regions", HqRegionZmw, [](UserParameters& u) { u.hqRegionMode = true; }, none, none, none, {},
         "H 10-60 0 42"},
        {"no subread: barcodes without a number",
         [] {
             return VirtualZmwBamRecord{{Piece(9, 0, 10, 'B'), Piece(9, 10, 20, 'F'), Piece(9, 20, 30, 'B')},
                                        Zelvor::Test::ScrapsHeader()};
         },
         [](UserParameters&) {}, none, {"B 0-10 -1 1", "B 20-30 -1 1"}, {"F 10-20 0 42"}, {}, "H 0-30 0 42"},
        {"two HQ regions: the later one counts",
         [] {
             return VirtualZmwBamRecord{{Piece(9, 0, 10, 'H'), Subread(10, 30, 1, {-1, -1})},
                                        Zelvor::Test::SubreadHeader()};
         },
         [](UserParameters&) {}, none, none, none, {1}, "H 0-30 0 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto user = Parameters(c.change);
        const auto record = c.record();
        // The events are made from the same record, so labels and events count their positions
        // alike.
        const auto labels = PolyReadToRegionLabels(*user, record, PolyReadToEventData(record, 9));
        EXPECT_EQ(Texts(labels.adapters), c.adapters);
        EXPECT_EQ(Texts(labels.barcodes), c.barcodes);
        EXPECT_EQ(Texts(labels.filtered), c.filtered);
        EXPECT_EQ(labels.contextFlags, c.flags);
        EXPECT_EQ(Text(labels.hqRegion), c.hq);
        // Decided once per run from the read groups, never per ZMW.
        EXPECT_EQ(user->asymmetricBarcodes.load(), 0);
    }
}

TEST(PolyReadToRegionLabels, BarcodeScoreAndControlFlagComeFromTheZmwTags)
{
    auto record = Piece(9, 0, 10);
    // No score is made up for a ZMW without one.
    EXPECT_EQ(PolyReadToBarcodeScore(VirtualZmwBamRecord{{record}, Zelvor::Test::SubreadHeader()}), std::nullopt);
    // 255 is the top of the tag's 8-bit range and comes back as 255.0, not scaled to a fraction.
    record.BarcodeQuality(255);
    EXPECT_EQ(PolyReadToBarcodeScore(VirtualZmwBamRecord{{record}, Zelvor::Test::SubreadHeader()}), 255.0);

    struct Case
    {
        char zmwType;  // 0: no sz tag
        bool inputControlFlags;
        std::string controls;
        bool polymeraseReadMode;
        bool isControl;
    };
    // The first case is the one that gives a control: type 'C', flags taken from the input, no
    // control sequences of the run's own and no whole-ZMW output. Each of the others changes one
    // of these four conditions, and that alone is enough for false.
    const std::vector<Case> cases = {
        {'C', true, "", false, true},        {'C', false, "", false, false},
        {'C', true, "c.fasta", false, false}, {'C', true, "", true, false},
        {'N', true, "", false, false},       {0, true, "", false, false},
    };
    for (const auto& c : cases) {
        // The ZMW type sits on the adapter piece and not on the subread, so it has to be found
        // through the stitched ZMW.
        auto scrap = Piece(9, 10, 20, 'A');
        if (c.zmwType != 0) scrap.ScrapZmwType(c.zmwType);
        const VirtualZmwBamRecord stitched{{Piece(9, 0, 10), scrap}, Zelvor::Test::SubreadHeader()};
        const auto user = Parameters([&](UserParameters& u) {
            u.inputControlFlags = c.inputControlFlags;
            u.controls = c.controls;
            u.polymeraseReadMode = c.polymeraseReadMode;
        });
        EXPECT_EQ(PolyReadToIsControl(*user, stitched), c.isControl)
            << (c.zmwType ? c.zmwType : '-') << c.inputControlFlags << c.controls << c.polymeraseReadMode;
    }
}

// Accuracy is taken from rq unless SNR values are present. In that case it is 0.8 when the lowest
// channel reaches the threshold and 0 otherwise. P1 needs enough accuracy and an HQ region longer
// than 50 bases.
TEST(PolyReadToRegionLabels, ProductivityFollowsReadAccuracyOrSnrAndTheHqRegionLength)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::string name;
        float rq;  // negative: no rq tag
        std::vector<float> snr;
        int32_t hqLength;
        float accuracy;
        ProductivityClass productivity;
    };
    // The limits are tested from both sides: 51 bases give P1 and 50 give P0, while an SNR of
    // exactly 3.75 still passes. One weak channel is enough to fail, as 3.0 among 5, 6 and 7
    // shows. A list of three values or one with a NaN gives accuracy 0 and does not fall back on
    // rq.
    const std::vector<Case> cases = {
        {"rq alone", 0.9F, {}, 51, 0.9F, ProductivityClass::P1},
        {"rq alone, low", 0.7F, {}, 500, 0.7F, ProductivityClass::P0},
        {"SNR replaces rq", 0.95F, {5.0F, 3.0F, 6.0F, 7.0F}, 500, 0.0F, ProductivityClass::P0},
        {"SNR at the threshold", -1.0F, {3.75F, 4.0F, 4.0F, 4.0F}, 51, 0.8F, ProductivityClass::P1},
        {"HQ region of exactly 50 bases", -1.0F, {4.0F, 4.0F, 4.0F, 4.0F}, 50, 0.8F, ProductivityClass::P0},
        {"no HQ region", 0.99F, {}, 0, 0.99F, ProductivityClass::P0},
        {"neither rq nor sn", -1.0F, {}, 500, 0.0F, ProductivityClass::P0},
        {"a NaN SNR", -1.0F, {nan, 9.0F, 9.0F, 9.0F}, 500, 0.0F, ProductivityClass::P0},
        {"three SNR values", 0.95F, {9.0F, 9.0F, 9.0F}, 500, 0.0F, ProductivityClass::P0},
    };
    const auto user = Parameters();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto piece = Piece(9, 0, 10);
        if (c.rq >= 0) piece.ReadAccuracy(c.rq);
        if (!c.snr.empty()) piece.SignalToNoise(c.snr);
        const VirtualZmwBamRecord record{{piece}, Zelvor::Test::SubreadHeader()};
        // The region starts at 5 so that its length and its end differ: for 50 bases it is 5-55,
        // and comparing the end with the limit would wrongly give P1.
        const RegionLabel hq(5, 5 + c.hqLength, 42, 0, RegionLabelType::HQREGION);

        const auto info = PolyReadToProductivityInfo(*user, record, hq);
        EXPECT_FLOAT_EQ(info.readAccuracy, c.accuracy);
        EXPECT_EQ(info.productivity, c.productivity);
        EXPECT_TRUE(info.isSequencing);
        EXPECT_FALSE(info.failedSnrFilter);
        EXPECT_FALSE(info.failedDme);
        EXPECT_EQ(info.readType, ReadTypeClass::UNDEFINED);
        EXPECT_EQ(info.loading, LoadingClass::UNDEFINED);
        // Four values are enough to fill the SNR slots, even when one is NaN and the accuracy is
        // 0; three values leave them unset.
        EXPECT_EQ(info.snr.has_value(), c.snr.size() >= 4);
    }

    // The tag lists A, C, G, T; the slots hold A, C, T, G.
    auto piece = Piece(9, 0, 10);
    // Four different values, so that a mix-up of the last two channels shows: the third value
    // belongs to G and the fourth to T.
    piece.SignalToNoise({1.0F, 2.0F, 3.0F, 4.0F});
    const auto info = PolyReadToProductivityInfo(*user, VirtualZmwBamRecord{{piece}, Zelvor::Test::SubreadHeader()},
                                                 RegionLabel{});
    ASSERT_TRUE(info.snr.has_value());
    EXPECT_EQ(info.snr->A, 1.0F);
    EXPECT_EQ(info.snr->C, 2.0F);
    EXPECT_EQ(info.snr->T, 4.0F);
    EXPECT_EQ(info.snr->G, 3.0F);

    // A lower threshold passes what the default fails.
    const auto lenient = Parameters([](UserParameters& u) { u.minSnr = 2.0F; });
    piece.SignalToNoise({3.0F, 3.0F, 3.0F, 3.0F});
    EXPECT_FLOAT_EQ(PolyReadToProductivityInfo(*lenient, VirtualZmwBamRecord{{piece}, Zelvor::Test::SubreadHeader()},
                                               RegionLabel{})
                        .readAccuracy,
                    0.8F);
}
