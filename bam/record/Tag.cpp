/*
 * Reads a tag's held value back as a requested type. Integer getters go through one visitor that
 * accepts any integer kind and checks the range, while the float, string and array getters demand
 * exactly the held type. Both routes report failure by throwing, so callers that are unsure of the
 * kind test it first.
 */
#include "bam/record/Tag.h"

#include <array>
#include <stdexcept>

#include <boost/numeric/conversion/cast.hpp>

namespace Zelvor::BAM {

namespace {

// The run-time type names of the held types as this platform's ABI spells
// them; error texts print them, so they come from a table rather than typeid.
constexpr std::array<const char*, 16> kindNames = {
    "N5boost5blankE",
    "a",
    "h",
    "s",
    "t",
    "i",
    "j",
    "f",
    "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "St6vectorIaSaIaEE",
    "St6vectorIhSaIhEE",
    "St6vectorIsSaIsEE",
    "St6vectorItSaItEE",
    "St6vectorIiSaIiEE",
    "St6vectorIjSaIjEE",
    "St6vectorIfSaIfEE",
};

// Visits the held value, so the source type is known at compile time in each branch. targetName
// only feeds the error text and must match T in the spelling of kindNames.
template <typename T>
T NumericConversion(const Tag& tag, const char* targetName)
{
    return boost::apply_visitor(
        [&](const auto& v) -> T {
            using Held = std::decay_t<decltype(v)>;
            if constexpr (std::is_integral_v<Held>) {
                // Throws when the value does not fit T: an INT32 of 200 converts to uint8_t but
                // not to int8_t, whose highest value is 127.
                return boost::numeric_cast<T>(v);
            } else {
                // A float ends here too, even a whole one such as 3.0.
                throw std::runtime_error{std::string{"conversion not supported: "} +
                                         kindNames[static_cast<size_t>(tag.Kind())] + " -> " + targetName};
            }
        },
        tag.Data());
}

}  // namespace

bool Tag::IsIntegral() const
{
    // Relies on the six integer kinds standing together in TagKind, from INT8 to UINT32.
    return Kind() >= TagKind::INT8 && Kind() <= TagKind::UINT32;
}

bool Tag::IsArray() const
{
    // Relies on the array kinds coming last in TagKind; a kind added after them would count as an
    // array.
    return Kind() >= TagKind::INT8_ARRAY;
}

std::optional<int64_t> IntegralValue(const Tag& tag)
{
    return boost::apply_visitor(
        [](const auto& v) -> std::optional<int64_t> {
            if constexpr (std::is_integral_v<std::decay_t<decltype(v)>>) {
                // 64 bits hold the full range of both int32_t and uint32_t, so the sign and value
                // survive.
                return static_cast<int64_t>(v);
            } else {
                return std::nullopt;
            }
        },
        tag.Data());
}

int8_t Tag::ToInt8() const
{
    return NumericConversion<int8_t>(*this, "a");
}
uint8_t Tag::ToUInt8() const
{
    return NumericConversion<uint8_t>(*this, "h");
}
int16_t Tag::ToInt16() const
{
    return NumericConversion<int16_t>(*this, "s");
}
uint16_t Tag::ToUInt16() const
{
    return NumericConversion<uint16_t>(*this, "t");
}
int32_t Tag::ToInt32() const
{
    return NumericConversion<int32_t>(*this, "i");
}
uint32_t Tag::ToUInt32() const
{
    return NumericConversion<uint32_t>(*this, "j");
}

float Tag::ToFloat() const
{
    // boost::get throws boost::bad_get for any other held kind, so an integer tag is not turned
    // into a float.
    return boost::get<float>(value_);
}
std::string Tag::ToString() const
{
    return boost::get<std::string>(value_);
}
std::vector<int8_t> Tag::ToInt8Array() const
{
    return boost::get<std::vector<int8_t>>(value_);
}
std::vector<uint8_t> Tag::ToUInt8Array() const
{
    return boost::get<std::vector<uint8_t>>(value_);
}
std::vector<int16_t> Tag::ToInt16Array() const
{
    return boost::get<std::vector<int16_t>>(value_);
}
std::vector<uint16_t> Tag::ToUInt16Array() const
{
    return boost::get<std::vector<uint16_t>>(value_);
}
std::vector<int32_t> Tag::ToInt32Array() const
{
    return boost::get<std::vector<int32_t>>(value_);
}
std::vector<uint32_t> Tag::ToUInt32Array() const
{
    return boost::get<std::vector<uint32_t>>(value_);
}
std::vector<float> Tag::ToFloatArray() const
{
    return boost::get<std::vector<float>>(value_);
}

// Works from the integer value and ignores the modifier: 65 gives 'A' in any integer width, while
// a one-letter string is refused.
char Tag::ToPrintableChar() const
{
    const auto value = IntegralValue(*this);
    if (!value) throw std::runtime_error{"conversion not supported"};
    // SAM and BAM type "A" allows only '!' to '~'.
    if (*value < 33 || *value > 126) throw std::runtime_error{"not valid ASCII"};
    return static_cast<char>(*value);
}

}  // namespace Zelvor::BAM
