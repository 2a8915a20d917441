#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bam/header/BamHeader.h"

namespace Zelvor::BAM {

// htslib's message level for every BAM opening; -1 keeps htslib silent.
extern int HtslibVerbosity;

// A BAM file that has been opened once and verified: BAM format, BGZF
// end-of-file block present, header readable. No file handle stays open; a
// reader opens the file again by name and may seek straight to the first record.
class BamFile
{
public:
    // Throws std::runtime_error when the file cannot be opened, is not BAM, lacks
    // its end-of-file block or has an unreadable header.
    explicit BamFile(std::string filename);
    // Opens the file again: every check runs again.
    BamFile(const BamFile& other);
    BamFile& operator=(const BamFile& other);
    BamFile(BamFile&& other) noexcept;
    BamFile& operator=(BamFile&& other) noexcept;
    ~BamFile();

    const std::string& Filename() const;
    const BamHeader& Header() const;
    // BGZF virtual offset of the first record, right after the header.
    std::int64_t FirstAlignmentOffset() const;

private:
    class BamFilePrivate;
    std::unique_ptr<BamFilePrivate> d_;
};

}  // namespace Zelvor::BAM
