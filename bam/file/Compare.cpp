/*
 * Translates between operator texts and comparison types through two constant tables. Parsing
 * looks the whole text up in a hash map where several spellings lead to one type; the way back
 * indexes an array by the type's value, so each type has one name, one symbol and one alphabetic
 * form. Every symbol in the array is also a key of the map, so a type written as its symbol parses
 * back to itself.
 */
#include "bam/file/Compare.h"

#include <array>
#include <stdexcept>
#include <unordered_map>

namespace Zelvor::BAM {
namespace {

// XML writes some operators as character references, so those forms are accepted too.
const std::unordered_map<std::string, Compare::Type> operatorTypes{
    {"==", Compare::EQUAL},
    {"=", Compare::EQUAL},
    {"eq", Compare::EQUAL},
    {"in", Compare::EQUAL},
    {"!=", Compare::NOT_EQUAL},
    {"ne", Compare::NOT_EQUAL},
    {"not_in", Compare::NOT_EQUAL},
    {"<", Compare::LESS_THAN},
    {"lt", Compare::LESS_THAN},
    {"&lt;", Compare::LESS_THAN},
    {"<=", Compare::LESS_THAN_EQUAL},
    {"lte", Compare::LESS_THAN_EQUAL},
    {"&lt;=", Compare::LESS_THAN_EQUAL},
    {">", Compare::GREATER_THAN},
    {"gt", Compare::GREATER_THAN},
    {"&gt;", Compare::GREATER_THAN},
    {">=", Compare::GREATER_THAN_EQUAL},
    {"gte", Compare::GREATER_THAN_EQUAL},
    {"&gt;=", Compare::GREATER_THAN_EQUAL},
    {"&", Compare::CONTAINS},
    {"~", Compare::NOT_CONTAINS},
};

// One row of typeTexts. Rows must stand in the order of the enumerators, since nothing but
// position ties them together; a new enumerator needs its row at the same index.
struct TypeTexts
{
    const char* name;
    const char* op;
    const char* alphaOp;
};

// Indexed by the type's value.
constexpr std::array<TypeTexts, 8> typeTexts{{
    {"Compare::EQUAL", "==", "eq"},
    {"Compare::NOT_EQUAL", "!=", "ne"},
    {"Compare::LESS_THAN", "<", "lt"},
    {"Compare::LESS_THAN_EQUAL", "<=", "lte"},
    {"Compare::GREATER_THAN", ">", "gt"},
    {"Compare::GREATER_THAN_EQUAL", ">=", "gte"},
    {"Compare::CONTAINS", "&", "and"},
    {"Compare::NOT_CONTAINS", "~", "not"},
}};

// The enum has a fixed underlying type, so a cast can produce a value such as 8 that names no
// enumerator; the range check stops it before it indexes past the array.
const TypeTexts& TextsOf(Compare::Type type)
{
    const auto index = static_cast<int32_t>(type);
    if (index < 0 || index >= static_cast<int32_t>(typeTexts.size())) {
        throw std::runtime_error{"invalid comparison type encountered"};
    }
    return typeTexts[static_cast<size_t>(index)];
}

}  // namespace

Compare::Type Compare::TypeFromOperator(const std::string& opString)
{
    const auto found = operatorTypes.find(opString);
    if (found == operatorTypes.end()) {
        throw std::runtime_error{opString + " is not a valid comparison operator."};
    }
    return found->second;
}

std::string Compare::TypeToName(const Type& type)
{
    return TextsOf(type).name;
}

std::string Compare::TypeToOperator(const Type& type, bool asAlpha)
{
    const auto& texts = TextsOf(type);
    return asAlpha ? texts.alphaOp : texts.op;
}

}  // namespace Zelvor::BAM
