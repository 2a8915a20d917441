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
// The object never changes after construction; the index operations and HasEOF
// look at the disk again.
class BamFile
{
public:
    // Throws std::runtime_error when the file cannot be opened, is not BAM, lacks
    // its end-of-file block or has an unreadable header, and "out of memory
    // reading the header of BAM file '<name>': <reason>" when there is no
    // memory for the header.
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

    // True when the header names the version of our BAM conventions (@HD zv).
    bool IsZelvorBAM() const;
    // Whether the file on disk still ends in the BGZF end-of-file block; false for "-".
    bool HasEOF() const;

    bool HasReference(const std::string& name) const;
    // Throws "sequence not found".
    int ReferenceId(const std::string& name) const;
    // The @SQ length; std::out_of_range for an index outside the list,
    // std::invalid_argument when LN is not a number.
    std::uint64_t ReferenceLength(int index) const;
    std::uint64_t ReferenceLength(const std::string& name) const;
    std::string ReferenceName(int index) const;

    // The file name followed by ".zvi" and ".bai".
    std::string ZelvorIndexFilename() const;
    std::string StandardIndexFilename() const;
    bool ZelvorIndexExists() const;
    bool StandardIndexExists() const;
    // The index was written in the same second as the BAM file or later; throws
    // "could not get file timestamp" when either file is missing.
    bool ZelvorIndexIsNewer() const;
    bool StandardIndexIsNewer() const;

    // Build the index unless one exists that is not older than the BAM file.
    void EnsureZelvorIndexExists() const;
    void EnsureStandardIndexExists() const;
    // Throws what ZviFile::CreateFrom throws.
    void CreateZelvorIndex() const;
    // Throws "could not build BAI index".
    void CreateStandardIndex() const;

private:
    class BamFilePrivate;
    std::unique_ptr<BamFilePrivate> d_;
};

}  // namespace Zelvor::BAM
