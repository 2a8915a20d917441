#pragma once

#include <cstdint>
#include <string>

namespace Zelvor::BAM {

enum class RecordType : int32_t
{
    ZMW = 0,
    HQREGION,
    SUBREAD,
    CCS,
    SCRAP,
    UNKNOWN,
    TRANSCRIPT
};

// The name of a record type; fails for a value outside the enumeration.
std::string ToString(RecordType type);

// The record type named by a read group's read type; "POLYMERASE" is a
// whole-ZMW read, and any unknown text is UNKNOWN.
RecordType RecordTypeFromReadType(const std::string& readType);

}  // namespace Zelvor::BAM
