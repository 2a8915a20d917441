/*
 * Finds one aux field inside a record's raw bytes and describes it with pointers into the record,
 * copying no values. The label gives an offset, the offset is checked against the aux length, and
 * the type code decides where the values start.
 */
#include "bam/record/StoredField.h"

#include <cstring>
#include <stdexcept>

#include <htslib/sam.h>

#include "bam/record/BamTagCodec.h"

namespace Zelvor::BAM {

std::optional<StoredField> FindStoredField(const BamRecordImpl& impl, const std::string& label)
{
    const int32_t offset = impl.TagOffset(label);
    if (offset < 0) return std::nullopt;
    const bam1_t* raw = impl.RawRecord().get();
    const int64_t auxLength = bam_get_l_aux(raw);
    if (auxLength <= offset) throw std::runtime_error{"truncated tag data"};
    const uint8_t* typeCode = bam_get_aux(raw) + offset;
    const size_t length = BamTagCodec::FieldLength(typeCode, static_cast<size_t>(auxLength - offset));

    StoredField field;
    field.type = static_cast<char>(typeCode[0]);
    if (field.type == 'Z' || field.type == 'H') {
        field.values = typeCode + 1;
        // The length includes the type code and the NUL: ACG takes 5 bytes and counts 3.
        field.count = length - 2;
    } else if (field.type == 'B') {
        uint32_t count = 0;
        std::memcpy(&count, typeCode + 2, sizeof count);
        field.elementType = static_cast<char>(typeCode[1]);
        // Skips the type code, the element type and the 4-byte count.
        field.values = typeCode + 6;
        field.count = count;
    }
    // For a single number or character only the type is set; values stays null.
    return field;
}

}  // namespace Zelvor::BAM
