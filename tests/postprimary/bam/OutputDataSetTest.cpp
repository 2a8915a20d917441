/*
 * Runs a ResultWriter to a successful close, then parses the .subreadset.xml it produced and
 * checks which files are listed, with what attributes and in what nesting. The main BAM is a
 * top-level resource with scraps, adapters and chip statistics beneath it, while the FASTA file
 * stands beside it. Handing a ChipStatsSink to Make() changes the short dataset into the full one,
 * with more root attributes and the totals. Elements are found by local name through Children()
 * and Child(), so the checks do not depend on namespace prefixes.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/postprimary/bam/ResultWriterFixture.h"
#include "tests/support/RunCommand.h"

namespace Zelvor::Test {
namespace {

// The element name without its namespace prefix.
std::string Local(const pugi::xml_node& node)
{
    const std::string name = node.name();
    const auto colon = name.find(':');
    // A name without a colon is returned whole; "ns:FileIndex" becomes "FileIndex".
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Looks at direct children only and keeps document order. Resources nested under the main BAM
// therefore never show up in the top-level list, and tests can rely on positions.
std::vector<pugi::xml_node> Children(const pugi::xml_node& node, const std::string& localName)
{
    std::vector<pugi::xml_node> children;
    for (auto child : node.children()) {
        if (Local(child) == localName) children.push_back(child);
    }
    return children;
}

// Gives a null node when the element is missing and also when it occurs more than once, so a
// duplicate fails a test just as an absence does. pugixml lets a null node be searched like any
// other, so chained lookups end in an empty result and not in a crash.
pugi::xml_node Child(const pugi::xml_node& node, const std::string& localName)
{
    const auto children = Children(node, localName);
    return children.size() == 1 ? children.front() : pugi::xml_node();
}

void ExpectResource(const pugi::xml_node& resource, const std::string& metaType, const std::string& id,
                    const std::string& name, const std::string& description)
{
    SCOPED_TRACE(id);
    // A fatal failure returns from this helper only; the calling test carries on with its next
    // line.
    ASSERT_TRUE(resource);
    EXPECT_EQ(Local(resource), "ExternalResource");
    EXPECT_STREQ(resource.attribute("MetaType").value(), metaType.c_str());
    EXPECT_STREQ(resource.attribute("ResourceId").value(), id.c_str());
    EXPECT_STREQ(resource.attribute("Name").value(), name.c_str());
    EXPECT_STREQ(resource.attribute("Description").value(), description.c_str());
    // pugixml reads a missing attribute as an empty string, so presence has to be checked apart
    // from the empty value below.
    EXPECT_TRUE(resource.attribute("Version")) << "Version is written even when empty";
    EXPECT_STREQ(resource.attribute("Version").value(), "");
    // Only tested for being filled in; a missing attribute reads as empty and fails here too.
    EXPECT_STRNE(resource.attribute("UniqueId").value(), "");
    EXPECT_STRNE(resource.attribute("TimeStampedName").value(), "");
}

// Expects exactly one index, and unlike a resource an index must carry no Name.
void ExpectBamIndex(const pugi::xml_node& resource, const std::string& id)
{
    const auto indices = Children(Child(resource, "FileIndices"), "FileIndex");
    ASSERT_EQ(indices.size(), 1u);
    EXPECT_STREQ(indices[0].attribute("MetaType").value(), "Zelvor.Index.ZelvorIndex");
    EXPECT_STREQ(indices[0].attribute("ResourceId").value(), id.c_str());
    EXPECT_FALSE(indices[0].attribute("Name"));
}

// Has xmllint parse the file as a second opinion, since pugixml accepts some documents that are
// not well formed. With --noout only the exit status and the error text matter. No schema is
// passed, so this covers well-formedness and not the dataset's structure.
void ExpectValidXml(const std::string& path)
{
    const auto lint = RunCommand(XMLLINT_EXECUTABLE, {"--noout", path});
    EXPECT_EQ(lint.exitStatus, 0) << lint.err;
}

TEST(OutputDataSet, RunOfTheToolListsTheBamTreeOnly)
{
    WriterSetup setup;
    setup.params->adapters = "/data/adapters.fasta";
    auto writer = setup.Make();
    writer->AddResultsToBuffer(0, [] {
        std::vector<ComplexResult> batch;
        batch.push_back(MakeZmw(3, "AIA"));
        return batch;
    }());
    ASSERT_EQ(writer->CloseAndValidate(), 0);

    const std::string path = setup.Path(".subreadset.xml");
    ExpectValidXml(path);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    const auto root = doc.document_element();
    EXPECT_EQ(Local(root), "SubreadSet");
    EXPECT_STREQ(root.attribute("MetaType").value(), "Zelvor.DataSet.SubreadSet");
    // Make() was given no statistics sink, so the root has neither Name nor Tags, and there are no
    // totals.
    EXPECT_FALSE(root.attribute("Name"));
    EXPECT_FALSE(root.attribute("Tags"));
    EXPECT_FALSE(Child(root, "DataSetMetadata"));

    const auto top = Children(Child(root, "ExternalResources"), "ExternalResource");
    // Fatal, because the lines below use top[0].
    ASSERT_EQ(top.size(), 1u);
    ExpectResource(top[0], "Zelvor.SubreadFile.SubreadBamFile", "run1.subreads.bam", "subreads bam",
                   "Points to the subreads bam file.");
    ExpectBamIndex(top[0], "run1.subreads.bam.zvi");

    const auto children = Children(Child(top[0], "ExternalResources"), "ExternalResource");
    // The order is part of the check: scraps come first, then adapters. The adapter resource is
    // listed by the last part of its path, so "/data/adapters.fasta" becomes "adapters.fasta".
    ASSERT_EQ(children.size(), 2u);
    ExpectResource(children[0], "Zelvor.SubreadFile.ScrapsBamFile", "run1.scraps.bam", "scraps bam",
                   "Points to the scraps bam file.");
    ExpectBamIndex(children[0], "run1.scraps.bam.zvi");
    ExpectResource(children[1], "Zelvor.SubreadFile.AdapterFastaFile", "adapters.fasta", "Adapters FASTA",
                   "Points to the adapters.fasta file.");

    for (const auto& name : setup.Files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(OutputDataSet, ResourcesFollowTheSwitches)
{
    struct Row
    {
        bool saveScraps;
        std::string adapters;
        bool hqRegionMode;
        std::vector<std::string> childIds;
        std::string mainMetaType;
    };
    // The rows cover no extra files, scraps alone in HQ region mode, and adapters alone. The path
    // "dir/" has nothing after its last slash, so that resource is still listed but with an empty
    // id.
    for (const Row& row : {Row{false, "", false, {}, "Zelvor.SubreadFile.SubreadBamFile"},
                           Row{true, "", true, {"run1.scraps.bam"}, "Zelvor.SubreadFile.HqRegionBamFile"},
                           Row{false, "dir/", false, {""}, "Zelvor.SubreadFile.SubreadBamFile"}}) {
        SCOPED_TRACE(row.mainMetaType + " " + row.adapters);
        WriterSetup setup;
        setup.params->saveScraps = row.saveScraps;
        setup.params->adapters = row.adapters;
        setup.params->hqRegionMode = row.hqRegionMode;
        auto writer = setup.Make();
        ASSERT_EQ(writer->CloseAndValidate(), 0);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(setup.Path(".subreadset.xml").c_str()));
        const auto top = Children(Child(doc.document_element(), "ExternalResources"), "ExternalResource");
        ASSERT_EQ(top.size(), 1u);
        EXPECT_STREQ(top[0].attribute("MetaType").value(), row.mainMetaType.c_str());
        std::vector<std::string> ids;
        for (auto child : Children(Child(top[0], "ExternalResources"), "ExternalResource"))
            ids.push_back(child.attribute("ResourceId").value());
        // Comparing the whole list catches extra, missing and reordered resources at once.
        EXPECT_EQ(ids, row.childIds);
        // HQ region mode changes the type of the scraps file as well as that of the main BAM. A
        // row with this mode on must also save scraps, since the first child is read here.
        if (row.hqRegionMode) {
            const auto scraps = Children(Child(top[0], "ExternalResources"), "ExternalResource");
            EXPECT_STREQ(scraps[0].attribute("MetaType").value(), "Zelvor.SubreadFile.HqScrapsBamFile");
        }
    }
}

TEST(OutputDataSet, NamesAreEscapedByTheWriter)
{
    WriterSetup setup;
    // The prefix supplies both the file names on disk and the ids in the XML, so these characters
    // have to pass through both.
    setup.params->outputPrefix = setup.dir.File("r&d<1>");
    setup.params->adapters = "/data/a\"'&.fasta";
    auto writer = setup.Make();
    ASSERT_EQ(writer->CloseAndValidate(), 0);
    const std::string path = setup.Path(".subreadset.xml");
    ExpectValidXml(path);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    const auto top = Child(Child(doc.document_element(), "ExternalResources"), "ExternalResource");
    // The parser undoes one level of escaping, so the raw name must come back; a name escaped
    // twice would still show "&amp;" here.
    EXPECT_STREQ(top.attribute("ResourceId").value(), "r&d<1>.subreads.bam");
    const auto children = Children(Child(top, "ExternalResources"), "ExternalResource");
    ASSERT_EQ(children.size(), 2u);
    EXPECT_STREQ(children[1].attribute("ResourceId").value(), "a\"'&.fasta");
}

// Records what the writer asks of the statistics.
class RecordingStats : public Primary::Postprimary::ChipStatsSink
{
public:
    // The writer takes over this object, so the count lives in the test and is reached by pointer.
    // The counter must outlive the writer, which holds in these tests because it is declared
    // first.
    explicit RecordingStats(std::atomic<int>* zmws) : zmws_(zmws) {}
    // The atomic counter lets the writer call this from a thread other than the test's.
    void AddData(const Primary::Postprimary::ZmwMetrics&, const Primary::ChipLayout&) override { ++*zmws_; }
    void WriteDocument(const std::string& fileName, bool controls, const FileHeader&, const std::string&) override
    {
        // The document comes before the dataset that lists it, under a
        // temporary name until both move into place.
        // In the staging folder, where the dataset follows it.
        const std::string prefix = fileName.substr(0, fileName.find(".sts.xml"));
        EXPECT_EQ(fileName, prefix + ".sts.xml.tmp");
        EXPECT_FALSE(std::filesystem::exists(prefix + ".subreadset.xml.tmp"));
        EXPECT_FALSE(controls);
        // A stub is enough, as the tests need only a file that can be moved and listed. The
        // unnamed stream closes at the end of this statement, so the content is on disk before the
        // writer goes on.
        std::ofstream(fileName) << "<PipeStats/>";
    }

private:
    std::atomic<int>* zmws_;
};

std::vector<ComplexResult> ThreeZmws()
{
    std::vector<ComplexResult> batch;
    batch.push_back(MakeZmw(1, "AIAIA"));
    batch.push_back(MakeZmw(2, "I"));
    // A ZMW without an HQ region: scraps only.
    batch.push_back(MakeZmw(3, "L"));
    return batch;
}

TEST(OutputDataSet, WithChipStatisticsTheFullDataSetIsWritten)
{
    std::atomic<int> zmws{0};
    WriterSetup setup;
    setup.params->outputFasta = true;
    auto writer = setup.Make(std::make_unique<RecordingStats>(&zmws));
    writer->AddResultsToBuffer(0, ThreeZmws());
    ASSERT_EQ(writer->CloseAndValidate(), 0);
    // All three ZMWs reach the statistics, including the one without an HQ region.
    EXPECT_EQ(zmws, 3);

    const std::string path = setup.Path(".subreadset.xml");
    ExpectValidXml(path);
    pugi::xml_document doc;
    // pugixml drops the XML declaration by default; without parse_declaration the first child
    // would be the root element and the next check would fail.
    ASSERT_TRUE(doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_declaration));
    EXPECT_EQ(doc.first_child().type(), pugi::node_declaration);
    const auto root = doc.document_element();
    // This test sets no dataset fields in rmd, so the root shows these default values; the
    // collection metadata test below sees others.
    EXPECT_STREQ(root.attribute("Name").value(), "DataSet_ZPA");
    EXPECT_STREQ(root.attribute("Tags").value(), "ZPA");
    EXPECT_STREQ(root.attribute("Version").value(), "2.3.0");
    const std::string schema = "http://schemas.morvane.example/";
    for (const auto& [attribute, file] :
         std::vector<std::pair<std::string, std::string>>{{"xmlns", "ZelvorDatasets.xsd"},
                                                          {"xmlns:zvbase", "ZelvorBaseDataModel.xsd"},
                                                          {"xmlns:zvds", "ZelvorDatasets.xsd"},
                                                          {"xmlns:zvdm", "ZelvorDataModel.xsd"},
                                                          {"xmlns:zvmeta", "ZelvorCollectionMetadata.xsd"},
                                                          {"xmlns:zvpn", "ZelvorPartNumbers.xsd"},
                                                          {"xmlns:zvrk", "ZelvorReagentKit.xsd"},
                                                          {"xmlns:zvsample", "ZelvorSampleInfo.xsd"},
                                                          {"xsi:schemaLocation", "ZelvorSecondaryDataModel.xsd"}}) {
        // pugixml treats namespace declarations as plain attributes, so they are looked up by
        // their full names, prefix included.
        EXPECT_EQ(root.attribute(attribute.c_str()).value(), schema + file) << attribute;
    }
    // Kept out of the loop because its value does not start with the common schema address.
    EXPECT_STREQ(root.attribute("xmlns:xsi").value(), "http://www.w3.org/2001/XMLSchema-instance");

    const auto top = Children(Child(root, "ExternalResources"), "ExternalResource");
    ASSERT_EQ(top.size(), 2u);
    const auto children = Children(Child(top[0], "ExternalResources"), "ExternalResource");
    // No adapters are set here, so the statistics file takes the place right after the scraps.
    ASSERT_EQ(children.size(), 2u);
    ExpectResource(children[1], "Zelvor.SubreadFile.ChipStatsFile", "run1.sts.xml", "Chipstats XML",
                   "Points to the summary sts.xml file.");
    // The FASTA file is a second top-level resource, not a child of the BAM.
    ExpectResource(top[1], "SubreadFile.SubreadFastxFile", "run1.fasta.gz", "fasta gz",
                   "Points to the fasta gz file.");

    const auto metadata = Child(root, "DataSetMetadata");
    ASSERT_TRUE(metadata);
    // Walking by first child and next sibling checks that the length comes before the record
    // count, which a lookup by name would not show.
    const auto first = metadata.first_child();
    EXPECT_EQ(Local(first), "TotalLength");
    EXPECT_STREQ(first.text().get(), "30");
    EXPECT_EQ(Local(first.next_sibling()), "NumRecords");
    EXPECT_STREQ(first.next_sibling().text().get(), "3");
    EXPECT_TRUE(std::filesystem::exists(setup.Path(".sts.xml")));
}

TEST(OutputDataSet, CollectionMetadataIsMergedIntoTheFullDataSet)
{
    std::atomic<int> zmws{0};
    WriterSetup setup;
    setup.rmd->datasetCollectionXml = "<Collections><Run Name=\"r1\"/></Collections>";
    setup.rmd->datasetName = "a&b<c";
    setup.rmd->datasetVersion = "9.9";
    setup.rmd->datasetUniqueId = "uid-1";
    auto writer = setup.Make(std::make_unique<RecordingStats>(&zmws));
    writer->AddResultsToBuffer(0, ThreeZmws());
    ASSERT_EQ(writer->CloseAndValidate(), 0);

    const std::string path = setup.Path(".subreadset.xml");
    // The raw text is read as well, since parsing would hide the declaration, the indentation and
    // the escaping checked next.
    const std::string text = ReadFile(path);
    // With collection metadata the document starts without an XML declaration, unlike the full
    // dataset in the test above.
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    EXPECT_NE(text.find("\n    <"), std::string::npos) << "four-space indentation";
    EXPECT_NE(text.find("a&amp;b&lt;c"), std::string::npos);
    ExpectValidXml(path);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    const auto root = doc.document_element();
    EXPECT_STREQ(root.attribute("Name").value(), "a&b<c");
    EXPECT_STREQ(root.attribute("Tags").value(), "subreadset");
    EXPECT_STREQ(root.attribute("UniqueId").value(), "uid-1");
    // Child() accepts a single match only, which holds because FASTA output is not switched on in
    // this test.
    const auto top = Child(Child(root, "ExternalResources"), "ExternalResource");
    // The dataset version ends up on the BAM resource, whose Version is empty when no collection
    // metadata is given.
    EXPECT_STREQ(top.attribute("Version").value(), "9.9");
    std::vector<std::string> metadata;
    for (auto child : Child(root, "DataSetMetadata").children()) metadata.push_back(Local(child));
    // The merged Collections element follows the two totals and does not replace them.
    EXPECT_EQ(metadata, (std::vector<std::string>{"TotalLength", "NumRecords", "Collections"}));
}

}  // namespace
}  // namespace Zelvor::Test
