/*
 * Verifies a loaded read index against its BAM file by recomputing each record's row and comparing
 * it with the stored columns. CheckEveryColumn walks file and index in step, one record per row,
 * and hands each pair to a RowComparison. That object compares the place first, then the basic,
 * alignment and barcode columns, and the first difference ends the whole check through Differs,
 * which throws. A section the index lacks is not skipped: the record must then have nothing to put
 * in it.
 */
#include "bam/index/ZviRecordCheck.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
#include "bam/index/ZviBasicRowMaker.h"
#include "bam/index/ZviBuilder.h"
#include "bam/index/ZviDisagreement.h"
#include "bam/index/ZviRawData.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::BAM {

namespace {

std::string Text(const float value)
{
    return std::to_string(value);
}

template <typename T>
std::string Text(const T value)
{
    // Unary plus promotes small integer types to int, so an 8-bit flag value of 3 is printed as
    // the number 3.
    return std::to_string(+value);
}

// NaN never equals itself under ==, so without the second test a stored NaN would be reported as
// differing from the same NaN recomputed. Being a non-template, this overload is chosen for float
// columns; other types use the template below.
bool Same(const float listed, const float found)
{
    return listed == found || (std::isnan(listed) && std::isnan(found));
}

template <typename T>
bool Same(const T listed, const T found)
{
    return listed == found;
}

class RowComparison
{
public:
    // Keeps references only, so the file and the index must outlive this object.
    RowComparison(const BamFile& file, const ZviRawData& index) : file_{file}, index_{index} {}

    // Not const, because basicRows_ remembers read groups from one record to the next; use one
    // object for the whole file to benefit from that.
    void Compare(const BamRecord& record, const int64_t offset, const size_t row)
    {
        ZviBasicRow basic;
        try {
            basic = basicRows_.MakeRow(record, offset);
        } catch (const std::exception& e) {
            // A record that cannot be indexed at all (a read group its header
            // lacks) is the file's fault, not the index's.
            throw std::runtime_error{file_.Filename() + ": record " + record.FullName() + ": " + e.what()};
        }
        const auto& b = index_.basicData_;
        // The place first: a row that names another record differs in
        // everything else too, and is best told by where it points.
        if (!SameRecordPlace(offset, b.fileOffset_.at(row))) {
            Differs(record, offset, row, "offset", Text(b.fileOffset_.at(row)), Text(offset));
        }
        Column(record, offset, row, "hole number", b.holeNumber_, basic.holeNumber);
        Column(record, offset, row, "query start", b.qStart_, basic.qStart);
        Column(record, offset, row, "query end", b.qEnd_, basic.qEnd);
        Column(record, offset, row, "read group number", b.rgId_, basic.rgId);
        Column(record, offset, row, "read accuracy", b.readQual_, basic.readQual);
        Column(record, offset, row, "context flags", b.ctxt_flag_, basic.ctxtFlag);

        // Computed even when the index has no alignment section, since the reference id is what
        // shows whether the record needed one: an id of 0 or above is then a difference, a
        // negative one is not.
        const ZviMappedRow mapped = ZviRawMappedData::MakeRow(record);
        if (index_.HasSection(MAPPED)) {
            const auto& m = index_.mappedData_;
            Column(record, offset, row, "reference id", m.tId_, mapped.tId);
            Column(record, offset, row, "reference start", m.tStart_, mapped.tStart);
            Column(record, offset, row, "reference end", m.tEnd_, mapped.tEnd);
            Column(record, offset, row, "aligned start", m.aStart_, mapped.aStart);
            Column(record, offset, row, "aligned end", m.aEnd_, mapped.aEnd);
            Column(record, offset, row, "strand", m.revStrand_, mapped.revStrand);
            Column(record, offset, row, "matches", m.nM_, mapped.nM);
            Column(record, offset, row, "mismatches", m.nMM_, mapped.nMM);
            Column(record, offset, row, "mapping quality", m.mapQV_, mapped.mapQV);
        } else if (mapped.tId >= 0) {
            Differs(record, offset, row, "reference id", "none (the index has no alignment columns)",
                    Text(mapped.tId));
        }

        // As the builder stores it: no barcode data at all is -1 in all three.
        ZviBarcodeRow barcode = ZviBuilder::BarcodeRowOf(record);
        // One value of 0 or above keeps the row as computed: (-1, -1, 40) stays, while (-1, -1,
        // -7) becomes all -1.
        if (barcode.bcForward < 0 && barcode.bcReverse < 0 && barcode.bcQual < 0) barcode = ZviBarcodeRow{};
        if (index_.HasSection(BARCODE)) {
            const auto& c = index_.barcodeData_;
            Column(record, offset, row, "forward barcode", c.bc_forward_, barcode.bcForward);
            Column(record, offset, row, "reverse barcode", c.bc_reverse_, barcode.bcReverse);
            Column(record, offset, row, "barcode quality", c.bc_qual_, barcode.bcQual);
        } else if (barcode.bcForward != -1 || barcode.bcReverse != -1 || barcode.bcQual != -1) {
            Differs(
                record, offset, row, "barcodes", "none (the index has no barcode columns)",
                Text(barcode.bcForward) + "," + Text(barcode.bcReverse) + " quality " + Text(barcode.bcQual));
        }
    }

