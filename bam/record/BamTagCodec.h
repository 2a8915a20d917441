#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bam/record/Tag.h"

namespace Zelvor::BAM {

// Converts tags to and from the binary aux fields of a BAM record. Decoding
// treats its input as outside data: every read is checked against the bytes
// given, and truncated or inconsistent data fails instead of being read past.
class BamTagCodec
{
public:
    // The whole aux block of a collection, fields in name order, blank tags left out.
    static std::vector<uint8_t> Encode(const TagCollection& tags);

    // Every field of an aux block.
    static TagCollection Decode(const std::vector<uint8_t>& data);

    // The value of the one field whose type code is at typeCode; available is
    // the number of bytes from the type code to the end of the aux block.
    static Tag FromRawData(const uint8_t* typeCode, size_t available);

    // The value bytes of one field, without name and type code. The
    // character and hex forms apply when either modifier asks for them.
    static std::vector<uint8_t> ToRawData(const Tag& tag,
                                          const TagModifier& additionalModifier = TagModifier::NO_MODIFIER);

    // ToRawData in two steps, for a caller that places the bytes itself: their
    // number, then the bytes written at out (which has room for them); returns
    // the end of what was written.
    static size_t RawDataLength(const Tag& tag,
                                const TagModifier& additionalModifier = TagModifier::NO_MODIFIER);
    static uint8_t* WriteRawData(const Tag& tag, const TagModifier& additionalModifier, uint8_t* out);

    // The type code of one field, chosen like ToRawData's bytes.
    static char TagTypeCode(const Tag& tag, const TagModifier& additionalModifier = TagModifier::NO_MODIFIER);

    // The number of bytes of one field from its type code to the end of its
    // value, checked against available as the decoders check it.
    static size_t FieldLength(const uint8_t* typeCode, size_t available);
};

}  // namespace Zelvor::BAM
