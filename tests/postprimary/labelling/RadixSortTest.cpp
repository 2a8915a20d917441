#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "postprimary/labelling/RadixSort.h"

using namespace Zelvor::Primary::Postprimary;

namespace {

// Random values of up to `bits` bits, `distinct` of them at most, so that
// short lists and long ones, few bytes and many, and many copies of one
// value all come up; then the values shifted up, which leaves bytes that
// all values share below the ones that differ.
template <typename T>
void ExpectSameAsSort(unsigned seed)
{
    std::mt19937_64 random(seed);
    const std::vector<size_t> counts{0, 1, 2, 255, 256, 257, 1000, 5000};
    const std::vector<unsigned> widths{1, 8, 9, 16, 31, 40, 8 * sizeof(T) - 1};
    for (const size_t count : counts) {
        for (const unsigned bits : widths) {
            for (const uint64_t distinct : {uint64_t{3}, ~uint64_t{0}}) {
                for (const unsigned shift : {0u, 16u}) {
                    if (bits + shift >= 8 * sizeof(T)) continue;
                    std::vector<uint64_t> pool;
                    for (uint64_t i = 0; i < std::min<uint64_t>(distinct, count); ++i)
                        pool.push_back((random() & ((uint64_t{1} << bits) - 1)) << shift);
                    std::vector<T> values;
                    for (size_t i = 0; i < count; ++i) values.push_back(static_cast<T>(pool[random() % pool.size()]));
                    auto expected = values;
                    std::sort(expected.begin(), expected.end());
                    std::vector<T> scratch{5, 7};
                    RadixSort(values, scratch);
                    SCOPED_TRACE(std::to_string(count) + " values of " + std::to_string(bits) + " bits, shifted by " +
                                 std::to_string(shift) + ", distinct at most " + std::to_string(distinct));
                    ASSERT_EQ(values, expected);
                }
            }
        }
    }
}

}  // namespace

TEST(RadixSort, SortsAsStdSort)
{
    ExpectSameAsSort<uint64_t>(3);
    ExpectSameAsSort<int64_t>(4);
    ExpectSameAsSort<uint32_t>(5);
}
