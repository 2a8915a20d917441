#pragma once

#include <cstdint>
#include <string>

#include "bam/file/BamWriter.h"
#include "bam/header/BamHeader.h"
#include "bam/index/ZviBuilder.h"

namespace Zelvor::BAM {

// The settings of an IndexedBamWriter, for callers that keep them together;
// they are handed to its constructor one by one.
struct IndexedBamWriterConfig
{
    std::string outputFilename;
    BamHeader header;
    BamWriter::CompressionLevel bamCompressionLevel = BamWriter::DefaultCompression;
    ZviBuilder::CompressionLevel zviCompressionLevel = ZviBuilder::DefaultCompression;
    // Compression threads of the BAM and of the index; 0: one per hardware thread.
    uint64_t numBamThreads = 4;
    uint64_t numZviThreads = 4;
    // Kept for callers that configure the block reader; it decompresses nothing.
    uint64_t numGziThreads = 4;
    // Bytes per index column buffer (19 columns); a multiple of 8.
    uint64_t tempFileBufferSize = 65536;
};

}  // namespace Zelvor::BAM
