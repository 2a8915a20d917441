#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bam/index/ZviBarcodeFilters.h"
#include "bam/index/ZviColumnFilters.h"
#include "bam/index/ZviComputedFilters.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviReadGroupFilter.h"
#include "bam/index/ZviZmwModuloFilter.h"
#include "bam/record/LocalContextFlags.h"
#include "tests/bam/index/ZviTestIndex.h"

using namespace Zelvor::BAM;
using Zelvor::Test::AcceptedRows;
using Zelvor::Test::IndexOf;
using Zelvor::Test::TestRow;
using Rows = std::vector<size_t>;

namespace {

ZviRawData HoleNumbers(const std::vector<int32_t>& holes)
{
    std::vector<TestRow> rows;
    for (const auto hole : holes) rows.push_back(TestRow{.hole = hole});
    return IndexOf(rows);
}

std::string ErrorOf(const ZviFilter& filter, const ZviRawData& index)
{
    try {
        filter.Accepts(index, 0);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(ZviFilter, CompositionDecidesByIntersectionOrUnion)
{
    const auto index = HoleNumbers({1, 2, 3, 4});
    const ZviFilter below3 = ZviZmwFilter{3, Compare::LESS_THAN};
    const ZviFilter even = ZviZmwFilter{std::vector<int32_t>{2, 4}, Compare::EQUAL};
    const ZviFilter none = ZviZmwFilter{std::vector<int32_t>{}, Compare::EQUAL};

    struct Case
    {
        const char* name;
        ZviFilter filter;
        Rows accepted;
    };
    const Case cases[] = {
        {"empty intersection", ZviFilter{ZviFilter::INTERSECT}, {0, 1, 2, 3}},
        {"empty union", ZviFilter{ZviFilter::UNION}, {0, 1, 2, 3}},
        {"union of nothing", ZviFilter::Union({}), {0, 1, 2, 3}},
        {"only member an empty filter", ZviFilter{ZviFilter::UNION}.Add(ZviFilter{}), {0, 1, 2, 3}},
        {"union of one filter rejecting all", ZviFilter::Union({none}), {}},
        {"intersection", ZviFilter::Intersection({below3, even}), {1}},
        {"union", ZviFilter::Union({below3, even}), {0, 1, 3}},
        {"nested",
         ZviFilter::Union({ZviFilter::Intersection({below3, even}), ZviZmwFilter{4, Compare::EQUAL}}),
         {1, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(AcceptedRows(c.filter, index), c.accepted) << c.name;

    EXPECT_TRUE(ZviFilter{}.IsEmpty());
    EXPECT_FALSE(ZviFilter{}.Add(ZviFilter{}).IsEmpty()) << "a nested empty filter is a member";
    EXPECT_EQ(ErrorOf(ZviFilter{static_cast<ZviFilter::CompositionType>(2)}.Add(below3), index),
              "invalid composite filter type in ZviFilterPrivate::Accepts");
}

TEST(ZviFilter, CopiesAreDeep)
{
    const auto index = HoleNumbers({1, 2});
    ZviFilter original = ZviZmwFilter{1, Compare::EQUAL};
    ZviFilter copy = original;
    copy.Add(ZviZmwFilter{2, Compare::EQUAL});
    EXPECT_EQ(AcceptedRows(original, index), Rows{0});
    EXPECT_EQ(AcceptedRows(copy, index), Rows{});

    ZviFilter assigned;
    assigned = copy;
    EXPECT_EQ(AcceptedRows(assigned, index), Rows{});
    ZviFilter moved = std::move(copy);
    EXPECT_EQ(AcceptedRows(moved, index), Rows{});
}

TEST(ZviFilter, ColumnFiltersCompareTheirColumnInItsOwnType)
{
    const auto index = IndexOf({
        {.rgId = 1, .hole = 5, .qStart = 0, .qEnd = 50, .rq = 1.5f, .cx = 2},
        {.rgId = 2,
         .hole = 7,
         .qStart = 100,
         .qEnd = 300,
         .rq = -0.2f,
         .cx = 4,
         .tId = 0,
         .tStart = 10,
         .tEnd = 90,
         .aStart = 100,
         .aEnd = 180,
         .bcForward = 3,
         .bcReverse = 9,
         .bcQual = 60},
        {.rgId = 3,
         .hole = 9,
         .qStart = 7,
         .qEnd = 8,
         .rq = 0.9f,
         .cx = 3,
         .tId = 1,
         .tStart = 0x80000000,
         .tEnd = 0x80000010,
         .aStart = 7,
         .aEnd = 8,
         .bcForward = 9,
         .bcReverse = 3,
         .bcQual = 20},
    });
    struct Case
    {
        const char* name;
        ZviFilter filter;
        Rows accepted;
    };
    const Case cases[] = {
        {"zm list", ZviZmwFilter{std::vector<int32_t>{5, 7}, Compare::EQUAL}, {0, 1}},
        {"zm not in list", ZviZmwFilter{std::vector<int32_t>{5, 7}, Compare::NOT_EQUAL}, {2}},
        {"empty list, equal", ZviZmwFilter{std::vector<int32_t>{}, Compare::EQUAL}, {}},
        {"empty list, not equal", ZviZmwFilter{std::vector<int32_t>{}, Compare::NOT_EQUAL}, {0, 1, 2}},
        {"zm >= 7", ZviZmwFilter{7, Compare::GREATER_THAN_EQUAL}, {1, 2}},
        {"qs signed", ZviQueryStartFilter{-1, Compare::GREATER_THAN}, {0, 1, 2}},
        {"qe", ZviQueryEndFilter{50, Compare::LESS_THAN_EQUAL}, {0, 2}},
        {"as unsigned", ZviAlignedStartFilter{0, Compare::GREATER_THAN}, {0, 1, 2}},
        {"ae", ZviAlignedEndFilter{180, Compare::EQUAL}, {1}},
        {"ts unsigned above 2^31", ZviReferenceStartFilter{0x7FFFFFFF, Compare::GREATER_THAN}, {0, 2}},
        {"te", ZviReferenceEndFilter{100, Compare::LESS_THAN}, {1}},
        {"tId signed", ZviReferenceIdFilter{0, Compare::LESS_THAN}, {0}},
        {"rq clamped above and below", ZviReadAccuracyFilter{0.9f, Compare::GREATER_THAN_EQUAL}, {0, 2}},
        {"rq of 0 matches a clamped negative", ZviReadAccuracyFilter{0.0f, Compare::EQUAL}, {1}},
        {"rq value clamped", ZviReadAccuracyFilter{2.0f, Compare::EQUAL}, {0}},
        {"cx contains any flag",
         ZviLocalContextFilter{ADAPTER_BEFORE | ADAPTER_AFTER, Compare::CONTAINS},
         {0, 2}},
        {"cx contains none", ZviLocalContextFilter{3, Compare::NOT_CONTAINS}, {1}},
        {"cx equal", ZviLocalContextFilter{3, Compare::EQUAL}, {2}},
        {"cx list", ZviLocalContextFilter{std::vector<uint8_t>{2, 4}, Compare::EQUAL}, {0, 1}},
        {"bc either side", ZviBarcodeFilter{3, Compare::EQUAL}, {1, 2}},
        {"bc both sides", ZviBarcodesFilter{3, 9, Compare::EQUAL}, {1}},
        {"bcf signed", ZviBarcodeForwardFilter{0, Compare::LESS_THAN}, {0}},
        {"bcr", ZviBarcodeReverseFilter{std::vector<int16_t>{3, -1}, Compare::EQUAL}, {0, 2}},
        {"bq unsigned: -1 reads 255", ZviBarcodeQualityFilter{50, Compare::GREATER_THAN}, {0, 1}},
        {"aligned length", ZviAlignedLengthFilter{80, Compare::EQUAL}, {1}},
        {"query length", ZviQueryLengthFilter{std::vector<int32_t>{1, 50}, Compare::EQUAL}, {0, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(AcceptedRows(c.filter, index), c.accepted) << c.name;
}

TEST(ZviFilter, UnsupportedComparisonsFailWhenARowIsTested)
{
    const auto index = HoleNumbers({1});
    const ZviFilter bitTestOnNumber = ZviAlignedEndFilter{100, Compare::CONTAINS};
    EXPECT_EQ(ErrorOf(bitTestOnNumber, IndexOf({{.aEnd = 5}})), "unsupported compare type requested");
    EXPECT_EQ(ErrorOf(ZviLocalContextFilter{1, static_cast<Compare::Type>(9)}, index),
              "unsupported compare type requested");
    EXPECT_EQ(ErrorOf(ZviZmwFilter{std::vector<int32_t>{1}, Compare::LESS_THAN}, index),
              "unsupported compare type on multivalue filter");
    EXPECT_EQ(ErrorOf(ZviLocalContextFilter{std::vector<uint8_t>{1}, Compare::CONTAINS}, index),
              "unsupported compare type on multivalue filter");
}

// A filter on data the index lacks fails on its first row, naming the index
// and what it lacks rather than quoting a bounds check.
TEST(ZviFilter, ColumnsOfAnAbsentSectionAreOutOfRange)
{
    auto index = HoleNumbers({1});
    index.filename_ = "in.subreads.bam.zvi";
    index.sections_ = 0;
    index.mappedData_ = {};
    index.barcodeData_ = {};
    const std::string noAlignments =
        "the read index in.subreads.bam.zvi holds no alignment data (its records are unaligned), so a filter "
        "on alignment values cannot be applied to it";
    const std::string noBarcodes =
        "the read index in.subreads.bam.zvi holds no barcode data (its records carry none), so a filter on "
        "barcode values cannot be applied to it";
    const std::pair<ZviFilter, std::string> cases[] = {
        {ZviReferenceIdFilter{0, Compare::EQUAL}, noAlignments},
        {ZviReferenceStartFilter{0, Compare::EQUAL}, noAlignments},
        {ZviAlignedEndFilter{0, Compare::EQUAL}, noAlignments},
        {ZviIdentityFilter{0.5f, Compare::EQUAL}, noAlignments},
        {ZviAlignedLengthFilter{1, Compare::EQUAL}, noAlignments},
        {ZviBarcodeFilter(1, Compare::EQUAL), noBarcodes},
        {ZviBarcodeQualityFilter{50, Compare::GREATER_THAN}, noBarcodes},
        {ZviReadGroupFilter{std::string{"12345678/1--2"}, Compare::EQUAL}, noBarcodes},
    };
    index.basicData_.rgId_ = {Zelvor::Test::Rg("12345678")};
    for (const auto& [filter, message] : cases) {
        EXPECT_THROW(filter.Accepts(index, 0), std::out_of_range);
        EXPECT_EQ(ErrorOf(filter, index), message);
    }
    EXPECT_THROW(ZviFilter{ZviZmwFilter(1, Compare::EQUAL)}.Accepts(index, 1), std::out_of_range);
}

TEST(ZviFilter, ComputedLengthsWrapAsTheirArithmeticDoes)
{
    const auto index = IndexOf({
        {.qStart = 200, .qEnd = 100, .aStart = 20, .aEnd = 10},
        {.qStart = 0, .qEnd = 100, .aStart = 0, .aEnd = 100},
    });
    EXPECT_EQ(AcceptedRows(ZviAlignedLengthFilter{0xFFFFFFF6, Compare::EQUAL}, index), Rows{0});
    EXPECT_EQ(AcceptedRows(ZviQueryLengthFilter{-100, Compare::EQUAL}, index), Rows{0});
    EXPECT_EQ(AcceptedRows(ZviQueryLengthFilter{0, Compare::GREATER_THAN}, index), Rows{1});
}

TEST(ZviFilter, IdentityCountsMismatchesDeletionsAndInsertions)
{
    const auto index = IndexOf({
        // 90 matches, 5 mismatches, 5 deleted (tEnd - tStart = 100), 10 inserted (aEnd - aStart = 105), query
        // 100
        {.qStart = 0,
         .qEnd = 100,
         .tId = 0,
         .tStart = 0,
         .tEnd = 100,
         .aStart = 0,
         .aEnd = 105,
         .nM = 90,
         .nMM = 5},
        // perfect
        {.qStart = 0, .qEnd = 10, .tId = 0, .tStart = 0, .tEnd = 10, .aStart = 0, .aEnd = 10, .nM = 10},
        // query length 0 and no errors: NaN, which equals nothing
        {.qStart = 5, .qEnd = 5, .tId = 0, .tStart = 0, .tEnd = 0, .aStart = 0, .aEnd = 0},
        // query length 0 with a mismatch: minus infinity
        {.qStart = 5, .qEnd = 5, .tId = 0, .tStart = 0, .tEnd = 1, .aStart = 0, .aEnd = 1, .nMM = 1},
    });
    EXPECT_EQ(AcceptedRows(ZviIdentityFilter{0.8f, Compare::EQUAL}, index), Rows{0});
    EXPECT_EQ(AcceptedRows(ZviIdentityFilter{1.0f, Compare::EQUAL}, index), Rows{1});
    EXPECT_EQ(AcceptedRows(ZviIdentityFilter{0.8f, Compare::GREATER_THAN_EQUAL}, index), (Rows{0, 1}));
    EXPECT_EQ(AcceptedRows(ZviIdentityFilter{0.8f, Compare::NOT_EQUAL}, index), (Rows{1, 2, 3}));
    EXPECT_EQ(AcceptedRows(ZviIdentityFilter{-std::numeric_limits<float>::infinity(), Compare::EQUAL}, index),
              Rows{3});
}

TEST(ZviFilter, ModuloFilterTakesRemaindersOfTheHoleNumberHash)
{
    const auto index = HoleNumbers({5, 15, 12345, 12346, 0, 1, 2, 65536, 65537, -1});
    const ZviFilter cast{ZviZmwModuloFilter{10, 5, ZmwHashType::UINT32_CAST, Compare::EQUAL}};
    EXPECT_EQ(AcceptedRows(cast, index), (Rows{0, 1, 2, 9})) << "-1 is 4294967295 unsigned";

    struct Case
    {
        int32_t hole;
        uint32_t remainder;
    };
    const Case combined[] = {{0, 6}, {1, 2}, {2, 2}, {65536, 0}, {65537, 4}};
    for (const auto& c : combined) {
        EXPECT_EQ(
            ZviZmwModuloFilter::Hash(static_cast<uint32_t>(c.hole), ZmwHashType::BOOST_HASH_COMBINE) % 10,
            c.remainder)
            << c.hole;
    }
    const ZviFilter remainder2{ZviZmwModuloFilter{10, 2, ZmwHashType::BOOST_HASH_COMBINE, Compare::EQUAL}};
    EXPECT_EQ(AcceptedRows(remainder2, HoleNumbers({0, 1, 2, 65536, 65537})), (Rows{1, 2}));
    const ZviFilter below2{ZviZmwModuloFilter{10, 2, ZmwHashType::BOOST_HASH_COMBINE, Compare::LESS_THAN}};
    EXPECT_EQ(AcceptedRows(below2, HoleNumbers({0, 1, 65536})), Rows{2});

    EXPECT_EQ(ErrorOf(ZviZmwModuloFilter{10, 2, static_cast<ZmwHashType>(2), Compare::CONTAINS}, index),
              "unsupported filter hash type");
    EXPECT_EQ(ErrorOf(ZviZmwModuloFilter{10, 2, ZmwHashType::UINT32_CAST, Compare::CONTAINS}, index),
              "unsupported compare type requested");
    EXPECT_THROW(ZviZmwModuloFilter(0, 0, ZmwHashType::UINT32_CAST, Compare::EQUAL), std::runtime_error);
}

// A filter that reads nothing but the hole number tells which hole numbers
// it accepts: exactly those whose rows it accepts. Any other column, or a
// hash of the hole number, leaves the answer to the rows.
TEST(ZviFilter, FiltersOnHoleNumbersAloneTellWhichTheyAccept)
{
    const auto zmw = [](int32_t value, Compare::Type cmp) { return ZviFilter{ZviZmwFilter{value, cmp}}; };
    const auto list = [](std::vector<int32_t> values, Compare::Type cmp) {
        return ZviFilter{ZviZmwFilter{std::move(values), cmp}};
    };
    const std::vector<std::pair<std::string, ZviFilter>> decided = {
        {"empty", ZviFilter{}},
        {"empty union", ZviFilter{ZviFilter::UNION}},
        {"== 5", zmw(5, Compare::EQUAL)},
        {"!= 5", zmw(5, Compare::NOT_EQUAL)},
        {"< 5", zmw(5, Compare::LESS_THAN)},
        {"<= 5", zmw(5, Compare::LESS_THAN_EQUAL)},
        {"> 5", zmw(5, Compare::GREATER_THAN)},
        {">= 5", zmw(5, Compare::GREATER_THAN_EQUAL)},
        {"< lowest", zmw(std::numeric_limits<int32_t>::min(), Compare::LESS_THAN)},
        {"> highest", zmw(std::numeric_limits<int32_t>::max(), Compare::GREATER_THAN)},
        {"in 3, 9, 3", list({3, 9, 3}, Compare::EQUAL)},
        {"not in 3, 9", list({3, 9}, Compare::NOT_EQUAL)},
        {"in nothing", list({}, Compare::EQUAL)},
        {"2 to 8 and not 6",
         ZviFilter::Intersection({zmw(2, Compare::GREATER_THAN_EQUAL), zmw(8, Compare::LESS_THAN_EQUAL),
                                  zmw(6, Compare::NOT_EQUAL)})},
        {"<= 1 or 4 or > 9", ZviFilter::Union({zmw(1, Compare::LESS_THAN_EQUAL), zmw(4, Compare::EQUAL),
                                               zmw(9, Compare::GREATER_THAN)})},
        {"nested", ZviFilter::Union({ZviFilter::Intersection({zmw(3, Compare::GREATER_THAN), ZviFilter{}}),
                                     ZviFilter{ZviFilter::UNION}})},
    };
    std::vector<int32_t> holes = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    for (int32_t h = -3; h <= 12; ++h) holes.push_back(h);
    const ZviRawData index = HoleNumbers(holes);
    for (const auto& [what, filter] : decided) {
        const auto accepted = filter.AcceptedHoleNumbers();
        ASSERT_TRUE(accepted.has_value()) << what;
        for (size_t row = 0; row < holes.size(); ++row)
            EXPECT_EQ(accepted->Contains(holes[row]), filter.Accepts(index, row))
                << what << " " << holes[row];
    }

    const std::vector<std::pair<std::string, ZviFilter>> undecided = {
        {"read accuracy", ZviFilter{ZviReadAccuracyFilter{0.9f, Compare::GREATER_THAN_EQUAL}}},
        {"hole number and read accuracy",
         ZviFilter::Intersection(
             {zmw(5, Compare::LESS_THAN), ZviFilter{ZviReadAccuracyFilter{0.9f, Compare::EQUAL}}})},
        {"hole number or context flags",
         ZviFilter::Union(
             {zmw(5, Compare::LESS_THAN), ZviFilter{ZviLocalContextFilter{1, Compare::CONTAINS}}})},
        {"hashed hole number",
         ZviFilter{ZviZmwModuloFilter{10, 5, ZmwHashType::UINT32_CAST, Compare::EQUAL}}},
        {"barcode", ZviFilter{ZviBarcodeFilter{3, Compare::EQUAL}}},
        {"a comparison the rows refuse", zmw(5, Compare::CONTAINS)},
        {"a list comparison the rows refuse", list({5}, Compare::LESS_THAN)},
    };
    for (const auto& [what, filter] : undecided)
        EXPECT_FALSE(filter.AcceptedHoleNumbers().has_value()) << what;
}
