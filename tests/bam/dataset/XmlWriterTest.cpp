/*
 * Builds data sets in memory, serializes them and checks the text, in full for the two byte
 * comparisons and by searching for fragments elsewhere. Fixed pins the identifying attributes so
 * that whole documents can be spelled out, and RootLine isolates the start tag, where the
 * namespace declarations gather. The escaping test also parses its output again, since only that
 * shows whether values came through intact. The final tests cover conversion, open and write
 * failures, which surface as exceptions.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "bam/dataset/DataSetIO.h"
#include "bam/dataset/DataSetKinds.h"
#include "bam/dataset/XmlWriter.h"
#include "tests/bam/dataset/DataSetTestSupport.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::BAM::Test;
using internal::DataSetElement;

namespace {

// Changes the entity in place: uuid u1 gives UniqueId u1 and TimeStampedName name-u1, values that
// an expected document can contain literally.
template <typename T>
T& Fixed(T& entity, const std::string& uuid)
{
    entity.TimeStampedName("name-" + uuid);
    entity.UniqueId(uuid);
    return entity;
}

// The second line: the root start tag.
std::string RootLine(const std::string& xml)
{
    // Without any newline, npos + 1 wraps to 0 and the whole text comes back. Without a second
    // one, the computed length is so large that substr simply runs to the end.
    const auto start = xml.find('\n') + 1;
    return xml.substr(start, xml.find('\n', start) - start);
}

}  // namespace

TEST(XmlWriter, MinimalSubreadSetBytes)
{
    SubreadSet dataset;
    Fixed(dataset, "01234567-89ab-4cde-8f01-23456789abcd");
    dataset.CreatedAt("2019-04-17T13:15:08.250Z");
    // The data set's own attributes come out in sorted order, MetaType and Version among them
    // although the test never sets them. The added namespace attributes follow, and zvds is the
    // only module prefix declared because no element uses another.
    EXPECT_EQ(
        WriteXml(dataset),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<zvds:SubreadSet CreatedAt=\"2019-04-17T13:15:08.250Z\" MetaType=\"Zelvor.DataSet.SubreadSet\" "
        "TimeStampedName=\"name-01234567-89ab-4cde-8f01-23456789abcd\" "
        "UniqueId=\"01234567-89ab-4cde-8f01-23456789abcd\" Version=\"3.0.1\" xmlns=\"" +
            DATASETS_URI + "\" xmlns:xsi=\"" + XSI_URI + "\" xsi:schemaLocation=\"" + DATASETS_URI +
            "\" xmlns:zvds=\"" + DATASETS_URI + "\" />\n");
}

TEST(XmlWriter, DocumentWithChildrenBytes)
{
    SubreadSet dataset;
    Fixed(dataset, "u0");
    ExternalResource resource{"Zelvor.SubreadFile.SubreadBamFile", "m.subreads.bam"};
    Fixed(resource, "u1");
    ExternalResource scraps{"Zelvor.SubreadFile.ScrapsBamFile", "m.scraps.bam"};
    Fixed(scraps, "u2");
    // Filled from the inside out, so the result does not hinge on whether Add copies its argument.
    resource.ExternalResources().Add(scraps);
    dataset.ExternalResources().Add(resource);
    // The constructor takes the record count first, yet TotalLength is written ahead of
    // NumRecords.
    dataset.Metadata(DataSetMetadata{"5", "1000"});

    // The zvbase elements bring in a second declaration, and each level indents by one tab. An
    // element with nothing inside closes itself, and one with only text stays on a single line.
    EXPECT_EQ(
        WriteXml(dataset),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<zvds:SubreadSet MetaType=\"Zelvor.DataSet.SubreadSet\" TimeStampedName=\"name-u0\" "
        "UniqueId=\"u0\" Version=\"3.0.1\" xmlns=\"" +
            DATASETS_URI + "\" xmlns:xsi=\"" + XSI_URI + "\" xsi:schemaLocation=\"" + DATASETS_URI +
            "\" xmlns:zvbase=\"" + BASE_URI + "\" xmlns:zvds=\"" + DATASETS_URI +
            "\">\n"
            "\t<zvbase:ExternalResources>\n"
            "\t\t<zvbase:ExternalResource MetaType=\"Zelvor.SubreadFile.SubreadBamFile\" "
            "ResourceId=\"m.subreads.bam\" TimeStampedName=\"name-u1\" UniqueId=\"u1\" Version=\"3.0.1\">\n"
            "\t\t\t<zvbase:ExternalResources>\n"
            "\t\t\t\t<zvbase:ExternalResource MetaType=\"Zelvor.SubreadFile.ScrapsBamFile\" "
            "ResourceId=\"m.scraps.bam\" TimeStampedName=\"name-u2\" UniqueId=\"u2\" Version=\"3.0.1\" />\n"
            "\t\t\t</zvbase:ExternalResources>\n"
            "\t\t</zvbase:ExternalResource>\n"
            "\t</zvbase:ExternalResources>\n"
            "\t<zvds:DataSetMetadata>\n"
            "\t\t<zvds:TotalLength>1000</zvds:TotalLength>\n"
            "\t\t<zvds:NumRecords>5</zvds:NumRecords>\n"
            "\t</zvds:DataSetMetadata>\n"
            "</zvds:SubreadSet>\n");
}

TEST(XmlWriter, NamesOfElementsWithoutPrefix)
{
    const NamespaceRegistry registry;
    struct Case
    {
        DataSetElement element;
        std::string name;
    };
    // The first and last cases share the label TotalLength; the FromInputXml tag is what keeps a
    // prefix from being added.
    const std::vector<Case> cases = {
        {DataSetElement{"TotalLength"}, "zvds:TotalLength"},       // module from the name table
        {DataSetElement{"Name"}, "zvmeta:Name"},                   //
        {DataSetElement{"Unlisted"}, ":Unlisted"},                 // NONE has an empty prefix
        {DataSetElement{"Thing", XsdType::DATA_STORE}, ":Thing"},  // module without a prefix
        {DataSetElement{"Thing", XsdType::SAMPLE_INFO}, "zvsample:Thing"},
        {DataSetElement{"own:TotalLength"}, "own:TotalLength"},                    // a prefix of its own
        {DataSetElement{"TotalLength", internal::FromInputXml{}}, "TotalLength"},  // read as written
    };
    for (const auto& c : cases) EXPECT_EQ(XmlWriter::QualifiedOutputName(c.element, registry), c.name);

    // An empty prefix and a missing one give the same result, so callers cannot tell them apart.
    EXPECT_EQ(XmlWriter::NamespacePrefixOf("zvds:A"), "zvds");
    EXPECT_EQ(XmlWriter::NamespacePrefixOf(":A"), "");
    EXPECT_EQ(XmlWriter::NamespacePrefixOf("A"), "");
}

TEST(XmlWriter, DeclaresOnlyUsedPrefixesOfRealModules)
{
    DataSetBase dataset;
    dataset.AppendChild(DataSetElement{"Unlisted"});  // ":Unlisted", no declaration
    dataset.AppendChild(DataSetElement{"foo:Bar"});   // NONE: never declared
    dataset.AppendChild(DataSetElement{"first:A", XsdType::SAMPLE_INFO});
    dataset.AppendChild(DataSetElement{"second:B", XsdType::SAMPLE_INFO});  // the later one wins
    const std::string xml = WriteXml(dataset);
    const std::string root = RootLine(xml);
    EXPECT_NE(xml.find("\t<:Unlisted />\n"), std::string::npos) << xml;
    EXPECT_EQ(root.find("xmlns:foo"), std::string::npos);
    EXPECT_EQ(root.find("xmlns:first"), std::string::npos);
    EXPECT_NE(root.find(" xmlns:second=\"http://schemas.morvane.example/ZelvorSampleInfo.xsd\""),
              std::string::npos)
        << root;
}

TEST(XmlWriter, NamespaceAttributesAlreadyOnTheRootAreKept)
{
    SubreadSet dataset;
    dataset.Attribute("xmlns", "urn:mine");
    dataset.Attribute("xsi:schemaLocation", "urn:mine loc.xsd");
    dataset.Attribute("xmlns:zvds", "urn:own-zvds");
    const std::string root = RootLine(WriteXml(dataset));
    // Of these four, only xmlns:xsi is not set above and has to be added. The space put before
    // each name ties the match to the start of an attribute.
    for (const std::string name : {"xmlns=", "xmlns:xsi=", "xsi:schemaLocation=", "xmlns:zvds="}) {
        const auto first = root.find(" " + name);
        // Has to stop on a miss: npos + 1 would wrap to 0 and the next search would start from the
        // beginning.
        ASSERT_NE(first, std::string::npos) << name;
        EXPECT_EQ(root.find(" " + name, first + 1), std::string::npos) << name << " twice";
    }
    EXPECT_NE(root.find(" xmlns=\"urn:mine\""), std::string::npos);
    EXPECT_NE(root.find(" xmlns:zvds=\"urn:own-zvds\""), std::string::npos);
    // In attribute-map order, ahead of the added xmlns:xsi.
    EXPECT_LT(root.find(" xmlns:zvds="), root.find(" xmlns:xsi="));
}

TEST(XmlWriter, EscapesTextAndAttributeValues)
{
    SubreadSet dataset;
    // Unescaped, this value would still parse: its first quote ends ResourceId, a second resource
    // follows, and the open x element takes over the writer's closing quote. The entity at the end
    // is literal text and must come back as five characters, not as one ampersand.
    const std::string hostile = "a.bam\"/><zvbase:ExternalResource ResourceId=\"evil.bam\"/><x a=\"&amp;";
    dataset.ExternalResources().Add(ExternalResource{"Zelvor.SubreadFile.SubreadBamFile", hostile});
    dataset.Name("R&D <run> 'one'");
    dataset.Metadata().TotalLength("</zvds:TotalLength><Injected/>");

    const std::string xml = WriteXml(dataset);
    EXPECT_EQ(xml.find("<Injected"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<zvbase:ExternalResource ResourceId=\"evil"), std::string::npos) << xml;

    const auto back = DataSetIO::FromXmlString(xml);
    // A successful re-read proves little here, since the unescaped form would parse too; the count
    // is what exposes an extra resource.
    ASSERT_EQ(back->ExternalResources().Size(), 1u);
    EXPECT_EQ(back->ExternalResources()[0].ResourceId(), hostile);
    EXPECT_EQ(back->Attribute("Name"), "R&D <run> 'one'");
    EXPECT_EQ(back->Metadata().TotalLength(), "</zvds:TotalLength><Injected/>");
    EXPECT_EQ(back->Metadata().NumChildren(), 2u);
}

TEST(XmlWriter, AttributeAndTextEdges)
{
    DataSetBase dataset;
    dataset.Text("root text");
    dataset.Attribute("", "dropped");
    dataset.Attribute("Empty", "");
    DataSetElement child{"Child"};
    child.Attribute("", "dropped");
    dataset.AppendChild(child);
    dataset.AppendChild(DataSetElement{"", internal::FromInputXml{}});  // no name: left out
    const std::string xml = WriteXml(dataset);
    EXPECT_EQ(xml.find("dropped"), std::string::npos) << xml;
    EXPECT_NE(xml.find(" Empty=\"\""), std::string::npos);
    // After root text the first child follows directly, without the usual newline and tab, while
    // the closing tag keeps its own line. The nameless element leaves no trace between them.
    EXPECT_NE(xml.find("\">root text<:Child />\n</zvds:DataSet>\n"), std::string::npos) << xml;
}

TEST(XmlWriter, Failures)
{
    auto nameless = DataSetBase::Create("SubreadSet", internal::FromInputXml{});
    nameless->Label("");
    std::ostringstream out;
    try {
        XmlWriter::ToStream(*nameless, out);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not convert dataset node to XML");
    }
    // Nothing reaches the stream when conversion fails, not even the XML declaration.
    EXPECT_TRUE(out.str().empty());

    std::ostringstream broken;
    // By default a stream in this state ignores output without throwing, so ToStream has to look
    // at the stream state itself.
    broken.setstate(std::ios::badbit);
    EXPECT_THROW(XmlWriter::ToStream(SubreadSet{}, broken), std::runtime_error);
}

TEST(DataSetIO, ToFileReportsOpenAndWriteFailuresByName)
{
    const Zelvor::Test::TempDir dir;
    const SubreadSet dataset;
    const std::string missingDir = dir.File("no/such/dir.xml");
    try {
        DataSetIO::ToFile(dataset, missingDir);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string{e.what()}, "could not open XML file for writing: " + missingDir);
    }
    try {
        // On Linux this device opens normally and fails writes for lack of space. A short document
        // can sit in the stream's buffer, so the error may appear only on flush or close.
        DataSetIO::ToFile(dataset, "/dev/full");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not write XML file: /dev/full");
    }

    const std::string path = dir.File("out.xml");
    dataset.Save(path);
    std::ostringstream expected;
    dataset.SaveToStream(expected);
    // Save must have flushed the file by the time it returns, or this read would come up short.
    std::ifstream in{path};
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>{in}, {}), expected.str());
}
