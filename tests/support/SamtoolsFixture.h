#pragma once

#include <string>

namespace Zelvor::Test {

// A tiny unaligned SAM text: a header with one read group and two records.
std::string MinimalSamText();

// Writes a BAM file (or, with format "cram", a CRAM file) made by samtools from
// SAM text, so that the fixture does not depend on our own BAM writing.
// Throws when samtools fails.
void WriteWithSamtools(const std::string& samText, const std::string& path,
                       const std::string& format = "bam");

}  // namespace Zelvor::Test
