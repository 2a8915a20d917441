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

    // The (decompressed) file holds nothing but white space. Tells an empty
    // file from one that holds no record because it is not FASTA at all.
    // Throws as ParseSingleFastaFile does when the file cannot be read.
    static bool HoldsOnlyWhiteSpace(const std::string& path);

    // Why the (decompressed) file is binary rather than text, judged by its
    // start (a BAM file, or a control character); empty for text. Throws as
    // ParseSingleFastaFile does when the file cannot be read.
    static std::string BinaryContent(const std::string& path);
};

}  // namespace Zelvor::Primary
