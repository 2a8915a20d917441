/*
 * Packs lists of cells into runs of equal value along x, kept per y, and looks single cells up
 * again. A lookup outside the runs yields the default value given with the latest fill. Build
 * makes an array from readable triples and SpansOf flattens the stored runs, so whole structures
 * compare in one step. Filling the same array again is checked too, since it keeps some rows and
 * replaces others.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "common/zelvor/primary/Sparse2DArray.h"

using Zelvor::Primary::Sparse2DArray;

namespace {

using Entry = std::tuple<int, int, int>;                    // x, y, value
using Spans = std::vector<std::tuple<int, int, int, int>>;  // y, first, last, value

// The array takes three parallel columns and a count, so the triples are split here and narrowed
// to the stored types.
Sparse2DArray<std::uint8_t> Build(const std::vector<Entry>& entries, std::uint8_t defaultValue = 1)
{
    std::vector<std::int16_t> xs, ys;
    std::vector<std::uint8_t> values;
    for (const auto& [x, y, v] : entries) {
        xs.push_back(static_cast<std::int16_t>(x));
        ys.push_back(static_cast<std::int16_t>(y));
        values.push_back(static_cast<std::uint8_t>(v));
    }
    Sparse2DArray<std::uint8_t> array;
    array.CompressSparseArray(static_cast<int>(entries.size()), xs.data(), ys.data(), values.data(),
                              defaultValue);
    return array;
}

Spans SpansOf(const Sparse2DArray<std::uint8_t>& array)
{
    Spans spans;
    // Both ends of a span are inclusive; a single cell has first equal to last.
    for (const auto& [y, list] : array.Spans())
        for (const auto& s : list) spans.emplace_back(y, s.first, s.last, s.value);
    return spans;
}

}  // namespace

TEST(Sparse2DArray, RunsAlongXBecomeSpans)
{
    struct Case
    {
        std::vector<Entry> entries;
        Spans spans;
    };
    // A run needs the same y, the same value and the next x: 5 and 6 join, while 8 starts a new
    // span because 7 is absent. As the last case shows, a caller must keep all cells of one y
    // together or lose the earlier ones.
    const Case cases[] = {
        {{{5, 0, 7}, {6, 0, 7}, {8, 0, 7}, {0, 1, 9}}, {{0, 5, 6, 7}, {0, 8, 8, 7}, {1, 0, 0, 9}}},
        // A change of value ends a run even between neighbours.
        {{{5, 0, 7}, {6, 0, 8}}, {{0, 5, 5, 7}, {0, 6, 6, 8}}},
        {{{3, 4, 2}}, {{4, 3, 3, 2}}},
        {{{-78, -78, 6}, {-77, -78, 6}}, {{-78, -78, -77, 6}}},
        // A run does not continue from one y to the next.
        {{{4, 0, 7}, {5, 1, 7}}, {{0, 4, 4, 7}, {1, 5, 5, 7}}},
        // Cells listed with the default value are kept like any other.
        {{{2, 2, 1}, {3, 2, 1}}, {{2, 2, 3, 1}}},
        // A y that comes back after another replaces its earlier spans.
        {{{0, 0, 7}, {0, 1, 8}, {9, 0, 5}}, {{0, 9, 9, 5}, {1, 0, 0, 8}}},
    };
    for (const Case& c : cases) EXPECT_EQ(SpansOf(Build(c.entries)), c.spans);
}

TEST(Sparse2DArray, ValuesAreTheSpansOrTheDefault)
{
    const auto array = Build({{5, 0, 7}, {6, 0, 7}, {8, 0, 7}, {0, 1, 9}, {-78, -78, 6}});
    EXPECT_EQ(array.Value(5, 0), 7);
    EXPECT_EQ(array.Value(6, 0), 7);
    // Lies between two spans of the same y, so finding the y is not enough to return a stored
    // value.
    EXPECT_EQ(array.Value(7, 0), 1);
    EXPECT_EQ(array.Value(8, 0), 7);
    EXPECT_EQ(array.Value(9, 0), 1);
    EXPECT_EQ(array.Value(0, 1), 9);
    EXPECT_EQ(array.Value(0, 2), 1);
    EXPECT_EQ(array.Value(-78, -78), 6);
    // The extremes of the 16-bit coordinates are valid lookups and fall back to the default.
    EXPECT_EQ(array.Value(-32768, 32767), 1);

    // No entries: only the default is set.
    const auto empty = Build({}, 4);
    EXPECT_TRUE(empty.Spans().empty());
    EXPECT_EQ(empty.Value(0, 0), 4);
}

TEST(Sparse2DArray, SecondFillReplacesOnlyTheYsItLists)
{
    std::vector<std::int16_t> xs = {1, 1}, ys = {0, 1};
    std::vector<std::uint8_t> values = {7, 8};
    Sparse2DArray<std::uint8_t> array;
    array.CompressSparseArray(2, xs.data(), ys.data(), values.data(), 1);
    std::int16_t x2 = 3, y2 = 1;
    std::uint8_t v2 = 9;
    // Row 1 is replaced as a whole, so its old cell at x = 1 is gone, while row 0 keeps its span.
    // The new default of 2 applies to the entire array, including rows this call does not list.
    array.CompressSparseArray(1, &x2, &y2, &v2, 2);
    EXPECT_EQ(array.Value(1, 0), 7);
    EXPECT_EQ(array.Value(1, 1), 2);
    EXPECT_EQ(array.Value(3, 1), 9);
    EXPECT_EQ(array.Value(5, 5), 2);
}
