#pragma once

#include <cstddef>
#include <string>

#include "bam/index/ZviBuilder.h"

namespace Zelvor::BAM {

class BamFile;

// The read index of a finished BAM file.
class ZviFile
{
public:
    // Reads every record of the closed BAM file (opened again, so every check
    // runs again) and writes "<file>.zvi" beside it, with the reference
    // section when the header lists references and the records are grouped by
    // reference. Errors of reading the BAM file and of writing the index reach
    // the caller; either way no partial index is left behind. More than one
    // thread decompresses the BAM file and compresses the index in parallel.
    static void CreateFrom(const BamFile& bamFile, ZviBuilder::CompressionLevel level, size_t numThreads);
    // The same, written as `zviFilename`: the index of a file still under a
    // temporary name. Nothing in an index depends on the name of either file.
    static void CreateFrom(const BamFile& bamFile, const std::string& zviFilename, ZviBuilder::CompressionLevel level,
                           size_t numThreads);
};

}  // namespace Zelvor::BAM
