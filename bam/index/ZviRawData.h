#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bam/index/ZviRawBarcodeData.h"
#include "bam/index/ZviRawBasicData.h"
#include "bam/index/ZviRawMappedData.h"
#include "bam/index/ZviReferenceEntry.h"

namespace Zelvor::BAM {

class DataSet;

// Bits of the section set of an index; the basic section is always present.
enum ZviSection : uint16_t
{
    MAPPED = 0x0001,
    REFERENCE = 0x0002,
    BARCODE = 0x0004,
};

// The read index of one BAM file (or of all BAM files of a dataset): one row
// per record, stored column by column.
class ZviRawData
{
public:
    static constexpr uint32_t CurrentVersion = 0x00030002;
    static constexpr uint16_t AllSections = MAPPED | REFERENCE | BARCODE;

    // An empty index: current version, all sections, no rows.
    ZviRawData() = default;

    // Loads the index file; the name is kept in filename_.
    explicit ZviRawData(std::string filename);

    // Joins the indexes of the dataset's BAM files (see ZviIndexIO::LoadFromDataSet).
    explicit ZviRawData(const DataSet& dataset);

    bool HasSection(ZviSection section) const { return (sections_ & section) != 0; }

    // Filters call this before they read `row` of the mapped or barcode
    // columns. An index written without a section holds none of its columns,
    // so a filter on them cannot be applied: this throws std::out_of_range
    // naming the index and the data it lacks.
    void RequireRow(ZviSection section, size_t row) const;

    bool operator==(const ZviRawData&) const = default;

    // The index file it was loaded from; empty when built otherwise.
    std::string filename_;
    uint32_t version_ = CurrentVersion;
    uint16_t sections_ = AllSections;
    uint32_t numReads_ = 0;
    ZviRawBarcodeData barcodeData_;
    ZviRawMappedData mappedData_;
    ZviRawReferenceData referenceData_;
    ZviRawBasicData basicData_;
};

}  // namespace Zelvor::BAM
