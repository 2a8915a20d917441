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
// mispredicts. This sort goes through the values once to count every byte,
// and once per byte in which they differ to place them.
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

    std::array<std::array<size_t, 256>, digits> counts{};
    for (const T value : values) {
        auto bits = static_cast<Unsigned>(value);
        for (size_t digit = 0; digit < digits; ++digit, bits >>= 8) ++counts[digit][bits & 0xFF];
    }
    scratch.resize(count);
    for (size_t digit = 0; digit < digits; ++digit) {
        auto& starts = counts[digit];
        // All alike in this byte: placing them would leave them where they are.
        if (std::find(starts.begin(), starts.end(), count) != starts.end()) continue;
        size_t sum = 0;
        for (auto& start : starts) {
            const size_t n = start;
            start = sum;
            sum += n;
        }
        const unsigned shift = 8 * static_cast<unsigned>(digit);
        for (const T value : values) scratch[starts[(static_cast<Unsigned>(value) >> shift) & 0xFF]++] = value;
        values.swap(scratch);
    }
}

}  // namespace Zelvor::Primary::Postprimary
