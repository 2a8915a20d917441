#include "bam/index/ZviFile.h"

#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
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
    BamRecord record;
    while (true) {
        const int64_t offset = reader.VirtualTell();
        if (!reader.GetNext(record)) break;
        builder.AddRecord(record, offset);
    }
    builder.Close();
}

}  // namespace Zelvor::BAM
