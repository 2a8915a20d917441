#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

namespace Zelvor {

// The values value(0), value(1), ... as a range a vector is grown by in one
// insert: it is sized once and each value is written once, in a plain loop,
// where a resize would zero the values first and a push_back per value
// would check the capacity each time.
template <typename Value>
class IndexedValue
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = decltype(std::declval<const Value&>()(size_t{0}));
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    IndexedValue(const Value& value, const size_t index) : value_{&value}, index_{index} {}

    value_type operator*() const { return (*value_)(index_); }
    IndexedValue& operator++()
    {
        ++index_;
        return *this;
    }
    IndexedValue operator++(int)
    {
        IndexedValue before = *this;
        ++index_;
        return before;
    }
    IndexedValue& operator--()
    {
        --index_;
        return *this;
    }
    IndexedValue& operator+=(const difference_type steps)
    {
        index_ += static_cast<size_t>(steps);
        return *this;
    }
    difference_type operator-(const IndexedValue& other) const
    {
        return static_cast<difference_type>(index_) - static_cast<difference_type>(other.index_);
    }
    bool operator==(const IndexedValue& other) const { return index_ == other.index_; }

private:
    const Value* value_;
    size_t index_;
};

// Appends value(0) .. value(count - 1) to `values`.
template <typename T, typename Value>
void AppendByIndex(std::vector<T>& values, const size_t count, const Value& value)
{
    values.insert(values.end(), IndexedValue<Value>{value, 0}, IndexedValue<Value>{value, count});
}

}  // namespace Zelvor
