/*
 * Runs CheckBarcodes and CheckControl on small ZMWs built in memory and compares the resulting
 * error, word for word, with the expected text. Pieces of ZMW 9 are named after their query range,
 * given barcode or scrap tags, and wrapped by ZmwOf in a BamSet that also carries its two source
 * files. The check receives that set, for barcodes together with the facts of the run, and ErrorOf
 * turns the outcome into a string, with "no error" expected for an accepted ZMW.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bam/record/BamRecordImpl.h"
#include "postprimary/application/RecordRunChecks.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::Primary::Postprimary;
using Zelvor::BAM::BamRecord;
using Zelvor::BAM::Tag;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::Piece;

namespace {

// A piece of ZMW 9 named as the files name it, with its tags edited.
BamRecord Named(BamRecord record, const std::function<void(Zelvor::BAM::BamRecordImpl&)>& edit = nullptr)
{
    // The name comes from the record's own query range, so the piece from 20 to 30 becomes
    // m1/9/20_30, which is the form the expected messages quote.
    record.Impl().Name("m1/9/" + std::to_string(record.QueryStart()) + "_" + std::to_string(record.QueryEnd()));
    // The default edit is an empty std::function, and calling one throws std::bad_function_call,
    // so untagged pieces depend on this test.
    if (edit) edit(record.Impl());
    return record;
}

std::function<void(Zelvor::BAM::BamRecordImpl&)> Barcoded(std::vector<uint16_t> pair, int32_t quality = -1)
{
    // Both values are captured by copy because the returned function runs inside Named, after the
    // parameters of Barcoded are gone.
    return [pair, quality](Zelvor::BAM::BamRecordImpl& impl) {
        impl.AddTag("bc", Tag{pair});
        // A negative quality leaves the bq tag out, while 0 still writes one. The cast keeps only
        // the low 8 bits, so a score above 255 cannot be built through this helper.
        if (quality >= 0) impl.AddTag("bq", Tag{static_cast<uint8_t>(quality)});
    };
}

BamSet ZmwOf(std::vector<BamRecord> records)
{
    const auto header = Zelvor::Test::SubreadHeader();
    BamSet zmw{std::move(records), header};
    // The names matter to the expected messages: errors on untyped pieces name in.subreads.bam,
    // and errors on pieces with a scrap type name in.scraps.bam.
    zmw.files = std::make_shared<const Zelvor::BAM::ZmwSourceFiles>(Zelvor::BAM::ZmwSourceFiles{
        Zelvor::BAM::SourceFile{"in.subreads.bam", header}, Zelvor::BAM::SourceFile{"in.scraps.bam", header}});
    return zmw;
}

// With the default count of -1 no upper bound applies to the indexes, and mode 1 is the asymmetric
// run, in which the pair 5,2 is accepted.
RuntimeMetaData RunFacts(bool barcodeSet, int mode = 0, int32_t count = -1)
{
    RuntimeMetaData rmd;
    rmd.barcodeSetDeclared = barcodeSet;
    rmd.barcodeMode = mode;
    rmd.barcodeCount = count;
    return rmd;
}

// The rules of the end-to-end barcode test and the ones that take forged
// records to reach: the element type and range of the tags, and agreement
// between the primary records of a ZMW on the score as well as the pair.
TEST(RecordRunChecks, BarcodesOfAZmwAreOnePairAndScoreOnItsPrimaryRecords)
{
    const std::string first = "in.subreads.bam: record m1/9/0_10: tag ";
    const std::string second = "in.subreads.bam: record m1/9/20_30: tag ";
    struct Case
    {
        std::string what;
        std::vector<BamRecord> records;
        RuntimeMetaData rmd;
        std::string error;
    };
    // The index bound is exclusive: with a count of 4 the pair 3,3 passes and 9,9 fails, and with
    // a count of 8 the pair 1,8 fails on its second index. Agreement is measured against the first
    // primary record, so a missing tag on either side is an error on the later record. The
    // untagged adapter piece in the first case takes no part in it.
    const std::vector<Case> cases = {
        {"one pair and score",
         {Named(Piece(9, 0, 10), Barcoded({2, 2}, 40)), Named(Piece(9, 10, 20, 'A')),
          Named(Piece(9, 20, 30), Barcoded({2, 2}, 40))},
         RunFacts(true),
         "no error"},
        {"no barcodes in a run without a barcode set",
         {Named(Piece(9, 0, 10)), Named(Piece(9, 20, 30))},
         RunFacts(false),
         "no error"},
        {"a differing pair in an asymmetric run",
         {Named(Piece(9, 0, 10), Barcoded({5, 2})), Named(Piece(9, 20, 30), Barcoded({5, 2}))},
         RunFacts(true, 1),
         "no error"},
        {"the last barcode of the set",
         {Named(Piece(9, 0, 10), Barcoded({3, 3}, 40))},
         RunFacts(true, 0, 4),
         "no error"},
        {"an index beyond the set",
         {Named(Piece(9, 0, 10), Barcoded({9, 9}, 40))},
         RunFacts(true, 0, 4),
         first + "bc: expected barcode indexes below 4, as the read groups declare BarcodeCount=4, found 9 "
                 "(in 9,9)"},
        {"the second index beyond the set",
         {Named(Piece(9, 0, 10), Barcoded({1, 8}, 40))},
         RunFacts(true, 1, 8),
         first + "bc: expected barcode indexes below 8, as the read groups declare BarcodeCount=8, found 8 "
                 "(in 1,8)"},
        {"another score",
         {Named(Piece(9, 0, 10), Barcoded({2, 2}, 40)), Named(Piece(9, 20, 30), Barcoded({2, 2}, 41))},
         RunFacts(true),
         second + "bq: expected 40 as on record m1/9/0_10, found 41"},
        {"a score on the first record only",
         {Named(Piece(9, 0, 10), Barcoded({2, 2}, 40)), Named(Piece(9, 20, 30), Barcoded({2, 2}))},
         RunFacts(true),
         second + "bq: expected 40 as on record m1/9/0_10, found none"},
        {"a pair on a later record only",
         {Named(Piece(9, 0, 10)), Named(Piece(9, 20, 30), Barcoded({2, 2}))},
         RunFacts(true),
         second + "bc: expected none as on record m1/9/0_10, found 2,2"},
        {"a pair on the first record only",
         {Named(Piece(9, 0, 10), Barcoded({2, 2})), Named(Piece(9, 20, 30))},
         RunFacts(true),
         second + "bc: expected 2,2 as on record m1/9/0_10, found none"},
        {"a pair of 8-bit indexes",
         {Named(Piece(9, 0, 10),
                [](auto& impl) {
                    // The values equal an accepted pair, so only the 8-bit element type, shown as
                    // B:C in the message, can cause the refusal.
                    impl.AddTag("bc", Tag{std::vector<uint8_t>{2, 2}});
                })},
         RunFacts(true),
         first + "bc: expected two barcode indexes (B:S), found bc:B:C,2,2"},
        {"three indexes",
         {Named(Piece(9, 0, 10), Barcoded({2, 2, 2}))},
         RunFacts(true),
         first + "bc: expected two barcode indexes (B:S), found bc:B:S,2,2,2"},
        {"a score out of range",
         {Named(Piece(9, 0, 10),
                [](auto& impl) {
                    impl.AddTag("bc", Tag{std::vector<uint16_t>{2, 2}});
                    // Written as a 32-bit integer because Barcoded would narrow 300 to 44, which
                    // is a valid score.
                    impl.AddTag("bq", Tag{int32_t{300}});
                })},
         RunFacts(true),
         first + "bq: expected a whole number from 0 to 255, found bq:i:300"},
        {"a score on a scraps record",
         {Named(Piece(9, 0, 10), Barcoded({2, 2}, 40)),
          Named(Piece(9, 10, 20, 'A'), [](auto& impl) { impl.AddTag("bq", Tag{uint8_t{40}}); })},
         RunFacts(true),
         "in.scraps.bam: record m1/9/10_20: tag bq: expected none on a scraps record (a ZMW's barcodes "
         "travel on "
         "its subreads), found bq:i:40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf([&] { CheckBarcodes(ZmwOf(c.records), c.rmd); }), c.error);
    }
}

TEST(RecordRunChecks, AControlZmwHasNoPrimaryRecord)
{
    // Marks a piece as belonging to a control ZMW by setting its scrap ZMW type to C, the value
    // that the last expectation finds in tag sz.
    const auto control = [](BamRecord record) {
        record.ScrapZmwType('C');
        return record;
    };
    EXPECT_EQ(ErrorOf([&] { CheckControl(ZmwOf({control(Named(Piece(9, 0, 10, 'F')))})); }), "no error");
    EXPECT_EQ(ErrorOf([&] { CheckControl(ZmwOf({Named(Piece(9, 0, 10)), Named(Piece(9, 10, 20, 'A'))})); }),
              "no error");
    // The same two pieces pass in the expectation before. Only the control mark on the scrap is
    // new, and it contradicts the subread in the same ZMW.
    EXPECT_EQ(ErrorOf([&] { CheckControl(ZmwOf({Named(Piece(9, 0, 10)), control(Named(Piece(9, 10, 20, 'A')))})); }),
              "in.scraps.bam: record m1/9/10_20: tag sz: expected N, S or M, as the ZMW has record m1/9/0_10 in "
              "in.subreads.bam (a control ZMW is all scraps), found C");
}

}  // namespace
