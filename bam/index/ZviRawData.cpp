/*
 * Fills, checks and reads the columns of the read index. Each AddRow appends one value to every
 * column of its section, which keeps the columns equally long and lets one row number address one
 * record in all of them. Loading is delegated to ZviIndexIO, which receives the object while it is
 * being constructed.
 */
#include "bam/index/ZviRawData.h"

#include <stdexcept>
#include <string>
#include <utility>

#include <boost/numeric/conversion/cast.hpp>

#include "bam/index/ZviIndexIO.h"

namespace Zelvor::BAM {

ZviRawBasicData::ZviRawBasicData(uint32_t numReads)
{
    ForEachStoredColumn([numReads](const char*, auto& column) { column.reserve(numReads); }, *this);
    // Reserved separately because fileNumber_ is not a stored column and ForEachStoredColumn does
    // not visit it.
    fileNumber_.reserve(numReads);
}

void ZviRawBasicData::AddRow(const ZviBasicRow& row)
{
    rgId_.push_back(row.rgId);
    qStart_.push_back(row.qStart);
    qEnd_.push_back(row.qEnd);
    holeNumber_.push_back(row.holeNumber);
    readQual_.push_back(row.readQual);
    ctxt_flag_.push_back(row.ctxtFlag);
    fileOffset_.push_back(row.fileOffset);
    fileNumber_.push_back(0);
}

ZviRawMappedData::ZviRawMappedData(uint32_t numReads)
{
    ForEachStoredColumn([numReads](const char*, auto& column) { column.reserve(numReads); }, *this);
}

void ZviRawMappedData::AddRow(const ZviMappedRow& row)
{
    tId_.push_back(row.tId);
    tStart_.push_back(row.tStart);
    tEnd_.push_back(row.tEnd);
    aStart_.push_back(row.aStart);
    aEnd_.push_back(row.aEnd);
    revStrand_.push_back(row.revStrand);
    nM_.push_back(row.nM);
    nMM_.push_back(row.nMM);
    mapQV_.push_back(row.mapQV);
}

// For example, a reference span of 100 to 150, an aligned query span of 0 to 48, 45 matches and 1
// mismatch give 46 matched bases, so 4 deleted and 2 inserted. A default row gives 0 and 0, since
// its equal start and end cancel out.
std::pair<uint32_t, uint32_t> ZviRawMappedData::NumDeletedAndInsertedBasesAt(size_t row) const
{
    const uint32_t matched = nM_.at(row) + nMM_.at(row);
    const uint32_t deleted = tEnd_.at(row) - tStart_.at(row) - matched;
    const uint32_t inserted = aEnd_.at(row) - aStart_.at(row) - matched;
    return {deleted, inserted};
}

uint32_t ZviRawMappedData::NumDeletedBasesAt(size_t row) const
{
    return NumDeletedAndInsertedBasesAt(row).first;
}

uint32_t ZviRawMappedData::NumInsertedBasesAt(size_t row) const
{
    return NumDeletedAndInsertedBasesAt(row).second;
}

ZviRawBarcodeData::ZviRawBarcodeData(uint32_t numReads)
{
    ForEachStoredColumn([numReads](const char*, auto& column) { column.reserve(numReads); }, *this);
}

void ZviRawBarcodeData::AddRow(const ZviBarcodeRow& row)
{
    bc_forward_.push_back(row.bcForward);
    bc_reverse_.push_back(row.bcReverse);
    bc_qual_.push_back(row.bcQual);
}

ZviBarcodeRow ZviRawBarcodeData::MakeRow(bool hasBarcodes, int16_t forward, int16_t reverse, bool hasQuality,
                                         uint8_t quality)
{
    // Without either tag the quality is not converted, so its value cannot fail here.
    if (!hasBarcodes || !hasQuality) return ZviBarcodeRow{};
    // Checked before the barcodes so that an unstorable quality is never dropped silently.
    const auto storedQuality = boost::numeric_cast<int8_t>(quality);
    if (forward < 0 || reverse < 0) return ZviBarcodeRow{};
    return ZviBarcodeRow{forward, reverse, storedQuality};
}

// Any section other than MAPPED is checked against the barcode columns. The row count comes from
// the first column of the section, not from sections_ or numReads_, so a section that is flagged
// as present but has no rows counts as holding no data.
void ZviRawData::RequireRow(const ZviSection section, const size_t row) const
{
    const bool mapped = section == MAPPED;
    const size_t rows = mapped ? mappedData_.tId_.size() : barcodeData_.bc_forward_.size();
    if (row < rows) return;
    const std::string name = filename_.empty() ? "the read index" : "the read index " + filename_;
    // Separates an index without such data from a row number that is too large; both throw the
    // same exception type with different texts.
    if (rows == 0) {
        throw std::out_of_range{
            name + (mapped ? " holds no alignment data (its records are unaligned), so a filter on alignment "
                             "values cannot be applied to it"
                           : " holds no barcode data (its records carry none), so a filter on barcode values "
                             "cannot be applied to it")};
    }
    throw std::out_of_range{"row " + std::to_string(row) + " is beyond the " + std::to_string(rows) + " rows of " +
                            (mapped ? "alignment" : "barcode") + " data in " + name};
}

ZviRawData::ZviRawData(std::string filename) : filename_{std::move(filename)}
{
    // Uses the member, because the parameter was moved from in the initializer list.
    ZviIndexIO::Load(*this, filename_);
}

ZviRawData::ZviRawData(const DataSet& dataset)
{
    ZviIndexIO::LoadFromDataSet(*this, dataset);
}

}  // namespace Zelvor::BAM
