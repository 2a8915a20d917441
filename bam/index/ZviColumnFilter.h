#pragma once

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bam/file/Compare.h"

namespace Zelvor::BAM::internal {

// The row's value on the left, the filter's on the right, compared in T.
template <typename T>
bool CompareValue(const T& rowValue, const T& value, Compare::Type cmp)
{
    switch (cmp) {
        case Compare::EQUAL:
            return rowValue == value;
        case Compare::NOT_EQUAL:
            return rowValue != value;
        case Compare::LESS_THAN:
            return rowValue < value;
        case Compare::LESS_THAN_EQUAL:
            return rowValue <= value;
        case Compare::GREATER_THAN:
            return rowValue > value;
        case Compare::GREATER_THAN_EQUAL:
            return rowValue >= value;
        default:
            throw std::runtime_error{"unsupported compare type requested"};
    }
}

// A value, or a list of values, and a comparison type, tested against one
// value per row. A list tests membership (EQUAL) or its absence (NOT_EQUAL).
// The comparison type is checked only when a row is tested.
template <typename T>
class ZviColumnFilter
{
public:
    ZviColumnFilter(T value, Compare::Type cmp) : value_{std::move(value)}, cmp_{cmp} {}
    ZviColumnFilter(std::vector<T> values, Compare::Type cmp) : multiValue_{std::move(values)}, cmp_{cmp} {}

protected:
    bool Test(const T& rowValue) const
    {
        if (multiValue_) {
            const bool listed =
                std::find(multiValue_->begin(), multiValue_->end(), rowValue) != multiValue_->end();
            switch (cmp_) {
                case Compare::EQUAL:
                    return listed;
                case Compare::NOT_EQUAL:
                    return !listed;
                default:
                    throw std::runtime_error{"unsupported compare type on multivalue filter"};
            }
        }
        return CompareValue(rowValue, value_, cmp_);
    }

    T value_{};
    std::optional<std::vector<T>> multiValue_;
    Compare::Type cmp_;
};

}  // namespace Zelvor::BAM::internal
