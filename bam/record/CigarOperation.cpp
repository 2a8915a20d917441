/*
 * Maps operation letters to BAM codes and back, refuses operations that must not be stored, and
 * tells which sequences an operation advances along. The constructor applies the checks, and both
 * consume queries read one bit each of the same lookup.
 */
#include "bam/record/CigarOperation.h"

#include <stdexcept>
#include <string>

#include <htslib/sam.h>

namespace Zelvor::BAM {

bool CigarOperation::validate_ = true;

// An unknown letter does not throw here: it gives UNRECOGNISED_OP, which the constructor accepts
// too.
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
    // The mask keeps the index within the 16 letters: BACK (9) gives 'B', and UNRECOGNISED_OP (-1)
    // becomes 15 and prints '?'.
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
    // 268435455 passes and 268435456 (2^28) throws; the 64-bit parameter lets callers check before
    // they narrow.
    if (length > MAX_LENGTH) {
        throw std::runtime_error{"CIGAR operation length " + std::to_string(length) +
                                 " does not fit a BAM CIGAR word (at most " + std::to_string(MAX_LENGTH) +
                                 ")"};
    }
}

namespace {

// Bit 1: consumes query, bit 2: consumes reference; nothing for codes
// htslib's table does not cover.
int ConsumedBits(const CigarOperationType type)
{
    const auto code = static_cast<int>(type);
    // htslib's macro shifts a constant by twice the code, so a negative code must not reach it.
    if (code < 0 || code > static_cast<int>(CigarOperationType::BACK)) return 0;
    return bam_cigar_type(code);
}

}  // namespace

bool ConsumesQuery(const CigarOperationType type)
{
    // SOFT_CLIP has bits 1 and so consumes query only; DELETION has 2, reference only.
    return (ConsumedBits(type) & 1) != 0;
}

bool ConsumesReference(const CigarOperationType type)
{
    return (ConsumedBits(type) & 2) != 0;
}

}  // namespace Zelvor::BAM
