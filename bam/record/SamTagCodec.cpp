/*
 * Converts tags between a TagCollection and the tab-separated optional fields of SAM text. Encode
 * chooses the type letter from the held C++ type and the tag's modifier; Decode chooses the C++
 * type from the letter and, for single integers, from the size of the value. A round trip
 * therefore keeps an integer's value but not its width: a uint32_t 5 comes back as uint8_t.
 */
#include "bam/record/SamTagCodec.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <boost/lexical_cast.hpp>

#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {

namespace {

// The caller must pass the subtype letter that matches T. 8-bit values print as numbers because
// std::to_string promotes them to int, and an empty vector writes just "B:" and the letter.
template <typename T>
void AppendArray(std::string& out, const char subtype, const std::vector<T>& values)
{
    out += "B:";
    out += subtype;
    for (const auto v : values) {
        out += ',';
        if constexpr (std::is_same_v<T, float>) {
            // std::to_string would print six decimals and turn 1e-7 into "0.000000"; lexical_cast
            // writes enough digits to read the same float back.
            out += boost::lexical_cast<std::string>(v);
        } else {
            out += std::to_string(v);
        }
    }
}

void AppendValue(std::string& out, const Tag& tag)
{
    boost::apply_visitor(
        [&](const auto& v) {
            using Held = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<Held, boost::blank>) {
                // blank tags are skipped before this point
            } else if constexpr (std::is_integral_v<Held>) {
                // SAM text has one type letter for single integers, so each width is written as
                // 'i'.
                out += "i:";
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<Held, float>) {
                out += "f:";
                out += boost::lexical_cast<std::string>(v);
            } else if constexpr (std::is_same_v<Held, std::string>) {
                // Hex text and plain text are both held as std::string; the modifier alone tells
                // them apart.
                out += tag.Modifier() == TagModifier::HEX_TEXT ? "H:" : "Z:";
                out += v;
            } else if constexpr (std::is_same_v<Held, std::vector<int8_t>>) {
                AppendArray(out, 'c', v);
            } else if constexpr (std::is_same_v<Held, std::vector<uint8_t>>) {
                AppendArray(out, 'C', v);
            } else if constexpr (std::is_same_v<Held, std::vector<int16_t>>) {
                AppendArray(out, 's', v);
            } else if constexpr (std::is_same_v<Held, std::vector<uint16_t>>) {
                AppendArray(out, 'S', v);
            } else if constexpr (std::is_same_v<Held, std::vector<int32_t>>) {
                AppendArray(out, 'i', v);
            } else if constexpr (std::is_same_v<Held, std::vector<uint32_t>>) {
                AppendArray(out, 'I', v);
            } else {
                // This last branch writes 'f' for whatever is left, so a new element type needs
                // its own branch above.
                AppendArray(out, 'f', v);
            }
        },
        tag.Data());
}

// An optional '+' and decimal digits only, at most 4294967295; anything else
// fails the way a lexical conversion does.
uint32_t ParseUnsigned(const std::string& text, size_t start)
{
    if (start < text.size() && text[start] == '+') ++start;
    // An empty text, a lone "+" and, through the start of 1 for negatives, a lone "-" all end
    // here.
    if (start == text.size()) throw boost::bad_lexical_cast{};
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') throw boost::bad_lexical_cast{};
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow: it is at most 4294967295
        // before the next multiplication by ten.
        if (value > std::numeric_limits<uint32_t>::max()) throw boost::bad_lexical_cast{};
    }
    return static_cast<uint32_t>(value);
}

// Values without a minus sign take the smallest unsigned type that fits, negative ones the
// smallest signed type: "200" becomes uint8_t, "300" uint16_t and "-200" int16_t.
Tag NarrowestInteger(const std::string& text)
{
    if (text.empty() || text[0] != '-') {
        const uint32_t value = ParseUnsigned(text, 0);
        if (value <= std::numeric_limits<uint8_t>::max()) return Tag{static_cast<uint8_t>(value)};
        if (value <= std::numeric_limits<uint16_t>::max()) return Tag{static_cast<uint16_t>(value)};
        return Tag{value};
    }
    const uint32_t magnitude = ParseUnsigned(text, 1);
    // 2147483648 is the magnitude of the smallest int32_t. It has no positive int32_t counterpart,
    // hence the negation in 64 bits below.
    if (magnitude > 2147483648U) throw boost::bad_lexical_cast{};
    const int64_t value = -static_cast<int64_t>(magnitude);
    if (value >= std::numeric_limits<int8_t>::min()) return Tag{static_cast<int8_t>(value)};
    if (value >= std::numeric_limits<int16_t>::min()) return Tag{static_cast<int16_t>(value)};
    return Tag{static_cast<int32_t>(value)};
}

