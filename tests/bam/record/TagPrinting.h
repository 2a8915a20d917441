#pragma once

#include <ostream>

#include "bam/record/SamTagCodec.h"
#include "bam/record/Tag.h"

namespace Zelvor::BAM {

// Readable failure messages: the kind, the modifier and, where it has one,
// the SAM text of the value.
inline void PrintTo(const Tag& tag, std::ostream* os)
{
    *os << "Tag{kind " << static_cast<int>(tag.Kind()) << ", modifier " << static_cast<int>(tag.Modifier());
    if (!tag.IsBlank()) {
        try {
            *os << ", "
                << SamTagCodec::Encode(TagCollection{{"xx", Tag{tag}.Modifier(TagModifier::NO_MODIFIER)}});
        } catch (const std::exception&) {
        }
    }
    *os << "}";
}

}  // namespace Zelvor::BAM
