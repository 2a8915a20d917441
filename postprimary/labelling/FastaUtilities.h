#pragma once

#include <string>
#include <vector>

#include "postprimary/labelling/FastaEntry.h"

namespace Zelvor::Primary {

struct FastaUtilities
{
    // Every record of a FASTA or FASTQ file, plain or gzip-compressed, in
    // file order. Throws std::runtime_error naming the path when the file
    // cannot be opened or read, or when its last record is cut short.
    static std::vector<FastaEntry> ParseSingleFastaFile(const std::string& path);
};

}  // namespace Zelvor::Primary
