/*
 * Pins down what += does to whole datasets, to their metadata counts and to their list elements. A
 * dataset merge checks first that the two sides differ, that their kinds fit and that the right
 * side has a resource list; then it adds counts, unites resources, appends filters and nests the
 * right dataset under DataSets. The failure tests compare the left side before and after, since a
 * refused merge must leave it as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "bam/dataset/DataSetKinds.h"
#include "tests/bam/dataset/DataSetTestSupport.h"

using namespace Zelvor::BAM;
using namespace Zelvor::BAM::Test;

namespace {

std::vector<std::string> Labels(const internal::DataSetElement& element)
{
    std::vector<std::string> labels;
    for (const auto& child : element.Children()) labels.push_back(child->Label());
    return labels;
}

Filter OneFilter(const std::string& value)
{
    Filter filter;
    filter.Properties().Add(Property{"zm", value, "=="});
    return filter;
}

}  // namespace

TEST(Merge, AddsCountsUnitesResourcesAppendsFiltersAndNestsTheOther)
{
    // The left children are made in a different order from the one a merge creates them in, so the
    // label check below shows that existing children keep their places and only DataSets is
    // appended.
    SubreadSet left;
    left.ExternalResources().Add(ExternalResource{SUBREAD_BAM, "a.bam"});
    left.ExternalResources().Add(ExternalResource{SUBREAD_BAM, "b.bam"});
    left.Metadata(DataSetMetadata{"10", "1000"});
    left.Filters().Add(OneFilter("5"));

    SubreadSet right;
    right.ExternalResources().Add(ExternalResource{"Zelvor.Other", "b.bam"});  // already listed
    right.ExternalResources().Add(ExternalResource{SUBREAD_BAM, "d.bam"});
    right.ExternalResources().Add(ExternalResource{SUBREAD_BAM, "c.bam"});
    right.Metadata(DataSetMetadata{"5", "500"});
    right.Filters().Add(OneFilter("5"));

    left += right;

    EXPECT_EQ(left.Metadata().TotalLength(), "1500");
    EXPECT_EQ(left.Metadata().NumRecords(), "15");
    // The right side's b.bam is skipped, and its d.bam and c.bam follow in their own order, not
    // sorted.
    EXPECT_EQ(Ids(left.ExternalResources()), (std::vector<std::string>{"a.bam", "b.bam", "d.bam", "c.bam"}));
    EXPECT_EQ(left.ExternalResources()[1].MetaType(), SUBREAD_BAM);  // the left one stays
    EXPECT_EQ(left.Filters().Size(), 2u);                            // no duplicate check
    EXPECT_EQ(Labels(left),
              (std::vector<std::string>{"ExternalResources", "DataSetMetadata", "Filters", "DataSets"}));

    ASSERT_EQ(left.SubDataSets().Size(), 1u);
    const auto& nested = left.SubDataSets()[0];
    EXPECT_EQ(nested.Label(), "SubreadSet");
    // The nested dataset keeps the right side's id and its full resource list, including the b.bam
    // that the union left out.
    EXPECT_EQ(nested.Attribute("UniqueId"), right.Attribute("UniqueId"));
    EXPECT_EQ(Ids(nested.ExternalResources()), (std::vector<std::string>{"b.bam", "d.bam", "c.bam"}));
    EXPECT_EQ(nested.Metadata().TotalLength(), "500");
    EXPECT_EQ(nested.Filters().Size(), 1u);
}

TEST(Merge, MissingChildrenAreCreatedInMergeOrder)
{
    SubreadSet left;
    SubreadSet right;
    // Called only for its side effect: the non-const accessor creates the empty list, without
    // which the merge would throw.
    right.ExternalResources();
    left += right;
    EXPECT_EQ(Labels(left),
              (std::vector<std::string>{"DataSetMetadata", "ExternalResources", "Filters", "DataSets"}));
    EXPECT_EQ(left.Metadata().TotalLength(), "");
    // TotalLength and NumRecords are created even though neither side had a count, and both hold
    // empty text.
    EXPECT_EQ(left.Metadata().NumChildren(), 2u);
}

TEST(Merge, MetadataTakesTheSideThatHasACount)
{
    struct Case
    {
        std::string left, right, sum;
    };
    // An empty count gives way to the other side's, and two empty ones stay empty. The last row
    // reaches the largest unsigned 64-bit value, which must still pass as a valid sum.
    const std::vector<Case> cases = {
        {"1000", "500", "1500"},
        {"1000", "", "1000"},
        {"", "500", "500"},
        {"", "", ""},
        {"18446744073709551614", "1", "18446744073709551615"},
    };
    for (const auto& c : cases) {
        DataSetMetadata left{"1", c.left};
        left += DataSetMetadata{"2", c.right};
        EXPECT_EQ(left.TotalLength(), c.sum) << c.left << " + " << c.right;
        // Record counts are added independently of the length, so 1 + 2 gives 3 in each row.
        EXPECT_EQ(left.NumRecords(), "3");
    }

    SubreadSet withCounts;
    withCounts.Metadata(DataSetMetadata{"10", "1000"});
    SubreadSet withoutMetadata;
    withoutMetadata.ExternalResources();
    withCounts += withoutMetadata;
    EXPECT_EQ(withCounts.Metadata().TotalLength(), "1000");

    SubreadSet empty;
    SubreadSet counted;
    counted.ExternalResources();
    counted.Metadata(DataSetMetadata{"7", "70"});
    empty += counted;
    EXPECT_EQ(empty.Metadata().TotalLength(), "70");
    EXPECT_EQ(empty.Metadata().NumRecords(), "7");
}

TEST(Merge, CountsThatAreNotNumbersFailWithoutChangingTheBlock)
{
    // In turn: trailing text, a sign, a leading space, and a number one above the unsigned 64-bit
    // maximum.
    for (const std::string bad : {"12a", "-1", " 5", "18446744073709551616"}) {
        DataSetMetadata left{"1", "100"};
        // Parentheses rather than braces build the right operand, since a comma inside braces
        // would split the macro argument.
        EXPECT_THROW(left += DataSetMetadata("1", bad), std::runtime_error) << bad;
        EXPECT_EQ(left.TotalLength(), "100");
        // The record counts are valid, so a half-done addition would show up here as 2.
        EXPECT_EQ(left.NumRecords(), "1");
    }
    DataSetMetadata left{"18446744073709551615", "1"};
    EXPECT_EQ(ErrorOf([&] { left += DataSetMetadata("1", "1"); }),
              "dataset metadata NumRecords overflows when adding 18446744073709551615 and 1");
    // The lengths alone would add up to 2. Finding 1 shows that nothing is written until both sums
    // have succeeded.
    EXPECT_EQ(left.TotalLength(), "1");
}

// A generic DataSetBase may be merged into a SubreadSet, but a SubreadSet may not be merged into a
// generic one.
TEST(Merge, KindCheckIsOneSided)
{
    SubreadSet subreads;
    DataSetBase generic;
    generic.ExternalResources();
    EXPECT_NO_THROW(subreads += generic);

    SubreadSet other;
    // With the resource list present, a missing list cannot be the cause of the errors below.
    other.ExternalResources();
    DataSetBase genericLeft;
    EXPECT_EQ(ErrorOf([&] { genericLeft += other; }), "cannot merge different dataset types");
    AlignmentSet alignments;
    EXPECT_EQ(ErrorOf([&] { alignments += other; }), "cannot merge different dataset types");
    EXPECT_EQ(genericLeft.NumChildren(), 0u);
    EXPECT_EQ(alignments.NumChildren(), 0u);

    // Prefixes do not matter, only local names.
    auto prefixed = DataSetBase::Create("SubreadSet");
    prefixed->Label("zvds:SubreadSet");
    prefixed->ExternalResources();
    EXPECT_NO_THROW(subreads += *prefixed);
}

TEST(Merge, OtherWithoutResourceListFailsAndLeavesThisRootAlone)
{
    SubreadSet left;
    left.Metadata(DataSetMetadata{"1", "10"});
    SubreadSet right;
    right.Metadata(DataSetMetadata{"2", "20"});
    // The error comes before the counts are touched: the length stays 10 instead of 30, and no
    // child is added.
    EXPECT_THROW(left += right, std::out_of_range);
    EXPECT_EQ(left.Metadata().TotalLength(), "10");
    EXPECT_EQ(left.NumChildren(), 1u);
}

TEST(Merge, ARootCannotBeMergedIntoItself)
{
    SubreadSet root;
    // The list is there so that the self-merge check is what fails, not the lookup of resources.
    root.ExternalResources();
    EXPECT_EQ(ErrorOf([&] { root += root; }), "cannot merge a dataset into itself");
    EXPECT_EQ(root.NumChildren(), 1u);
}

TEST(Merge, ListOperators)
{
    Filters filters;
    filters.Add(OneFilter("1"));
    filters += filters;  // the count is taken first: doubles once
    EXPECT_EQ(filters.Size(), 2u);

    SubDataSets list;
    list += SubreadSet{};
    SubDataSets more;
    more += list;
    // Sub-datasets are appended without a duplicate check, so adding the same list twice gives two
    // entries.
    more += list;
    EXPECT_EQ(more.Size(), 2u);
    EXPECT_EQ(more[0].Label(), "SubreadSet");

    // Entries of another class are refused before anything is appended.
    Filters mixed;
    mixed.Add(OneFilter("1"));
    // It has the right label but the plain element class. As it comes second, an append that
    // checked entries one by one would already have copied the first filter.
    mixed.AppendChild(internal::DataSetElement{"Filter"});
    Filters target;
    EXPECT_THROW(target += mixed, std::runtime_error);
    EXPECT_EQ(target.Size(), 0u);

    ExternalResources resources;
    resources.AppendChild(internal::DataSetElement{"ExternalResource"});
    ExternalResources targetResources;
    EXPECT_THROW(targetResources += resources, std::runtime_error);
    // Add fails as well, although the new entry is fine, because the list already holds one of the
    // wrong class.
    EXPECT_THROW(resources.Add(ExternalResource{SUBREAD_BAM, "x.bam"}), std::runtime_error);
}
