/*
 * Looks up names, lengths and bases of FASTA sequences through htslib's index handle, and lays
 * reference bases out against a record's CIGAR. Open and Close keep the file name and the handle
 * in step, while the queries reach the handle through Handle, which throws when the reader is
 * closed. The overloads that take an interval or a record end in the one that takes a name and two
 * positions, where bounds are checked. Buffers from htslib pass through TakeSequence, which frees
 * them.
 */
#include "bam/file/IndexedFastaReader.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "bam/file/BamFile.h"
#include "bam/record/BamRecord.h"
#include "bam/record/SequenceUtils.h"

namespace Zelvor::BAM {

namespace {

// The buffer comes from malloc, so unique_ptr's default delete would be undefined behaviour.
struct FreeDeleter
{
    void operator()(char* p) const noexcept { std::free(p); }
};

// htslib hands back a malloc'ed buffer or null; the copy drops white space.
std::string TakeSequence(char* fetched)
{
    if (fetched == nullptr) throw std::runtime_error{"could not fetch FASTA sequence"};
    // Owned before the copy starts, so the buffer is freed even when growing the string throws.
    const std::unique_ptr<char, FreeDeleter> owned{fetched};
    std::string bases;
    for (const char* p = fetched; *p != '\0'; ++p) {
        // The cast matters: isspace is undefined for a negative char other than EOF.
        if (!std::isspace(static_cast<unsigned char>(*p))) bases.push_back(*p);
    }
    return bases;
}

}  // namespace

IndexedFastaReader::IndexedFastaReader(const std::string& filename)
{
    if (!Open(filename)) throw std::runtime_error{"Cannot open file " + filename};
}

IndexedFastaReader::IndexedFastaReader(const IndexedFastaReader& other)
{
    if (!Open(other.filename_)) throw std::runtime_error{"Cannot open file " + other.filename_};
}

IndexedFastaReader& IndexedFastaReader::operator=(const IndexedFastaReader& other)
{
    if (this != &other) Open(other.filename_);
    return *this;
}

IndexedFastaReader::~IndexedFastaReader()
{
    Close();
}

bool IndexedFastaReader::Open(std::string filename)
{
    // htslib would print its own complaint about a missing file.
    hts_set_log_level(static_cast<htsLogLevel>(HtslibVerbosity == -1 ? 0 : HtslibVerbosity));
    // Loaded before Close, so a failure leaves the earlier file open and its name unchanged.
    faidx_t* handle = fai_load(filename.c_str());
    if (handle == nullptr) return false;
    Close();
    filename_ = std::move(filename);
    handle_ = handle;
    return true;
}

void IndexedFastaReader::Close()
{
    filename_.clear();
    if (handle_ != nullptr) fai_destroy(handle_);
    // Cleared so that a second Close, such as the destructor's, does not free the handle again.
    handle_ = nullptr;
}

const faidx_t* IndexedFastaReader::Handle() const
{
    if (handle_ == nullptr) throw std::runtime_error{"no FASTA file is open"};
    return handle_;
}

int IndexedFastaReader::NumSequences() const
{
    return faidx_nseq(Handle());
}

std::string IndexedFastaReader::Name(const uint64_t index) const
{
    const faidx_t* handle = Handle();
    // Compared at 64 bits before the cast to int: 4294967296 would otherwise narrow to 0 and pass
    // as the first sequence.
    if (index >= static_cast<uint64_t>(faidx_nseq(handle)))
        throw std::runtime_error{"FASTA index out of range"};
    return faidx_iseq(handle, static_cast<int>(index));
}

std::vector<std::string> IndexedFastaReader::Names() const
{
    const faidx_t* handle = Handle();
    std::vector<std::string> names;
    const int count = faidx_nseq(handle);
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) names.emplace_back(faidx_iseq(handle, i));
    return names;
}

