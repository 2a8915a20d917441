#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <htslib/faidx.h>

#include "bam/file/GenomicInterval.h"
#include "bam/record/Orientation.h"

namespace Zelvor::BAM {

class BamRecord;

// Random access to the sequences of a FASTA file through its ".fai" index.
// A reader is open (file name and index handle set) or closed. Every query
// on a closed reader throws. Copies open the file again, so each copy has a
// handle of its own and copies may be used on different threads.
class IndexedFastaReader
{
public:
    // Throws "Cannot open file <name>".
    explicit IndexedFastaReader(const std::string& filename);
    IndexedFastaReader(const IndexedFastaReader& other);
    // Reopens the other's file; when that fails this reader stays as it was.
    IndexedFastaReader& operator=(const IndexedFastaReader& other);
    ~IndexedFastaReader();

    // Loads the file's index (htslib builds it when it is missing). False,
    // and nothing changed, when that fails.
    bool Open(std::string filename);
    void Close();

    int NumSequences() const;
    // Throws "FASTA index out of range".
    std::string Name(uint64_t index) const;
    std::vector<std::string> Names() const;
    bool HasSequence(const std::string& name) const;
    // Throws "could not determine FASTA sequence length".
    int SequenceLength(const std::string& name) const;

    // The bases [begin, end) of a sequence, without line breaks; throws
    // "could not fetch FASTA sequence".
    std::string Subsequence(const std::string& name, int begin, int end) const;
    std::string Subsequence(const GenomicInterval& interval) const;
    // A region in htslib's syntax ("chr1:1-10" is 1-based and inclusive).
    std::string Subsequence(const char* htslibRegion) const;

    // The reference bases under a mapped record. Gapped, they line up with
    // the record's gapped bases: '-' under inserted (and, unless excised,
    // soft-clipped) bases and '*' for padding. In native orientation a
    // reverse record gets the reverse complement, case kept.
    std::string ReferenceSubsequence(const BamRecord& record, Orientation orientation, bool gapped,
                                     bool exciseSoftClips) const;

private:
    const faidx_t* Handle() const;

    std::string filename_;
    faidx_t* handle_ = nullptr;
};

}  // namespace Zelvor::BAM
