#include "bam/record/CigarOperation.h"

#include <stdexcept>
#include <string>

namespace Zelvor::BAM {

bool CigarOperation::validate_ = true;

CigarOperationType CigarOperation::CharToType(const char c)
{
    switch (c) {
        case 'M':
            return CigarOperationType::ALIGNMENT_MATCH;
        case 'I':
            return CigarOperationType::INSERTION;
        case 'D':
            return CigarOperationType::DELETION;
        case 'N':
            return CigarOperationType::REFERENCE_SKIP;
        case 'S':
            return CigarOperationType::SOFT_CLIP;
        case 'H':
            return CigarOperationType::HARD_CLIP;
        case 'P':
            return CigarOperationType::PADDING;
        case '=':
            return CigarOperationType::SEQUENCE_MATCH;
        case 'X':
            return CigarOperationType::SEQUENCE_MISMATCH;
        default:
            // 'B' is printed for BACK but never read back.
            return CigarOperationType::UNRECOGNISED_OP;
    }
}

char CigarOperation::TypeToChar(const CigarOperationType type)
{
    static constexpr char letters[] = "MIDNSHP=XB??????";
    return letters[static_cast<uint32_t>(type) & 0xF];
}

CigarOperation::CigarOperation(const CigarOperationType type, const uint32_t length)
    : type_{type}, length_{length}
{
    if (validate_ && type == CigarOperationType::ALIGNMENT_MATCH) {
        throw std::runtime_error{
            "CIGAR operation 'M' is not allowed in Zelvor BAM files. Use 'X/=' instead."};
    }
    CheckLength(length);
}

void CigarOperation::CheckLength(const uint64_t length)
{
    if (length > MAX_LENGTH) {
        throw std::runtime_error{"CIGAR operation length " + std::to_string(length) +
                                 " does not fit a BAM CIGAR word (at most " + std::to_string(MAX_LENGTH) +
                                 ")"};
    }
}

}  // namespace Zelvor::BAM