bool IndexedFastaReader::HasSequence(const std::string& name) const
{
    return faidx_has_seq(Handle(), name.c_str()) != 0;
}

int IndexedFastaReader::SequenceLength(const std::string& name) const
{
    const int length = faidx_seq_len(Handle(), name.c_str());
    // htslib returns -1 for a name the index does not hold.
    if (length < 0) throw std::runtime_error{"could not determine FASTA sequence length"};
    return length;
}

std::string IndexedFastaReader::Subsequence(const std::string& name, const int begin, const int end) const
{
    const faidx_t* handle = Handle();
    const int sequenceLength = faidx_seq_len(handle, name.c_str());
    if (sequenceLength < 0) throw std::runtime_error{"could not fetch FASTA sequence"};
    // htslib clamps an interval to the sequence, which would hand back other
    // bases than asked for without a word.
    const auto inside = [sequenceLength](const int position) { return position >= 0 && position <= sequenceLength; };
    // A position equal to the length passes because `end` is exclusive: with 100 bases, [90, 100)
    // is accepted and [90, 101) throws. This runs before the test for an empty range, so an empty
    // range outside the sequence throws too.
    if (!inside(begin) || !inside(end)) {
        throw std::runtime_error{"FASTA interval [" + std::to_string(begin) + ", " + std::to_string(end) +
                                 ") lies outside sequence " + name + " of " + std::to_string(sequenceLength) +
                                 " bases"};
    }
    // htslib would hand back a base even for an empty or reversed range.
    if (begin >= end) return {};
    int length = 0;
    // htslib's end is inclusive, hence the minus one: [2, 5) asks for positions 2 to 4, three
    // bases.
    return TakeSequence(faidx_fetch_seq(handle, name.c_str(), begin, end - 1, &length));
}

std::string IndexedFastaReader::Subsequence(const GenomicInterval& interval) const
{
    // Passed on unchanged, so the interval is read as 0-based with an exclusive stop.
    return Subsequence(interval.Name(), interval.Start(), interval.Stop());
}

std::string IndexedFastaReader::Subsequence(const char* htslibRegion) const
{
    const faidx_t* handle = Handle();
    int length = 0;
    return TakeSequence(fai_fetch(handle, htslibRegion, &length));
}

std::string IndexedFastaReader::ReferenceSubsequence(const BamRecord& record, const Orientation orientation,
                                                     const bool gapped, const bool exciseSoftClips) const
{
    std::string bases = Subsequence(record.ReferenceName(), record.ReferenceStart(), record.ReferenceEnd());
    if (record.IsMapped() && gapped) {
        // `p` is the position in the growing string, not in the reference, so it also steps over
        // the gaps just inserted. For ACGT with two matches, a one-base insertion and two matches,
        // it goes 0, 2, 3, 5 and gives AC-GT.
        size_t p = 0;
        for (const auto& op : record.Impl().CigarData()) {
            const size_t length = op.Length();
            switch (op.Type()) {
                case CigarOperationType::HARD_CLIP:
                    break;
                case CigarOperationType::SOFT_CLIP:
                    // Excised clips have no column in the result, so neither the string nor `p`
                    // changes; otherwise they are gapped like an insertion.
                    if (exciseSoftClips) break;
                    [[fallthrough]];
                case CigarOperationType::INSERTION:
                    bases.insert(p, length, '-');
                    p += length;
                    break;
                case CigarOperationType::PADDING:
                    bases.insert(p, length, '*');
                    p += length;
                    break;
                default:
                    // Deletions land here too: their reference bases are already in the string and
                    // are only stepped over.
                    p += length;
                    break;
            }
        }
    }
    // Done last, because the CIGAR is walked from the reference start; reversing earlier would put
    // the gaps at the wrong end.
    if (orientation == Orientation::NATIVE && record.AlignedStrand() == Strand::REVERSE) {
        ReverseComplementCaseSens(bases);
    }
    return bases;
}

}  // namespace Zelvor::BAM
