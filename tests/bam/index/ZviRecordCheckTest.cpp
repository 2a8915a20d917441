/*
 * Checks that an index is accepted only when its rows agree with the records of the BAM file
 * beside it. A file of twelve records is written once and its index loaded as the truth; each case
 * then spoils a copy of that index, runs the check over the same BAM file and compares the start
 * of the error. The check also hands row numbers to a callback, which shows how far it got.
 * Expected offsets are read from the BAM file itself, so they do not depend on the index under
 * test.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
#include "bam/index/ZviIndexIO.h"
#include "bam/index/ZviRawData.h"
#include "bam/index/ZviRecordCheck.h"
#include "bam/record/BamRecord.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::PiecesOf;
using Zelvor::Test::SubreadHeader;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteBam;

namespace {

// Where each record starts, read from the file alone.
std::vector<int64_t> Offsets(const std::string& bam)
{
    BamReader reader{bam};
    BamRecord record;
    std::vector<int64_t> offsets;
    // The position is taken before a record is read, so it is where that record starts. The
    // position after the last record is computed too but not stored, because GetNext then returns
    // false.
    for (int64_t at = reader.VirtualTell(); reader.GetNext(record); at = reader.VirtualTell())
        offsets.push_back(at);
    return offsets;
}

}  // namespace

// Every column a filter may read is compared with what the record gives it,
// so an index that misdescribes any record in any column is refused, naming
// the index, the row, the column and both values; a true one has each row
// handed on in file order.
TEST(ZviRecordCheck, EveryColumnOfEveryRowIsTheRecordsOwn)
{
    TempDir dir;
    const auto bam = dir.File("twelve.subreads.bam");
    WriteBam(bam, SubreadHeader(), PiecesOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false));
    const ZviRawData truth = ZviIndexIO::Load(bam + ".zvi");
    const auto offsets = Offsets(bam);
    const std::string zvi = bam + ".zvi";
    // Builds the start of the expected message for row 4, with the listed value first and the
    // value found in the record second. It stops inside the parenthesis, so the advice that
    // follows there is not compared.
    const auto record4 = [&](const std::string& column, const std::string& listed, const std::string& found) {
        return "index and BAM file disagree: " + zvi + " lists record 4 with " + column + " " + listed +
               "; the record of " + bam + " in its place, m1/4/0_10 at offset " + std::to_string(offsets[4]) +
               ", has " + found + " (the BAM file may be sound";
    };

    struct Case
    {
        std::string what;
        std::function<void(ZviRawData&)> lie;
        std::string message;  // its start; empty: no error
    };
    // Most lies touch one column of row 4 and leave the other rows true, so the message must name
    // exactly that column. Flipping a bit with XOR gives a wrong value whatever the true one is.
    const std::vector<Case> cases = {
        {"the true index", [](ZviRawData&) {}, ""},
        {"hole number", [](ZviRawData& i) { i.basicData_.holeNumber_[4] = 40; },
         record4("hole number", "40", "4")},
        {"query start", [](ZviRawData& i) { i.basicData_.qStart_[4] = 3; }, record4("query start", "3", "0")},
        {"query end", [](ZviRawData& i) { i.basicData_.qEnd_[4] = 11; }, record4("query end", "11", "10")},
        {"read group", [](ZviRawData& i) { i.basicData_.rgId_[4] ^= 1; },
         record4("read group number", std::to_string(truth.basicData_.rgId_[4] ^ 1),
                 std::to_string(truth.basicData_.rgId_[4]))},
        {"read accuracy", [](ZviRawData& i) { i.basicData_.readQual_[4] = 0.5f; },
         record4("read accuracy", "0.500000", std::to_string(truth.basicData_.readQual_[4]))},
        {"context flags", [](ZviRawData& i) { i.basicData_.ctxt_flag_[4] ^= 64; },
         record4("context flags", std::to_string(truth.basicData_.ctxt_flag_[4] ^ 64),
                 std::to_string(truth.basicData_.ctxt_flag_[4]))},
        {"offset", [&](ZviRawData& i) { i.basicData_.fileOffset_[4] = offsets[5]; },
         record4("offset", std::to_string(offsets[5]), std::to_string(offsets[4]))},
        {"barcodes the records do not carry",
         [](ZviRawData& i) {
             // The columns are filled with -1, the value found for a record without barcodes, so
             // the 3 put in row 4 is the first disagreement.
             i.sections_ |= BARCODE;
             i.barcodeData_.bc_forward_.assign(i.numReads_, -1);
             i.barcodeData_.bc_reverse_.assign(i.numReads_, -1);
             i.barcodeData_.bc_qual_.assign(i.numReads_, -1);
             i.barcodeData_.bc_forward_[4] = 3;
         },
         record4("forward barcode", "3", "-1")},
        {"a row left out",
         [](ZviRawData& i) {
             // Erasing row 4 moves row 5 into its place in these columns at once. Hole number and
             // offset are then both wrong for the fourth record counted from zero, and the
             // expected message names the offset, so the offset has to be compared first.
             auto& b = i.basicData_;
             const auto erase = [](auto& column) { column.erase(column.begin() + 4); };
             erase(b.rgId_), erase(b.qStart_), erase(b.qEnd_), erase(b.holeNumber_), erase(b.readQual_),
                 erase(b.ctxt_flag_), erase(b.fileOffset_);
             --i.numReads_;
         },
         record4("offset", std::to_string(offsets[5]), std::to_string(offsets[4]))},
        {"no rows", [](ZviRawData& i) { i = ZviRawData{}; },
         "index and BAM file disagree: " + zvi + " lists 0 records, but " + bam + " holds more"},
        {"a row too many",
         [](ZviRawData& i) {
             // The extra row lies 100 past the last true offset and follows twelve true rows, so
             // the fault shows only when the file runs out of records.
             auto& b = i.basicData_;
             b.rgId_.push_back(b.rgId_.back()), b.qStart_.push_back(0), b.qEnd_.push_back(10);
             b.holeNumber_.push_back(12), b.readQual_.push_back(0), b.ctxt_flag_.push_back(0);
             b.fileOffset_.push_back(b.fileOffset_.back() + 100);
             ++i.numReads_;
         },
         "index and BAM file disagree: " + bam + " ends before record 12 of " + zvi +
             ", which lists 13 records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so that one lie does not carry over into the next.
        ZviRawData index = truth;
        c.lie(index);
        // The name is set after the lie because the case without rows replaces the whole index,
        // and the messages quote this name.
        index.filename_ = zvi;
        std::vector<size_t> rows;
        const std::string error = ErrorOf(
            [&] { CheckEveryColumn(BamFile{bam}, index, 0, [&rows](size_t row) { rows.push_back(row); }); });
        if (c.message.empty()) {
            EXPECT_EQ(error, "no error");
            EXPECT_EQ(rows, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        } else {
            EXPECT_EQ(error.substr(0, c.message.size()), c.message);
            // Rows before the lie may already have been handed on. The longest index lists 13
            // rows, of which at most the 12 real ones may reach the callback.
            EXPECT_LT(rows.size(), 13u) << "rows handed on past the lie";
        }
    }
}
