/*
 * Checks RegionClassMove, which compares the classes that bases had in the input with the records
 * they end up in, and returns a fault when a base moved where it should not. Tests describe a ZMW
 * as lists of class and length. Spans and Packets turn these into stretches laid end to end from
 * base 0, one list for the input and one for the outputs, and ClassMoves says which moves the run
 * allows. A fault carries two texts, `expected` and `found`, which the tests compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "postprimary/application/RegionClassCheck.h"

using namespace Zelvor::Primary::Postprimary;
using Zelvor::Primary::RegionLabelType;

namespace {

// Takes a half-open range, so begin 280 and end 320 give a length of 40. The length is unsigned,
// so end must not lie below begin or the value would wrap. The name follows the range and shows up
// in the fault texts.
ResultPacket Packet(const int32_t begin, const int32_t end, const RegionLabelType type,
                    const bool isControl = false)
{
    ResultPacket packet;
    packet.startIndex = begin;
    packet.length = static_cast<uint64_t>(end - begin);
    packet.type = type;
    packet.isControl = isControl;
    packet.name = "m1/7/" + std::to_string(begin) + "_" + std::to_string(end);
    return packet;
}

// "LSASL" with the stretch lengths: L[0,100) S[100,400) A[400,450) ...
std::vector<ClassSpan> Spans(const std::vector<std::pair<char, int32_t>>& stretches)
{
    std::vector<ClassSpan> spans;
    int32_t at = 0;
    for (const auto& [regionClass, length] : stretches) {
        // Each span starts where the one before it ended, so there are no gaps or overlaps.
        // Neighbours of the same class stay separate: two S stretches of 300 become [0,300) and
        // [300,600), which lets a row test that they are not joined. The last field is true for S
        // alone.
        spans.push_back({at, at + length, regionClass, regionClass == 'S'});
        at += length;
    }
    return spans;
}

std::vector<ResultPacket> Packets(const std::vector<std::pair<RegionLabelType, int32_t>>& stretches,
                                  const bool isControl = false)
{
    std::vector<ResultPacket> packets;
    int32_t at = 0;
    for (const auto& [type, length] : stretches) {
        // One control flag covers the whole ZMW. Since the packets also lie end to end, this
        // helper cannot produce an overlap, and the last test places its packets by hand.
        packets.push_back(Packet(at, at + length, type, isControl));
        at += length;
    }
    return packets;
}

// The rows fill these fields by position, so a new field belongs at the end or every row has to
// change.
struct Row
{
    std::string what;
    std::vector<std::pair<char, int32_t>> input;
    std::vector<std::pair<RegionLabelType, int32_t>> output;
    ClassMoves moves;
    bool isControl = false;
    // Empty: every base kept its class; else the start of the fault's `found`.
    std::string found;
    // Left empty when only the start of `found` matters; the loop then skips the comparison.
    std::string expected;
};

}  // namespace

// The outputs of one ZMW against its input stretches: the classes kept, the
// moves the labelling makes on purpose, and the moves that end the run.
TEST(RegionClassCheck, MovesOnlyWhereTheLabellingMeansTo)
{
    using T = RegionLabelType;
    // The three settings differ in one flag each. The middle number acts as the length limit in
    // the rows: a subread of 40 may become a filtered scrap, one of 300 may not. With the last
    // flag false even the 300-base subreads may be filtered, and with the first one true a single
    // subread may cover the adapter between two subreads.
    const ClassMoves plain{false, 50, true};
    const ClassMoves notProductive{false, 50, false};
    const ClassMoves hqInput{true, 50, true};
    // The positions in the expected texts are running sums of the input lengths. For L 50, L 68, S
    // 300 the subread starts at 50 + 68 = 118 and ends at 418, so "bases 118 to 418" is the first
    // stretch that moved wrongly. For a filtered stretch with its barcode the joint length counts:
    // 49 + 16 = 65 may return as a subread, 20 + 16 = 36 may stay filtered, and 80 + 16 = 96 may
    // not.
    const std::vector<Row> rows = {
        {"every stretch as it was",
         {{'L', 100}, {'S', 300}, {'A', 50}, {'S', 300}, {'L', 100}},
         {{T::LQREGION, 100}, {T::INSERT, 300}, {T::ADAPTER, 50}, {T::INSERT, 300}, {T::LQREGION, 100}},
         plain,
         false,
         "",
         ""},
        {"a short subread filtered",
         {{'S', 40}, {'A', 50}, {'S', 300}},
         {{T::FILTERED, 40}, {T::ADAPTER, 50}, {T::INSERT, 300}},
         plain,
         false,
         "",
         ""},
        {"a long subread filtered in a productive ZMW",
         {{'S', 300}, {'A', 50}, {'S', 300}},
         {{T::FILTERED, 300}, {T::ADAPTER, 50}, {T::INSERT, 300}},
         plain,
         false,
         "them in a filtered scrap (F) m1/7/0_300",
         "bases 0 to 300 in a subread as in the input"},
        {"every subread of a ZMW failing the SNR filter",
         {{'S', 300}, {'A', 50}, {'S', 300}},
         {{T::FILTERED, 300}, {T::ADAPTER, 50}, {T::FILTERED, 300}},
         notProductive,
         false,
         "",
         ""},
        {"a control's subreads",
         {{'S', 300}, {'A', 50}, {'S', 300}},
         {{T::INSERT, 300}, {T::ADAPTER, 50}, {T::INSERT, 300}},
         plain,
         true,
         "",
         ""},
        {"a filtered stretch written as a subread whole",
         {{'F', 300}, {'A', 50}, {'S', 300}},
         {{T::INSERT, 300}, {T::ADAPTER, 50}, {T::INSERT, 300}},
         plain,
         false,
         "",
         ""},
        {"a filtered stretch joined with a subread",
         {{'S', 300}, {'F', 50}, {'S', 300}},
         {{T::INSERT, 650}},
         plain,
         false,
         "them in a subread",
         ""},
        {"two subreads joined",
         {{'S', 300}, {'S', 300}},
         {{T::INSERT, 600}},
         plain,
         false,
         "them in a subread m1/7/0_600",
         "bases 300 to 600 in a subread of its own as in the input"},
        {"a barcode without adapters joins its subread",
         {{'B', 20}, {'S', 300}, {'B', 20}},
         {{T::INSERT, 340}},
         plain,
         false,
         "",
         ""},
        // Without adapters the HQ region is one read, filtered on its whole
        // length: a filtered stretch that passes only with its barcodes
        // comes back with them.
        {"a filtered stretch back as a subread with the barcode before it",
         {{'B', 16}, {'F', 49}},
         {{T::INSERT, 65}},
         plain,
         false,
         "",
         ""},
        {"a filtered stretch back as a subread between its barcodes",
         {{'L', 20}, {'B', 16}, {'F', 80}, {'B', 16}, {'L', 20}},
         {{T::LQREGION, 20}, {T::INSERT, 112}, {T::LQREGION, 20}},
         plain,
         false,
         "",
         ""},
        {"a filtered stretch and its barcode filtered again",
         {{'F', 20}, {'B', 16}},
         {{T::FILTERED, 36}},
         plain,
         false,
         "",
         ""},
        {"a filtered stretch and its barcode that are long enough stay no filtered scrap",
         {{'F', 80}, {'B', 16}},
         {{T::FILTERED, 96}},
         plain,
         false,
         "them in a filtered scrap (F) m1/7/0_96",
         "bases 80 to 96 in a barcode scrap (B) as in the input"},
        {"a filtered stretch with a barcode beside adapters",
         {{'B', 16}, {'F', 49}, {'B', 16}, {'A', 50}, {'S', 300}},
         {{T::INSERT, 65}, {T::BARCODE, 16}, {T::ADAPTER, 50}, {T::INSERT, 300}},
         plain,
         false,
         "them in a subread m1/7/0_65",
         "bases 0 to 16 in a barcode scrap (B) as in the input"},
        {"a filtered stretch cut in a read with part of another",
         {{'B', 16}, {'F', 49}, {'F', 30}},
         {{T::INSERT, 95}},
         plain,
         false,
         "them in a subread m1/7/0_95",
         "bases 16 to 65 in a filtered scrap (F) as in the input"},
        {"a barcode beside adapters stays one",
         {{'S', 300}, {'B', 20}, {'A', 50}, {'S', 300}},
         {{T::INSERT, 320}, {T::ADAPTER, 50}, {T::INSERT, 300}},
         plain,
         false,
         "them in a subread",
         ""},
        {"subreads moved into a low-quality scrap",
         {{'L', 50}, {'L', 68}, {'S', 300}, {'A', 50}, {'S', 300}},
         {{T::LQREGION, 768}},
         plain,
         false,
         "them in a low-quality scrap (L)",
         "bases 118 to 418 in a subread as in the input"},
        {"a low-quality stretch moved into a subread",
         {{'S', 300}, {'L', 50}, {'S', 300}},
         {{T::INSERT, 650}},
         plain,
         false,
         "them in a subread",
         ""},
        {"an adapter letter the outputs do not have",
         {{'S', 300}, {'H', 50}, {'S', 300}},
         {{T::INSERT, 650}},
         plain,
         false,
         "them in a subread",
         ""},
        {"an HQ region written whole over the scraps it holds",
         {{'L', 100}, {'S', 200}, {'A', 50}, {'S', 200}, {'L', 100}},
         {{T::LQREGION, 100}, {T::INSERT, 450}, {T::LQREGION, 100}},
         hqInput,
         false,
         "",
         ""},
        {"bases left out",
         {{'S', 300}, {'A', 50}},
         {{T::INSERT, 300}},
         plain,
         false,
         "them in none",
         "bases 300 to 350 in a record of the outputs"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto fault = RegionClassMove(Spans(row.input), Packets(row.output, row.isControl), row.moves);
        if (row.found.empty()) {
            // The streamed text is evaluated only when the expectation fails, that is when a fault
            // exists, so the dereference never meets an empty result.
            EXPECT_FALSE(fault) << fault->expected << "; " << fault->found;
            continue;
        }
        // ASSERT rather than EXPECT, because the lines below dereference the fault. A failure here
        // leaves the test, so the remaining rows do not run.
        ASSERT_TRUE(fault);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Rows may therefore stop at "them in a subread" and leave out the record's
        // name.
        EXPECT_EQ(fault->found.rfind(row.found, 0), 0u) << fault->found;
        if (!row.expected.empty()) {
            EXPECT_EQ(fault->expected, row.expected);
        }
    }
}

// Packets that overlap write bases twice, whatever their classes.
TEST(RegionClassCheck, BasesWrittenTwiceAreAFault)
{
    // The first packet runs to 300 while the second starts at 280, so bases 280 to 300 are written
    // twice.
    const std::vector<ResultPacket> packets = [] {
        std::vector<ResultPacket> p;
        p.push_back(Packet(0, 300, RegionLabelType::INSERT));
        p.push_back(Packet(280, 320, RegionLabelType::BARCODE));
        p.push_back(Packet(320, 600, RegionLabelType::INSERT));
        return p;
    }();
    // The input changes class at 280 and 320. The second and third packets match their stretches
    // exactly, and only the first one reaches 20 bases too far.
    const auto fault =
        RegionClassMove(Spans({{'S', 280}, {'B', 40}, {'S', 280}}), packets, ClassMoves{false, 50, true});
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->expected, "bases 280 to 300 in one record of the outputs");
    EXPECT_EQ(fault->found, "them in two");
}
