/*
 * Writes small BAM files into a temporary directory, describes them in a data set and checks which
 * records two kinds of query return, and in what order. EntireFileQuery walks the files as they
 * are listed, while ZviFilterQuery goes through their indexes and applies a filter. A test
 * normally calls Listing to make the data set, opens a query on it and drains it with Holes, so
 * hole numbers stand for records throughout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bam/dataset/DataSet.h"
#include "bam/index/EntireFileQuery.h"
#include "bam/index/ZviColumnFilters.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviFilterQuery.h"
#include "bam/record/BamRecord.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ErrorOf;
using Zelvor::Test::PiecesOf;
using Zelvor::Test::Resource;
using Zelvor::Test::SubreadHeader;
using Zelvor::Test::SubreadSetXml;
using Zelvor::Test::subreadsMetaType;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteBam;

namespace {

// "b.bam" holds holes 1 and 2, "a.bam" holes 7 and 8, "empty.bam" nothing;
// all indexed.
class QueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file that sorts second by name holds the lower holes. Listed, name and hole order
        // can therefore be told apart: b.bam, a.bam read as listed gives 1, 2, 7, 8, but in name
        // order 7, 8, 1, 2.
        WriteBam(Path("b.bam"), SubreadHeader(), PiecesOf({1, 2}, false));
        WriteBam(Path("a.bam"), SubreadHeader(), PiecesOf({7, 8}, false));
        WriteBam(Path("empty.bam"), SubreadHeader(), {});
    }

    std::string Path(const std::string& name) const { return dir_.File(name); }

    // Keeps the order and the duplicates of names, since the tests depend on both. The filters
    // argument is XML text handed on to SubreadSetXml.
    DataSet Listing(const std::vector<std::string>& names, const std::string& filters = "") const
    {
        std::vector<Resource> resources;
        for (const auto& name : names) resources.push_back({subreadsMetaType, Path(name)});
        return DataSet::FromXml(SubreadSetXml(resources, filters));
    }

    TempDir dir_;
};

std::vector<int32_t> Holes(internal::QueryBase& query)
{
    std::vector<int32_t> holes;
    BamRecord record;
    while (query.GetNext(record)) holes.push_back(record.HoleNumber());
    // Asking once more after the end checks that an exhausted query stays exhausted.
    EXPECT_FALSE(query.GetNext(record));
    return holes;
}

}  // namespace

TEST_F(QueryTest, EntireFileQueryReadsTheFilesAsListed)
{
    struct Case
    {
        std::vector<std::string> names;
        std::vector<int32_t> holes;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"b.bam", "a.bam"}, {1, 2, 7, 8}},
        {{"a.bam", "empty.bam", "b.bam"}, {7, 8, 1, 2}},
        {{"b.bam", "b.bam"}, {1, 2, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        EntireFileQuery query{Listing(c.names)};
        EXPECT_EQ(Holes(query), c.holes);
    }
}

TEST_F(QueryTest, FilterQueryReadsEachFileOnceInNameOrder)
{
    struct Case
    {
        std::vector<std::string> names;
        ZviFilter filter;
        std::vector<int32_t> holes;
    };
    // In the fourth case a.bam comes first and yields 7, then b.bam yields 2, so the order of the
    // filter's own list {2, 7} has no effect.
    const std::vector<Case> cases = {
        {{}, ZviFilter{}, {}},
        {{"b.bam", "a.bam", "empty.bam"}, ZviFilter{}, {7, 8, 1, 2}},
        {{"b.bam", "b.bam"}, ZviFilter{}, {1, 2}},
        {{"b.bam", "a.bam"}, ZviZmwFilter{std::vector<int32_t>{2, 7}, Compare::EQUAL}, {7, 2}},
        {{"b.bam", "a.bam"}, ZviZmwFilter{int32_t{3}, Compare::GREATER_THAN}, {7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        ZviFilterQuery query{c.filter, Listing(c.names)};
        // Taken before reading and compared again afterwards: NumReads is the total accepted by
        // the filter, not the number still to come.
        const uint32_t accepted = query.NumReads();
        EXPECT_EQ(accepted, c.holes.size());
        EXPECT_EQ(Holes(query), c.holes);
        EXPECT_EQ(query.NumReads(), accepted);
    }
}

TEST_F(QueryTest, FilterQueryTakesTheDataSetsFilters)
{
    // The condition is zm < 8, with the sign escaped for XML. Of 7, 8, 1, 2 it drops only hole 8.
    const auto dataset = Listing({"a.bam", "b.bam"}, R"(  <pbds:Filters>
    <pbds:Filter>
      <base:Properties>
        <base:Property Name="zm" Operator="&lt;" Value="8"/>
      </base:Properties>
    </pbds:Filter>
  </pbds:Filters>
)");
    ZviFilterQuery query{dataset};
    EXPECT_EQ(Holes(query), (std::vector<int32_t>{7, 1, 2}));
}

TEST_F(QueryTest, FilterQueryNamesEveryFileWithoutAnIndex)
{
    WriteBam(Path("d.bam"), SubreadHeader(), PiecesOf({3}, false), false);
    WriteBam(Path("c.bam"), SubreadHeader(), PiecesOf({4}, false), false);
    // The error comes from the constructor, before any read. It lists c.bam before d.bam although
    // d.bam was given first, and leaves out the indexed a.bam.
    EXPECT_EQ(ErrorOf([&] {
                  ZviFilterQuery{ZviFilter{}, Listing({"d.bam", "a.bam", "c.bam"})};
              }),
              "failed to open ZviFilterCompositeBamReader because the following files are missing a ZVI "
              "file:\n  " +
                  Path("c.bam") + "\n  " + Path("d.bam") + "\n");
    // Reading every record needs no index.
    EntireFileQuery query{Listing({"d.bam", "c.bam"})};
    EXPECT_EQ(Holes(query), (std::vector<int32_t>{3, 4}));
}
