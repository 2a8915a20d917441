#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Zelvor::Primary::Postprimary {

// Sorts `values`, which must not be negative, ascending: the order std::sort
// gives, as values that compare equal are equal. `scratch` is working room,
// and may end up holding what `values` held.
// The palindrome search sorts lists of some thousands of read positions and
// distances, where a comparison sort spends most of its time on branches it
// mispredicts. This sort goes through the values once to find the bytes in
// which they differ, once to count those bytes, and once per such byte to
// place them.
template <typename T>
void RadixSort(std::vector<T>& values, std::vector<T>& scratch)
{
    static_assert(std::is_integral_v<T>);
    using Unsigned = std::make_unsigned_t<T>;
    constexpr size_t digits = sizeof(T);
    // Below this the counters cost more than the comparisons.
    constexpr size_t minCount = 256;
    const size_t count = values.size();
    if (count < minCount) {
        std::sort(values.begin(), values.end());
        return;
    }

    // Only the bytes in which some values differ need placing (positions
    // and distances leave most of them zero).
    Unsigned differ = 0;
    const auto firstValue = static_cast<Unsigned>(values.front());
    for (const T value : values) differ |= static_cast<Unsigned>(value) ^ firstValue;
    std::array<unsigned, digits> shifts{};
    size_t used = 0;
    for (unsigned digit = 0; digit < digits; ++digit)
        if ((differ >> (8 * digit)) & 0xFF) shifts[used++] = 8 * digit;

    std::array<std::array<size_t, 256>, digits> counts;
    for (size_t d = 0; d < used; ++d) counts[d].fill(0);
    for (const T value : values) {
        const auto bits = static_cast<Unsigned>(value);
        for (size_t d = 0; d < used; ++d) ++counts[d][(bits >> shifts[d]) & 0xFF];
    }
    scratch.resize(count);
    for (size_t d = 0; d < used; ++d) {
        auto& starts = counts[d];
        size_t sum = 0;
        for (auto& start : starts) {
            const size_t n = start;
            start = sum;
            sum += n;
        }
        const unsigned shift = shifts[d];
        for (const T value : values) scratch[starts[(static_cast<Unsigned>(value) >> shift) & 0xFF]++] = value;
        values.swap(scratch);
    }
}

}  // namespace Zelvor::Primary::Postprimary
