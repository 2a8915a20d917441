/*
 * Checks which rows of a small fixed index are accepted by filters built from read group ids,
 * movie names and query names, and which inputs those filters refuse. The first three tests each
 * run a table of filters against the shared index and compare the accepted row numbers with the
 * expected ones. Refused input is turned into its message by a local helper, or checked by
 * exception type alone. The last test checks that a copied filter is independent of its source.
 */
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bam/index/ZviMovieNameFilter.h"
#include "bam/index/ZviQueryNameFilter.h"
#include "bam/index/ZviReadGroupFilter.h"
#include "tests/bam/index/ZviTestIndex.h"

using namespace Zelvor::BAM;
using Zelvor::Test::AcceptedRows;
using Zelvor::Test::IndexOf;
using Zelvor::Test::Rg;
using Rows = std::vector<size_t>;
using ::testing::HasSubstr;

namespace {

// The index rows carry these numbers and no movie name, so a filter given only a name has to
// arrive at the same numbers. The tests repeat some of the ids as text, which must change together
// with these.
const int32_t movie1Subread = Rg("3f58e5b8");
const int32_t movie1Scrap = Rg("176cc14e");
const int32_t movie1Zmw = Rg("3ad57f48");
const int32_t movie1Ccs = Rg("74a79dfd");
const int32_t movie1Transcript = Rg("f5c2839e");
const int32_t transcripts = Rg("e4927d21");
const int32_t movie2Subread = Rg("fcb0fe8e");

// Built on the first call, which comes from inside a test, so the constants above are already set.
const ZviRawData& Index()
{
    // Expectations refer to rows by position, so a row inserted in the middle shifts them.
    // Neighbours differ in little: rows 0 and 1 only in qEnd, rows 0, 2 and 3 only in read group,
    // rows 8 and 9 only in bcReverse.
    static const ZviRawData index = IndexOf({
        {.rgId = movie1Subread, .hole = 7, .qStart = 100, .qEnd = 200},                                  // 0
        {.rgId = movie1Subread, .hole = 7, .qStart = 100, .qEnd = 300},                                  // 1
        {.rgId = movie1Scrap, .hole = 7, .qStart = 100, .qEnd = 200},                                    // 2
        {.rgId = movie1Zmw, .hole = 7, .qStart = 100, .qEnd = 200},                                      // 3
        {.rgId = movie1Ccs, .hole = 7, .qStart = 0, .qEnd = 5000},                                       // 4
        {.rgId = movie1Ccs, .hole = 8, .qStart = 0, .qEnd = 100},                                        // 5
        {.rgId = movie1Transcript, .hole = 7, .qStart = 0, .qEnd = 900},                                 // 6
        {.rgId = transcripts, .hole = 7, .qStart = 0, .qEnd = 900},                                      // 7
        {.rgId = movie2Subread, .hole = 7, .qStart = 100, .qEnd = 200, .bcForward = 3, .bcReverse = 5},  // 8
        {.rgId = movie2Subread, .hole = 7, .qStart = 100, .qEnd = 200, .bcForward = 3, .bcReverse = 6},  // 9
    });
    return index;
}

// Expected rows of the NOT_EQUAL cases, in ascending order: AllBut({8}) gives 0 to 7 and 9.
Rows AllBut(const Rows& excluded)
{
    Rows rows;
    for (size_t row = 0; row < Index().numReads_; ++row) {
        if (std::find(excluded.begin(), excluded.end(), row) == excluded.end()) rows.push_back(row);
    }
    return rows;
}

// Builds the filter and also asks it about one row, so an error counts whether it is thrown at
// construction or at lookup. Without an exception the result is "no error", which matches none of
// the expected messages.
template <typename Make>
std::string ErrorOf(Make make)
{
    try {
        const ZviFilter filter = make();
        filter.Accepts(Index(), 0);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// The accepted rows are compared as a vector, so their order matters as well; name is printed when
// a case fails.
struct Case
{
    const char* name;
    ZviFilter filter;
    Rows accepted;
};

}  // namespace

TEST(ZviLookupFilters, ReadGroupFilterMatchesIdsAndTheirBarcodes)
{
    // Rows 8 and 9 share a read group, so only the barcodes tell them apart: 3--5 accepts row 8,
    // and its NOT_EQUAL form still accepts row 9. Listing the plain id beside 3--6 does not widen
    // the match to row 8.
    const Case cases[] = {
        {"id text", ZviReadGroupFilter{std::string{"3f58e5b8"}, Compare::EQUAL}, {0, 1}},
        {"number", ZviReadGroupFilter{movie1Subread, Compare::EQUAL}, {0, 1}},
        {"numbers",
         ZviReadGroupFilter{std::vector<int32_t>{movie1Subread, movie1Scrap}, Compare::EQUAL},
         {0, 1, 2}},
        {"id with barcodes", ZviReadGroupFilter{std::string{"fcb0fe8e/3--5"}, Compare::EQUAL}, {8}},
        {"id with barcodes, not equal", ZviReadGroupFilter{std::string{"fcb0fe8e/3--5"}, Compare::NOT_EQUAL},
         AllBut({8})},
        {"barcodes of one listing bind every listing of the number",
         ZviReadGroupFilter{std::vector<std::string>{"fcb0fe8e", "fcb0fe8e/3--6"}, Compare::EQUAL},
         {9}},
        {"read group", ZviReadGroupFilter{ReadGroupInfo{}.Id("3f58e5b8"), Compare::NOT_EQUAL},
         AllBut({0, 1})},
    };
    for (const auto& c : cases) EXPECT_EQ(AcceptedRows(c.filter, Index()), c.accepted) << c.name;

    EXPECT_EQ(
        ErrorOf([] {
            return ZviReadGroupFilter{movie1Subread, Compare::LESS_THAN};
        }),
        "Unsupported compare type for this property. Read group filter can only compare EQUAL or NOT_EQUAL");
    // Parentheses, not braces, because the macro would split its arguments at a comma that stands
    // only inside braces.
    EXPECT_THROW(ZviReadGroupFilter(std::string{"xyz"}, Compare::EQUAL), std::invalid_argument);
    EXPECT_THAT(ErrorOf([] {
                    return ZviReadGroupFilter{std::string{"3f58e5b8/3-5"}, Compare::EQUAL};
                }),
                HasSubstr("could not fetch barcodes from malformatted read group ID: 3f58e5b8/3-5"));
}

TEST(ZviLookupFilters, MovieNameFilterCoversTheMoviesReadGroups)
{
    // NOT_EQUAL negates the match for movie2 alone, so it accepts rows 3 and 6 although the movie1
    // filter leaves them out.
    const Case cases[] = {
        // Not the ZMW or TRANSCRIPT read groups of the movie.
        {"movie", ZviMovieNameFilter{"movie1", Compare::EQUAL}, {0, 1, 2, 4, 5}},
        {"transcripts", ZviMovieNameFilter{"transcript", Compare::EQUAL}, {7}},
        {"list",
         ZviMovieNameFilter{std::vector<std::string>{"movie1", "transcript"}, Compare::EQUAL},
         {0, 1, 2, 4, 5, 7}},
        {"not equal", ZviMovieNameFilter{"movie2", Compare::NOT_EQUAL}, AllBut({8, 9})},
    };
    for (const auto& c : cases) EXPECT_EQ(AcceptedRows(c.filter, Index()), c.accepted) << c.name;

    EXPECT_EQ(ErrorOf([] {
                  return ZviMovieNameFilter{"movie1", Compare::LESS_THAN};
              }),
              "unsupported compare type on movie name filter");
}

TEST(ZviLookupFilters, QueryNameFilterFindsNamedRecords)
{
    // For movie1/7/100_200, row 1 fails on its end of 300, and rows 8 and 9 fail on their movie
    // despite the same hole and range. Names without a range match on hole and read group, so
    // movie1/7/ccs finds row 4 with its 0 to 5000. An unknown hole accepts nothing and is no
    // error.
    const Case cases[] = {
        // The subread name matches its range in every non-CCS read group of the movie.
        {"subread", ZviQueryNameFilter{"movie1/7/100_200", Compare::EQUAL}, {0, 2, 3}},
        {"other range", ZviQueryNameFilter{"movie1/7/100_300", Compare::EQUAL}, {1}},
        {"ccs lists the whole ZMW", ZviQueryNameFilter{"movie1/7/ccs", Compare::EQUAL}, {4}},
        {"transcript lists the whole ZMW", ZviQueryNameFilter{"transcript/7", Compare::EQUAL}, {7}},
        {"list across movies",
         ZviQueryNameFilter{std::vector<std::string>{"movie1/7/100_300", "movie2/7/100_200", "movie1/8/ccs"},
                            Compare::EQUAL},
         {1, 5, 8, 9}},
        {"not equal", ZviQueryNameFilter{"movie1/7/100_200", Compare::NOT_EQUAL}, AllBut({0, 2, 3})},
        {"unknown hole number", ZviQueryNameFilter{"movie1/9/100_200", Compare::EQUAL}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(AcceptedRows(c.filter, Index()), c.accepted) << c.name;

    struct Bad
    {
        const char* name;
        const char* message;
    };
    // The first two names lack a range written with an underscore; the last two have one part too
    // many for their kind, and each kind has its own message.
    const Bad badNames[] = {
        {"movie1/7", "requested QNAME (movie1/7) is not a valid Zelvor BAM QNAME."},
        {"movie1/7/100-200", "requested QNAME (movie1/7/100-200) is not a valid Zelvor BAM QNAME."},
        {"transcript/7/x", "requested QNAME (transcript/7/x) is not valid for Zelvor transcript reads."},
        {"movie1/7/ccs/fwd", "requested QNAME (movie1/7/ccs/fwd) is not valid for Zelvor CCS reads."},
    };
    for (const auto& bad : badNames) {
        EXPECT_THAT(ErrorOf([&] {
                        return ZviQueryNameFilter{bad.name, Compare::EQUAL};
                    }),
                    HasSubstr(std::string{"ZviQueryNameFilter error: "} + bad.message));
    }
    // The shape of these names is right, but the hole number or the range end is not a number.
    EXPECT_THROW(ZviQueryNameFilter("movie1/x/1_2", Compare::EQUAL), std::invalid_argument);
    EXPECT_THROW(ZviQueryNameFilter("movie1/7/1_y", Compare::EQUAL), std::invalid_argument);
    EXPECT_EQ(ErrorOf([] {
                  return ZviQueryNameFilter{"movie1/7/100_200", Compare::LESS_THAN};
              }),
              "unsupported compare type on query name filter");
}

TEST(ZviLookupFilters, QueryNameFilterCopiesAnswerAlike)
{
    const ZviQueryNameFilter original{"movie1/7/100_200", Compare::EQUAL};
    ZviQueryNameFilter copy = original;
    EXPECT_EQ(AcceptedRows(copy, Index()), AcceptedRows(original, Index()));
    // Assignment must replace the old lookup rather than add to it, and must not reach the
    // original, which is asked again afterwards.
    copy = ZviQueryNameFilter{"movie1/7/ccs", Compare::EQUAL};
    // Braces make a list holding row 4; Rows(4) would be four zeros.
    EXPECT_EQ(AcceptedRows(copy, Index()), Rows{4});
    EXPECT_EQ(AcceptedRows(original, Index()), (Rows{0, 2, 3}));
}
