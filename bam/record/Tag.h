#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/blank.hpp>
#include <boost/variant.hpp>

namespace Zelvor::BAM {

// The order is the variant's alternative order, and the error texts of the
// codecs print it, so it must never change.
enum class TagKind
{
    BLANK = 0,
    INT8,
    UINT8,
    INT16,
    UINT16,
    INT32,
    UINT32,
    FLOAT,
    STRING,
    INT8_ARRAY,
    UINT8_ARRAY,
    INT16_ARRAY,
    UINT16_ARRAY,
    INT32_ARRAY,
    UINT32_ARRAY,
    FLOAT_ARRAY
};

// Selects an alternative written form: a single printable character for an
// integer (type "A"), or hex text for a string (type "H").
enum class TagModifier : int32_t
{
    NO_MODIFIER = 0,
    PRINTABLE_CHAR,
    HEX_TEXT
};

// One aux field value. Integer conversions are exact or fail; nothing is ever
// narrowed or wrapped in silence, because a tag read from a file may have been
// written in any integer width.
class Tag
{
public:
    using Value = boost::variant<boost::blank, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, float,
                                 std::string, std::vector<int8_t>, std::vector<uint8_t>, std::vector<int16_t>,
                                 std::vector<uint16_t>, std::vector<int32_t>, std::vector<uint32_t>,
                                 std::vector<float>>;

    // Only the exact held types are accepted, so the kind always follows the
    // argument's type: an int literal gives INT32, never a narrower kind.
    template <typename T>
    static constexpr bool IsValueType =
        std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> ||
        std::is_same_v<T, uint16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
        std::is_same_v<T, float> || std::is_same_v<T, std::string> ||
        std::is_same_v<T, std::vector<int8_t>> || std::is_same_v<T, std::vector<uint8_t>> ||
        std::is_same_v<T, std::vector<int16_t>> || std::is_same_v<T, std::vector<uint16_t>> ||
        std::is_same_v<T, std::vector<int32_t>> || std::is_same_v<T, std::vector<uint32_t>> ||
        std::is_same_v<T, std::vector<float>>;

    Tag() = default;

    template <typename T>
    requires IsValueType<std::decay_t<T>> Tag(T&& value, TagModifier modifier = TagModifier::NO_MODIFIER)
        : value_{std::forward<T>(value)}, modifier_{modifier}
    {
    }

    Tag(const char* value, TagModifier modifier = TagModifier::NO_MODIFIER)
        : value_{std::string{value}}, modifier_{modifier}
    {
    }

    Tag(const Tag&) = default;
    Tag(Tag&&) noexcept = default;
    Tag& operator=(const Tag&) = default;
    Tag& operator=(Tag&&) noexcept = default;
    ~Tag() = default;

    // A new value keeps the modifier: callers index a collection and assign.
    template <typename T>
    requires IsValueType<std::decay_t<T>> Tag& operator=(T&& value)
    {
        value_ = std::forward<T>(value);
        return *this;
    }

    Tag& operator=(const char* value)
    {
        value_ = std::string{value};
        return *this;
    }

    TagKind Kind() const { return static_cast<TagKind>(value_.which()); }
    bool IsBlank() const { return Kind() == TagKind::BLANK; }
    bool IsIntegral() const;
    bool IsArray() const;

    TagModifier Modifier() const { return modifier_; }
    Tag& Modifier(TagModifier modifier)
    {
        modifier_ = modifier;
        return *this;
    }

    // The held value, for the codecs' visitors.
    const Value& Data() const { return value_; }

    int8_t ToInt8() const;
    uint8_t ToUInt8() const;
    int16_t ToInt16() const;
    uint16_t ToUInt16() const;
    int32_t ToInt32() const;
    uint32_t ToUInt32() const;

    float ToFloat() const;
    std::string ToString() const;
    std::vector<int8_t> ToInt8Array() const;
    std::vector<uint8_t> ToUInt8Array() const;
    std::vector<int16_t> ToInt16Array() const;
    std::vector<uint16_t> ToUInt16Array() const;
    std::vector<int32_t> ToInt32Array() const;
    std::vector<uint32_t> ToUInt32Array() const;
    std::vector<float> ToFloatArray() const;

    char ToPrintableChar() const;

    friend bool operator==(const Tag& lhs, const Tag& rhs)
    {
        return lhs.modifier_ == rhs.modifier_ && lhs.value_ == rhs.value_;
    }

private:
    Value value_;
    TagModifier modifier_ = TagModifier::NO_MODIFIER;
};

// The held integer of an integer kind, with its own signedness; empty for
// every other kind. Shared by the codecs for the character form.
std::optional<int64_t> IntegralValue(const Tag& tag);

// All tags of one record by name; iteration is in byte order of the names,
// which is the order in which the codecs write them.
class TagCollection : public std::map<std::string, Tag>
{
public:
    using std::map<std::string, Tag>::map;
};

}  // namespace Zelvor::BAM