    [[noreturn]] void Differs(const BamRecord& record, const int64_t offset, const size_t row,
                              const std::string& column, const std::string& listed,
                              const std::string& found) const
    {
        throw ZviDisagreement(index_.filename_ + " lists record " + std::to_string(row) + " with " + column +
                              " " + listed + "; the record of " + file_.Filename() + " in its place, " +
                              record.FullName() + " at offset " + std::to_string(offset) + ", has " + found);
    }

private:
    template <typename Listed, typename Found>
    void Column(const BamRecord& record, const int64_t offset, const size_t row, const char* column,
                const std::vector<Listed>& listed, const Found found) const
    {
        // The found value is converted to the column's type before comparing, as the column can
        // hold no more than that, but the message prints it unconverted. A column too short for
        // this row makes at() throw std::out_of_range.
        const Listed value = listed.at(row);
        if (!Same(value, static_cast<Listed>(found)))
            Differs(record, offset, row, column, Text(value), Text(found));
    }

    const BamFile& file_;
    const ZviRawData& index_;
    ZviBasicRowMaker basicRows_;
};

}  // namespace

// The check is complete only when this returns. A surplus record is noticed after onRow has
// already run for every row, so a caller must not take the last onRow call as proof that the
// record counts agree.
void CheckEveryColumn(const BamFile& file, const ZviRawData& index, const size_t numThreads,
                      const std::function<void(size_t row)>& onRow)
{
    const uint32_t numRows = index.numReads_;
    BamReader reader{file, numThreads, ReadAhead::Long};
    RowComparison comparison{file, index};
    BamRecord record;
    for (size_t row = 0;; ++row) {
        // Taken before GetNext, while the reader still stands at the start of the record;
        // afterwards it would give the position behind it.
        const int64_t offset = reader.VirtualTell();
        if (!reader.GetNext(record)) {
            // Here row equals the number of records read. With 3 rows listed, a file ending at row
            // 2 is too short, and one ending at row 3 matches. An empty file with an empty index
            // returns without calling onRow.
            if (row < numRows) {
                throw ZviDisagreement(file.Filename() + " ends before record " + std::to_string(row) +
                                      " of " + index.filename_ + ", which lists " + std::to_string(numRows) +
                                      " records");
            }
            return;
        }
        // Tested before Compare, so that a surplus record gets this message and not an
        // out-of-range error from a column.
        if (row >= numRows) {
            throw ZviDisagreement(index.filename_ + " lists " + std::to_string(numRows) + " records, but " +
                                  file.Filename() + " holds more");
        }
        comparison.Compare(record, offset, row);
        onRow(row);
    }
}

}  // namespace Zelvor::BAM
