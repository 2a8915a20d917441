/*
 * Checks how dataset filters become genomic intervals. The fixture writes BAM files that hold
 * nothing but a header, attaches filters to an in-memory dataset and compares the intervals,
 * flattened to one string, with the expected text. Requests that cannot be read as a region are
 * compared by their exact error message. The last test takes the filters from an XML document
 * instead, and shows that asking for intervals can change the dataset's tree.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/Filter.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/SamtoolsFixture.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;

namespace {

// One filter as (name, operator, value) properties.
using FilterSpec = std::vector<std::tuple<std::string, std::string, std::string>>;

// The separator follows the last interval too, so expected strings end in a space and an empty
// result is "".
std::string Text(const std::vector<GenomicInterval>& intervals)
{
    std::string text;
    for (const auto& i : intervals)
        text += i.Name() + ":" + std::to_string(i.Start()) + "-" + std::to_string(i.Stop()) + " ";
    return text;
}

// a.bam and b.bam share chr1 (1000) and chr2 (500), listed in other orders;
// c.bam gives chr1 another length.
class DataSetGenomicIntervals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // chr2 comes before chr1 here, so results in name order cannot simply follow this header.
        WriteBam("a.bam", {{"chr2", 500}, {"chr1", 1000}});
        WriteBam("b.bam", {{"chr1", 1000}, {"chr2", 500}, {"chr3", 20}});
        // Conflicts with a.bam over chr1 by a single base, so it is used where an error is
        // expected.
        WriteBam("c.bam", {{"chr1", 1001}});
    }

    // Writes one @SQ line per reference, in the order given, and no records, so reference lengths
    // can come from the header alone.
    void WriteBam(const std::string& name, const std::vector<std::pair<std::string, int>>& references)
    {
        std::string sam = "@HD\tVN:1.6\tSO:unknown\n";
        for (const auto& [reference, length] : references)
            sam += "@SQ\tSN:" + reference + "\tLN:" + std::to_string(length) + "\n";
        Zelvor::Test::WriteWithSamtools(sam, dir_.File(name));
    }

    // Properties within one filter narrow the same region together, while separate filters
    // contribute regions that are united. The names are looked up in the temporary directory.
    DataSet WithFilters(const std::vector<std::string>& bams, const std::vector<FilterSpec>& filters)
    {
        std::vector<std::string> paths;
        for (const auto& bam : bams) paths.push_back(dir_.File(bam));
        DataSet dataset{paths};
        for (const auto& properties : filters) {
            Filter filter;
            for (const auto& [name, op, value] : properties)
                filter.Properties().Add(Property{name, value, op});
            dataset.Root().Filters().Add(filter);
        }
        return dataset;
    }

    Zelvor::Test::TempDir dir_;
};

}  // namespace

TEST_F(DataSetGenomicIntervals, FiltersSelectRegionsUnitedPerReference)
{
    // Intervals are half-open, so the two strict bounds carry over unchanged: a start below 600
    // and an end above 100 give 100-600.
    const FilterSpec chr1From100To600 = {
        {"rname", "=", "chr1"}, {"tstart", "<", "600"}, {"tend", ">", "100"}};
    struct Case
    {
        std::string what;
        std::vector<FilterSpec> filters;
        std::string intervals;
    };
    // An inclusive bound widens the region by one: "<= 600" equals "< 601" and ">= 100" equals ">
    // 99", hence 99-601. Results are clipped to the reference, so 2000 becomes 1000 on chr1 and -5
    // becomes 0. A start below 100 with an end above 500 would give 500-100, which yields no
    // interval. The extreme values are the limits of a 32-bit int, where widening by one must not
    // wrap round.
    const std::vector<Case> cases = {
        {"no filters: every reference whole, once", {}, "chr1:0-1000 chr2:0-500 chr3:0-20 "},
        {"one filter", {chr1From100To600}, "chr1:100-600 "},
        {"inclusive bounds",
         {{{"rname", "=", "chr1"}, {"tstart", "<=", "600"}, {"tend", ">=", "100"}}},
         "chr1:99-601 "},
        {"touching ranges join",
         {chr1From100To600, {{"rname", "=", "chr1"}, {"tstart", "<", "900"}, {"tend", ">", "600"}}},
         "chr1:100-900 "},
        {"disjoint ranges stay apart, in order",
         {{{"rname", "=", "chr1"}, {"tstart", "<", "900"}, {"tend", ">", "700"}}, chr1From100To600},
         "chr1:100-600 chr1:700-900 "},
        {"references in name order",
         {{{"rname", "=", "chr2"}}, chr1From100To600},
         "chr1:100-600 chr2:0-500 "},
        {"bound past the reference end", {{{"rname", "=", "chr1"}, {"tstart", "<", "2000"}}}, "chr1:0-1000 "},
        {"bounds that exclude each other",
         {{{"rname", "=", "chr1"}, {"tstart", "<", "100"}, {"tend", ">", "500"}}},
         ""},
        {"signed values",
         {{{"tstart", "<", "+600"}, {"tend", ">", "-5"}, {"rname", "=", "chr3"}}},
         "chr3:0-20 "},
        {"bounds at the ends of the number range",
         {{{"rname", "=", "chr3"}, {"tstart", "<=", "2147483647"}, {"tend", ">=", "-2147483648"}}},
         "chr3:0-20 "},
    };
    for (const auto& c : cases) {
        // chr1 and chr2 are in both headers with equal lengths and must still appear once; chr3
        // comes from b.bam alone.
        const DataSet dataset = WithFilters({"a.bam", "b.bam"}, c.filters);
        EXPECT_EQ(Text(dataset.GenomicIntervals()), c.intervals) << c.what;
    }
}

TEST_F(DataSetGenomicIntervals, RefusesWhatItCannotReadAsARegion)
{
    struct Case
    {
        std::vector<std::string> bams;
        FilterSpec filter;
        std::string error;
    };
    // The case with two faults, tstart "=" "x" and an unknown chr9, reports the operator, so that
    // check precedes both reading the number and looking up the contig. 2147483648 is one above
    // the largest 32-bit int and is refused like text that is no number.
    const std::vector<Case> cases = {
        {{"a.bam", "c.bam"}, {}, "chr1 occurs twice with different lengths ('1000' and '1001')"},
        {{"a.bam"},
         {{"rname", "==", "chr1"}},
         "'==' is an unrecognized property operator, only '=' is recognized"},
        {{"a.bam"}, {{"rname", "=", "chr9"}}, "Could not find contig 'chr9' in BAM files"},
        {{"a.bam"},
         {{"tstart", "=", "x"}, {"rname", "=", "chr9"}},
         "tstart only supports '<' and '<=' operators"},
        {{"a.bam"},
         {{"rname", "=", "chr1"}, {"tend", "<", "5"}},
         "tend only supports '>' and '>=' operators"},
        {{"a.bam"},
         {{"rname", "=", "chr1"}, {"zm", "=", "5"}},
         "'zm' is an unrecognized filter property name"},
        {{"a.bam"}, {{"tstart", "<", "5"}}, "Current filter does not have a valid 'rname' attribute"},
        {{"a.bam"},
         {{"rname", "=", "chr1"}, {"tstart", "<", "6x0"}},
         "bad lexical cast: source type value could not be interpreted as target"},
        {{"a.bam"},
         {{"rname", "=", "chr1"}, {"tend", ">", "2147483648"}},
         "bad lexical cast: source type value could not be interpreted as target"},
    };
    for (const auto& c : cases) {
        // An empty spec stands for no filter at all; a filter without properties would lack an
        // rname.
        const DataSet dataset = WithFilters(
            c.bams, c.filter.empty() ? std::vector<FilterSpec>{} : std::vector<FilterSpec>{c.filter});
        EXPECT_EQ(Zelvor::Test::ErrorOf([&] { dataset.GenomicIntervals(); }), c.error);
    }
}

TEST_F(DataSetGenomicIntervals, ReadsFiltersOfADatasetDocument)
{
    const std::string xml = dir_.File("set.alignmentset.xml");
    // The resource is named relative to the document, which lies beside a.bam in the same
    // directory.
    Zelvor::Test::WriteFile(xml, R"(<?xml version="1.0" encoding="utf-8"?>
<pbds:AlignmentSet xmlns="http://schemas.morvane.example/ZelvorDatasets.xsd"
    xmlns:pbds="http://schemas.morvane.example/ZelvorDatasets.xsd"
    xmlns:base="http://schemas.morvane.example/ZelvorBaseDataModel.xsd"
    MetaType="Zelvor.DataSet.AlignmentSet" Name="aligned" UniqueId="0a0b" Version="4.1.0">
  <base:ExternalResources>
    <base:ExternalResource MetaType="Zelvor.AlignmentFile.AlignmentBamFile" ResourceId="a.bam"/>
  </base:ExternalResources>
  <pbds:Filters>
    <pbds:Filter>
      <base:Properties>
        <base:Property Name="rname" Operator="=" Value="chr2"/>
        <base:Property Name="tstart" Operator="&lt;" Value="300"/>
        <base:Property Name="tend" Operator="&gt;=" Value="50"/>
      </base:Properties>
    </pbds:Filter>
  </pbds:Filters>
</pbds:AlignmentSet>
)");
    // "tend >= 50" means an end above 49, so the interval starts at 49.
    EXPECT_EQ(Text(DataSet{xml}.GenomicIntervals()), "chr2:49-300 ");

    const DataSet withoutFilters{dir_.File("a.bam")};
    // A negative index means no such child. This has to be checked before the query below, which
    // adds one.
    EXPECT_LT(withoutFilters.Root().FindChildIndex("Filters"), 0);
    EXPECT_EQ(Text(withoutFilters.GenomicIntervals()), "chr1:0-1000 chr2:0-500 ");
    EXPECT_GE(withoutFilters.Root().FindChildIndex("Filters"), 0) << "an empty Filters element is added";
}
