#pragma once

#include <cstdint>
#include <string>

namespace Zelvor::BAM {

// The comparison vocabulary of dataset filters, and the record orders that
// sorting and merging use.
struct Compare
{
    enum Type : int32_t
    {
        EQUAL = 0,
        NOT_EQUAL,
        LESS_THAN,
        LESS_THAN_EQUAL,
        GREATER_THAN,
        GREATER_THAN_EQUAL,
        CONTAINS,
        NOT_CONTAINS,
    };

    // The type of an operator text, matched exactly ("==", "eq", "&lt;", ...);
    // any other text fails with "<text> is not a valid comparison operator.".
    static Type TypeFromOperator(const std::string& opString);

    // "Compare::EQUAL" and so on; fails with "invalid comparison type encountered".
    static std::string TypeToName(const Type& type);

    // The symbol operator ("<"), or with asAlpha the alphabetic one ("lt").
    static std::string TypeToOperator(const Type& type, bool asAlpha = false);

    // The order "none": no record comes before another, so a stable sort keeps the given order.
    struct None
    {
        template <typename Record>
        bool operator()(const Record&, const Record&) const
        {
            return false;
        }
    };
};

}  // namespace Zelvor::BAM