// Numbers in strtol's base-0 notation; exactly one separator character is
// skipped after each, and a place where no number reads gives 0.
template <typename T, typename Parse>
std::vector<T> ParseArray(const std::string& elements, Parse parse)
{
    std::vector<T> values;
    const char* const begin = elements.c_str();
    const char* const end = begin + elements.size();
    // Steps over the comma before the first number. With no elements, pos starts beyond end and
    // the loop does not run.
    const char* pos = begin + 1;
    while (pos < end) {
        char* numberEnd = nullptr;
        const auto number = parse(pos, &numberEnd);
        values.push_back(static_cast<T>(number));
        // For ",1,,2" this yields 1, 0, 2: at the second comma parse consumes nothing and gives 0,
        // and the added 1 still moves on, which keeps the loop finite.
        pos = (numberEnd == pos ? pos : numberEnd) + 1;
    }
    return values;
}

Tag ParseArrayValue(const std::string& value)
{
    // An empty value gets the subtype '\0', which falls to the default case and throws.
    const char subtype = value.empty() ? '\0' : value[0];
    const std::string elements = value.empty() ? std::string{} : value.substr(1);
    const auto strtolBase0 = [](const char* s, char** e) { return std::strtol(s, e, 0); };
    const auto strtoulBase0 = [](const char* s, char** e) { return std::strtoul(s, e, 0); };
    const auto strtofText = [](const char* s, char** e) { return std::strtof(s, e); };
    switch (subtype) {
        case 'c':
            return Tag{ParseArray<int8_t>(elements, strtolBase0)};
        case 'C':
            return Tag{ParseArray<uint8_t>(elements, strtoulBase0)};
        case 's':
            return Tag{ParseArray<int16_t>(elements, strtolBase0)};
        case 'S':
            return Tag{ParseArray<uint16_t>(elements, strtoulBase0)};
        case 'i':
            return Tag{ParseArray<int32_t>(elements, strtolBase0)};
        case 'I':
            return Tag{ParseArray<uint32_t>(elements, strtoulBase0)};
        case 'f':
            return Tag{ParseArray<float>(elements, strtofText)};
        default:
            throw std::runtime_error{std::string{"unsupported array-tag-type encountered: "} + subtype};
    }
}

}  // namespace

std::string SamTagCodec::Encode(const TagCollection& tags)
{
    std::string result;
    result.reserve(1024);
    for (const auto& [name, tag] : tags) {
        // Checked before blank tags are skipped, so a blank tag with a malformed name throws as
        // well.
        if (name.size() != 2) throw std::runtime_error{"malformatted tag name: " + name};
        if (tag.IsBlank()) continue;
        // Written before a field instead of after it, so skipped blank tags leave no stray tab.
        if (!result.empty()) result += '\t';
        result += name;
        result += ':';
        // Must come before AppendValue, which goes by the held type: a character held as the
        // integer 65 would come out as "i:65" instead of "A:A".
        if (tag.Modifier() == TagModifier::PRINTABLE_CHAR) {
            result += "A:";
            result += tag.ToPrintableChar();
        } else {
            AppendValue(result, tag);
        }
    }
    return result;
}

TagCollection SamTagCodec::Decode(const std::string& tagString)
{
    TagCollection tags;
    for (const auto& item : Split(tagString, '\t')) {
        // The shortest field with a value is "xx:Z:v"; shorter items carry nothing.
        if (item.size() <= 5) continue;
        // The offsets follow the fixed layout: in "NM:i:5" the name is at 0 and 1, the type at 3
        // and the value from 5 on.
        const std::string name = item.substr(0, 2);
        const char type = item[3];
        const std::string value = item.substr(5);

        Tag decoded;
        switch (type) {
            case 'A':
            case 'a':
                decoded = Tag{static_cast<uint8_t>(value[0]), TagModifier::PRINTABLE_CHAR};
                break;
            case 'c':
            case 'C':
            case 's':
            case 'S':
            case 'i':
            case 'I':
                decoded = NarrowestInteger(value);
                break;
            case 'f':
                decoded = Tag{boost::lexical_cast<float>(value)};
                break;
            case 'Z':
                decoded = Tag{value};
                break;
            case 'H':
                decoded = Tag{value, TagModifier::HEX_TEXT};
                break;
            case 'B':
                decoded = ParseArrayValue(value);
                break;
            default:
                throw std::runtime_error{std::string{"unsupported tag-type encountered: "} + type};
        }

        // Like indexing and assigning: a repeated name keeps its modifier
        // unless this field's type sets one.
        const auto [it, inserted] = tags.try_emplace(name);
        // Read before the assignment below overwrites the old tag: after "XX:H:1A", a later
        // "XX:Z:b" keeps HEX_TEXT.
        const TagModifier modifier =
            decoded.Modifier() != TagModifier::NO_MODIFIER ? decoded.Modifier() : it->second.Modifier();
        it->second = std::move(decoded);
        it->second.Modifier(modifier);
    }
    return tags;
}

// The leading tab lets fields be appended one after another to a line: "ID" and "x" give a tab and
// "ID:x". No type letter is added.
std::string MakeSamTag(std::string tag, std::string value)
{
    std::string field;
    field.reserve(tag.size() + value.size() + 2);
    field += '\t';
    field += tag;
    field += ':';
    field += value;
    return field;
}

}  // namespace Zelvor::BAM
