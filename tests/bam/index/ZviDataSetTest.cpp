/*
 * Joins the indexes of the BAM files named by a dataset document and checks which rows its filters
 * accept. The fixture writes BAM files without records and saves hand-made indexes beside them, so
 * the rows under test come from the indexes alone. The filter tests build a filter from the
 * dataset and apply it to the joined index. Joined rows are numbered through the files in document
 * order: 0 to 2 from a.bam, 3 and 4 from b.bam.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bam/dataset/DataSet.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviIndexIO.h"
#include "bam/index/ZviRawData.h"
#include "tests/bam/index/ZviTestIndex.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using Zelvor::Test::AcceptedRows;
using Zelvor::Test::IndexOf;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteFile;
using Rows = std::vector<size_t>;

namespace {

// md5("movie1//SUBREAD") as a read-group number.
const int32_t movie1Subread = static_cast<int32_t>(0x3f58e5b8u);

// The filters text goes in verbatim as an XML fragment, so an empty string gives a document with
// no Filters element at all.
std::string DataSetXml(const std::vector<std::string>& bamNames, const std::string& filters)
{
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<pbds:SubreadSet xmlns="http://schemas.morvane.example/ZelvorDatasets.xsd"
    xmlns:pbds="http://schemas.morvane.example/ZelvorDatasets.xsd"
    xmlns:base="http://schemas.morvane.example/ZelvorBaseDataModel.xsd"
    MetaType="Zelvor.DataSet.SubreadSet" Name="filtered" UniqueId="0a0b" Version="4.1.0">
  <base:ExternalResources>
)";
    for (const auto& name : bamNames) {
        xml += "    <base:ExternalResource MetaType=\"Zelvor.SubreadFile.SubreadBamFile\" ResourceId=\"" +
               name + "\"/>\n";
    }
    return xml + "  </base:ExternalResources>\n" + filters + "</pbds:SubreadSet>\n";
}

// Two header-only BAM files with indexes of 3 and 2 records, in a dataset directory.
class DataSetIndexFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The noindex file gets a BAM like the others but no index below, which the join failure
        // test relies on.
        for (const char* name : {"a", "b", "noindex"}) {
            const auto sam = dir_.File(std::string{name} + ".sam");
            WriteFile(sam, "@HD\tVN:1.6\tSO:unknown\n");
            const auto result = Zelvor::Test::RunCommand(
                SAMTOOLS_EXECUTABLE, {"view", "-b", "-o", dir_.File(std::string{name} + ".bam"), sam});
            // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on
            // missing BAM files.
            ASSERT_EQ(result.exitStatus, 0) << result.err;
        }
        auto a = IndexOf({{.rgId = movie1Subread, .hole = 1, .qStart = 0, .qEnd = 10, .rq = 0.9f},
                          {.rgId = movie1Subread, .hole = 1, .qStart = 20, .qEnd = 30, .rq = 0.5f},
                          {.rgId = movie1Subread, .hole = 2, .qStart = 0, .qEnd = 10, .rq = 0.7f}});
        // The two indexes carry different sections, so the join has to fill columns that one file
        // lacks.
        a.sections_ = MAPPED | REFERENCE;
        a.referenceData_.entries_ = {ZviReferenceEntry{ZviReferenceEntry::UNMAPPED_ID, 0, 3}};
        auto b = IndexOf({{.rgId = movie1Subread,
                           .hole = 3,
                           .qStart = 0,
                           .qEnd = 10,
                           .rq = 0.85f,
                           .bcForward = 4,
                           .bcReverse = 4,
                           .bcQual = 30},
                          {.rgId = movie1Subread, .hole = 4, .qStart = 5, .qEnd = 15, .rq = 0.2f}});
        b.sections_ = BARCODE;
        ZviIndexIO::Save(a, dir_.File("a.bam.zvi"));
        ZviIndexIO::Save(b, dir_.File("b.bam.zvi"));
        // These names match the second row of a and the last row of b by movie, hole number and
        // query range.
        WriteFile(dir_.File("names.txt"), "movie1/1/20_30\nmovie1/4/5_15\n");
    }

    // Resource and names-file paths in the document are relative and resolve against its
    // directory, so it must lie in dir_ beside them.
    DataSet MakeDataSet(const std::vector<std::string>& bamNames, const std::string& filters)
    {
        const auto xml = dir_.File("set.subreadset.xml");
        WriteFile(xml, DataSetXml(bamNames, filters));
        return DataSet{xml};
    }

    TempDir dir_;
};

}  // namespace

TEST_F(DataSetIndexFixture, DataSetIndexJoinsItsFilesAndFiltersSelectRows)
{
    const auto dataset = MakeDataSet({"a.bam", "b.bam"}, R"(  <pbds:Filters>
    <pbds:Filter>
      <base:Properties>
        <base:Property Name="rq" Operator="&gt;=" Value="0.8"/>
      </base:Properties>
    </pbds:Filter>
    <pbds:Filter>
      <base:Properties>
        <base:Property Name="qname_file" Operator="==" Value="names.txt"/>
        <base:Property Name="zm" Operator="!=" Value="1"/>
      </base:Properties>
    </pbds:Filter>
  </pbds:Filters>
)");
    const ZviRawData index{dataset};
    EXPECT_EQ(index.numReads_, 5u);
    // REFERENCE is gone although a.bam has it, while MAPPED and BARCODE survive with only one file
    // carrying each.
    EXPECT_EQ(index.sections_, MAPPED | BARCODE);
    EXPECT_TRUE(index.referenceData_.entries_.empty());
    EXPECT_EQ(index.basicData_.fileNumber_, (std::vector<uint16_t>{0, 0, 0, 1, 1}));
    // Rows 0 to 2 come from a file without barcodes and row 4 sets none, so they read -1.
    EXPECT_EQ(index.barcodeData_.bc_qual_, (std::vector<int8_t>{-1, -1, -1, 30, -1}));
    EXPECT_EQ(index.mappedData_.tId_, (std::vector<int32_t>{-1, -1, -1, -1, -1}));

    // The names file lies beside the dataset document; the second filter
    // keeps only its hole-4 name.
    const auto filter = ZviFilter::FromDataSet(dataset);
    // Properties inside one filter must all hold, and a row passes when either filter accepts it.
    // The first takes rows 0 (0.9) and 3 (0.85); the second matches names at rows 1 and 4, then
    // drops row 1 for its hole number 1.
    EXPECT_EQ(AcceptedRows(filter, index), (Rows{0, 3, 4}));
}

TEST_F(DataSetIndexFixture, DataSetWithoutFiltersAcceptsEveryRow)
{
    const auto dataset = MakeDataSet({"a.bam"}, "");
    // This check must come before FromDataSet, which adds the element to the dataset even though
    // the variable is const.
    EXPECT_LT(dataset.Root().FindChildIndex("Filters"), 0);
    const auto filter = ZviFilter::FromDataSet(dataset);
    EXPECT_TRUE(filter.IsEmpty());
    EXPECT_GE(dataset.Root().FindChildIndex("Filters"), 0) << "an empty Filters element is added";
    EXPECT_EQ(AcceptedRows(filter, ZviRawData{dataset}), (Rows{0, 1, 2}));
}

TEST_F(DataSetIndexFixture, QueryNameValueNamingAFileBesideTheDocumentReadsTheNamesFromIt)
{
    const auto dataset = MakeDataSet({"a.bam", "b.bam"}, R"(  <pbds:Filters>
    <pbds:Filter>
      <base:Properties>
        <base:Property Name="qname" Operator="==" Value="names.txt"/>
      </base:Properties>
    </pbds:Filter>
  </pbds:Filters>
)");
    // There is no hole number condition here, so row 1 stays beside row 4.
    EXPECT_EQ(AcceptedRows(ZviFilter::FromDataSet(dataset), ZviRawData{dataset}), (Rows{1, 4}));
}

TEST_F(DataSetIndexFixture, BamFileWithoutIndexFailsTheJoin)
{
    // The first file has its index, so the error must name the second.
    const auto dataset = MakeDataSet({"a.bam", "noindex.bam"}, "");
    const auto zvi = dir_.File("noindex.bam.zvi");
    try {
        ZviRawData{dataset};
        ADD_FAILURE() << "joined without an index";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()}, "could not open ZVI file: " + zvi + "for reading");
    }
}
