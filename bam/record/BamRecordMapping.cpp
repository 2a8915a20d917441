// The alignment side of BamRecord: placing a record on a reference, its
// CIGAR without clips, the operation counts and the reference name.

#include <stdexcept>

#include "bam/record/BamRecord.h"
#include "bam/record/SequenceUtils.h"

namespace Zelvor::BAM {

namespace {

bool IsClip(const CigarOperationType type)
{
    return type == CigarOperationType::SOFT_CLIP || type == CigarOperationType::HARD_CLIP;
}

// The summed lengths of the raw CIGAR words with this BAM operation code.
// Raw words, because Cigar refuses the 'M' that files from elsewhere hold.
uint64_t SumOfOperation(const bam1_t& raw, const uint32_t code)
{
    const uint32_t* words = bam_get_cigar(&raw);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < raw.core.n_cigar; ++i) {
        if (bam_cigar_op(words[i]) == code) sum += bam_cigar_oplen(words[i]);
    }
    return sum;
}

}  // namespace

BamRecord& BamRecord::Map(const int32_t referenceId, const int32_t referenceStart, const Strand strand,
                          const Cigar& cigar, const uint8_t mappingQuality)
{
    // The CIGAR goes first: it is the only step that can fail, and a failure
    // then leaves the record as it was.
    impl_.CigarData(cigar);
    auto& core = impl_.RawRecord()->core;
    core.tid = referenceId;
    core.pos = referenceStart;
    core.qual = mappingQuality;
    core.flag &= static_cast<uint16_t>(~(BAM_FUNMAP | BAM_FREVERSE));

    if (strand == Strand::REVERSE) {
        core.flag |= BAM_FREVERSE;
        std::string bases = impl_.Sequence();
        ReverseComplement(bases);
        QualityValues qualities = impl_.Qualities();
        Reverse(qualities);
        impl_.SetSequenceAndQualities(bases, qualities.Fastq());
    }
    ResetCachedPositions();
    return *this;
}

Cigar BamRecord::CigarData(const bool exciseAllClips) const
{
    Cigar cigar = impl_.CigarData();
    if (exciseAllClips) std::erase_if(cigar, [](const CigarOperation& op) { return IsClip(op.Type()); });
    return cigar;
}

uint64_t BamRecord::NumDeletedBases() const
{
    return SumOfOperation(*impl_.RawRecord(), BAM_CDEL);
}

uint64_t BamRecord::NumInsertedBases() const
{
    return SumOfOperation(*impl_.RawRecord(), BAM_CINS);
}

std::pair<uint64_t, uint64_t> BamRecord::NumMatchesAndMismatches() const
{
    const auto raw = impl_.RawRecord();
    return {SumOfOperation(*raw, BAM_CEQUAL), SumOfOperation(*raw, BAM_CDIFF)};
}

uint64_t BamRecord::NumMatches() const
{
    return NumMatchesAndMismatches().first;
}

uint64_t BamRecord::NumMismatches() const
{
    return NumMatchesAndMismatches().second;
}

std::string BamRecord::ReferenceName() const
{
    if (!IsMapped()) throw std::runtime_error{"unmapped record has no associated reference name"};
    return header_.Sequence(ReferenceId()).Name();
}

}  // namespace Zelvor::BAM
