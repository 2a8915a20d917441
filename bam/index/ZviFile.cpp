#include "bam/index/ZviFile.h"

#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
#include "bam/index/ZviBasicRowMaker.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::BAM {

void ZviFile::CreateFrom(const BamFile& bamFile, ZviBuilder::CompressionLevel level, size_t numThreads)
{
    CreateFrom(bamFile, bamFile.ZelvorIndexFilename(), level, numThreads);
}

void ZviFile::CreateFrom(const BamFile& bamFile, const std::string& zviFilename, ZviBuilder::CompressionLevel level,
                         size_t numThreads)
{
    ZviBuilder builder{zviFilename, bamFile.Header().SequenceNames().size(), level, numThreads};
    // The same threads decompress the input: reading, not the index, is the
    // bulk of the work.
    BamReader reader{bamFile, numThreads > 1 ? numThreads : 0};
    // Every record is read into this one. The reader has just built its tag
    // map, so the row is made straight from it, and what comes from the read
    // group is looked up once per read group.
    BamRecord record;
    ZviBasicRowMaker basicRows;
    while (true) {
        const int64_t offset = reader.VirtualTell();
        if (!reader.GetNext(record)) break;
        const ZviBasicRow basic = basicRows.MakeRow(record, offset);
        const ZviMappedRow mapped = ZviRawMappedData::MakeRow(record);
        const ZviBarcodeRow barcode = ZviBuilder::BarcodeRowOf(record);
        builder.AddRow(basic, mapped, barcode);
    }
    builder.Close();
}

}  // namespace Zelvor::BAM
