#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bam/record/BamRecordImpl.h"

namespace Zelvor::BAM {

// One aux field of a record as stored, for reading its values in place
// without building a Tag: its type code, the element type of an array, and
// where its values start.
struct StoredField
{
    char type = 0;
    char elementType = 0;
    const uint8_t* values = nullptr;
    // Elements of an array, characters of a string (without its NUL).
    size_t count = 0;
};

// The field of that label, or nothing when the record has none. The field is
// measured against the end of the aux area before it is used, as the
// record's own decoders do: the record may come from any file. Valid until
// the record changes.
std::optional<StoredField> FindStoredField(const BamRecordImpl& impl, const std::string& label);

}  // namespace Zelvor::BAM
