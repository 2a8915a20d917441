/*
 * Maps the classification enums to their printed names by using the numeric value as an index into
 * a table.
 */
#include "postprimary/bam/ProductivityInfo.h"

#include <array>

namespace Zelvor::Primary::Postprimary {

namespace {

template <size_t N>
const char* LabelOf(const std::array<const char*, N>& labels, uint8_t value)
{
    // The bounds check also covers UNDEFINED, whose value 255 lies past the end of each table.
    return value < N ? labels[value] : "Undefined";
}

}  // namespace

const char* Label(ProductivityClass value)
{
    static constexpr std::array<const char*, 3> labels{"Empty", "Productive", "Other"};
    return LabelOf(labels, static_cast<uint8_t>(value));
}

const char* Label(ReadTypeClass value)
{
    // Entries must stay in the order of the enumerator values: PARTIALHQREAD0 is 3 and picks the
    // fourth name.
    static constexpr std::array<const char*, 7> labels{"Empty",          "FullHqRead0",    "FullHqRead1",
                                                       "PartialHqRead0", "PartialHqRead1", "PartialHqRead2",
                                                       "Indeterminate"};
    return LabelOf(labels, static_cast<uint8_t>(value));
}

const char* Label(LoadingClass value)
{
    static constexpr std::array<const char*, 4> labels{"Empty", "Single", "Multi", "Indeterminate"};
    return LabelOf(labels, static_cast<uint8_t>(value));
}

}  // namespace Zelvor::Primary::Postprimary
