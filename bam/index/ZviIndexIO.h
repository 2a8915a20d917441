#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <htslib/bgzf.h>

#include "bam/index/ZviRawData.h"

namespace Zelvor::BAM {

class DataSet;

// Reads and writes ".zvi" files. Loading trusts nothing in the file: every
// read is checked, and a file that ends early or contradicts itself fails
// with an error naming the file instead of yielding zero-filled rows.
class ZviIndexIO
{
public:
    // A new index (empty filename_) loaded from the file.
    static ZviRawData Load(const std::string& filename);

    // Loads the file into the given index; on failure the index is left as it was.
    static void Load(ZviRawData& index, const std::string& filename);

    // Joins the indexes of several BAM files, in order, into one: the rows of
    // file i get fileNumber i; files without a mapped or barcode section get
    // the unmapped and barcode-less defaults; reference sections are dropped.
    static void LoadFromIndexFiles(ZviRawData& index, const std::vector<std::string>& zviFilenames);

    // The same for the indexes beside the dataset's BAM files, in the order
    // the dataset lists them; a BAM file without an index fails.
    static void LoadFromDataSet(ZviRawData& index, const DataSet& dataset);

    // Writes the index. Write and close failures are reported, and a partly
    // written file is removed.
    static void Save(const ZviRawData& index, const std::string& filename);

    // Section readers and writers on an open BGZF handle, each one part of the format.
    static void LoadHeader(ZviRawData& index, BGZF* fp);
    static void LoadBasicData(ZviRawBasicData& basicData, uint32_t numReads, BGZF* fp);
    static void LoadMappedData(ZviRawMappedData& mappedData, uint32_t numReads, BGZF* fp);
    static void LoadReferenceData(ZviRawReferenceData& referenceData, BGZF* fp);
    static void LoadBarcodeData(ZviRawBarcodeData& barcodeData, uint32_t numReads, BGZF* fp);

    static void WriteHeader(const ZviRawData& index, BGZF* fp);
    static void WriteBasicData(const ZviRawBasicData& basicData, uint32_t numReads, BGZF* fp);
    static void WriteMappedData(const ZviRawMappedData& mappedData, uint32_t numReads, BGZF* fp);
    static void WriteReferenceData(const ZviRawReferenceData& referenceData, BGZF* fp);
    static void WriteBarcodeData(const ZviRawBarcodeData& barcodeData, uint32_t numReads, BGZF* fp);

    // Fails with "ZVI index error: expected <n> records in <field> field, but found <m> instead".
    static void CheckExpectedSize(const std::string& field, size_t expected, size_t found);
};

}  // namespace Zelvor::BAM
