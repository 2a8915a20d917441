#pragma once

#include <cstdint>

namespace Zelvor::BAM {

// The values are the BAM operation codes.
enum class CigarOperationType : int32_t
{
    UNRECOGNISED_OP = -1,
    ALIGNMENT_MATCH = 0,
    INSERTION,
    DELETION,
    REFERENCE_SKIP,
    SOFT_CLIP,
    HARD_CLIP,
    PADDING,
    SEQUENCE_MATCH,
    SEQUENCE_MISMATCH,
    BACK
};

// One CIGAR operation. Our files record matches and mismatches explicitly, so
// the ambiguous 'M' is refused while validate_ is on (it always is), and a
// length must fit the 28 bits of a BAM CIGAR word.
class CigarOperation
{
public:
    static constexpr uint32_t MAX_LENGTH = (1U << 28) - 1;

    static bool validate_;

    static CigarOperationType CharToType(char c);
    // Fails for a length that a BAM CIGAR word cannot hold.
    static void CheckLength(uint64_t length);
    static char TypeToChar(CigarOperationType type);

    CigarOperation(CigarOperationType type, uint32_t length);

    CigarOperationType Type() const { return type_; }
    uint32_t Length() const { return length_; }
    char Char() const { return TypeToChar(type_); }

    friend bool operator==(const CigarOperation&, const CigarOperation&) = default;

private:
    CigarOperationType type_;
    uint32_t length_;
};

// What an operation of this type consumes (M, I, S, =, X query; M, D, N, =,
// X reference), as the SAM format defines it.
bool ConsumesQuery(CigarOperationType type);
bool ConsumesReference(CigarOperationType type);

}  // namespace Zelvor::BAM
