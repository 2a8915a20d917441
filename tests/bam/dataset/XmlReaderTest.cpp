/*
 * Parses XML text into data set trees and checks the outcome: the class chosen for the root, the
 * labels and attributes kept, the prefixes entered in the namespace registry and the wording of
 * refusals. Small inline documents probe single rules, while RICH_DOCUMENT gathers odd cases for
 * the typed-element and round-trip tests. Where writing matters, the tree goes through WriteXml
 * and the text is searched, parsed again or handed to xmllint. ExpectSameTree is the recursive
 * comparison behind the round-trip checks.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <typeinfo>

#include "bam/dataset/DataSetIO.h"
#include "bam/dataset/DataSetKinds.h"
#include "bam/dataset/XmlReader.h"
#include "tests/bam/dataset/DataSetTestSupport.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::BAM::Test;
using internal::DataSetElement;

namespace {

// Names, texts and attributes of two trees agree everywhere.
void ExpectSameTree(const DataSetElement& a, const DataSetElement& b, const std::string& path = "")
{
    const std::string here = path + "/" + a.Label();
    EXPECT_EQ(a.Label(), b.Label()) << here;
    EXPECT_EQ(a.Attributes(), b.Attributes()) << here;
    EXPECT_EQ(a.Text(), b.Text()) << here;
    // A fatal assertion leaves only this call, not the whole test. It has to come before the loop,
    // because b is indexed with a's child count; the caller still goes on to the next sibling.
    ASSERT_EQ(a.NumChildren(), b.NumChildren()) << here;
    for (size_t i = 0; i < a.NumChildren(); ++i) ExpectSameTree(a.Child(i), b.Child(i), here);
}

// A document with foreign prefixes, unlisted elements, mixed content,
// nested datasets, comments and processing instructions.
const std::string RICH_DOCUMENT = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- made by hand -->
<pbds:SubreadSet xmlns="http://schemas.morvane.example/ZelvorDatasets.xsd"
    xmlns:pbds="http://schemas.morvane.example/ZelvorDatasets.xsd"
    xmlns:base="http://schemas.morvane.example/ZelvorBaseDataModel.xsd"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
    CreatedAt="2019-04-17T13:15:08Z" MetaType="Zelvor.DataSet.SubreadSet" Name="run &amp; more"
    UniqueId="0a0b" Version="4.1.0">
  <base:ExternalResources>
    <base:ExternalResource MetaType="Zelvor.SubreadFile.SubreadBamFile" ResourceId="m.subreads.bam">
      <base:FileIndices>
        <base:FileIndex MetaType="Zelvor.Index.Zvi" ResourceId="m.subreads.bam.zvi"/>
      </base:FileIndices>
      <base:ExternalResources>
        <base:ExternalResource MetaType="Zelvor.SubreadFile.ScrapsBamFile" ResourceId="m.scraps.bam"/>
      </base:ExternalResources>
    </base:ExternalResource>
  </base:ExternalResources>
  <pbds:Filters>
    <pbds:Filter>
      <base:Properties>
        <base:Property Name="rq" Operator="&gt;=" Value="0.7"/>
        <base:Property Name="zm" Value="5"/>
      </base:Properties>
    </pbds:Filter>
  </pbds:Filters>
  <?tool hint?>
  <pbds:DataSetMetadata>
    <pbds:TotalLength>1000</pbds:TotalLength>
    <pbds:NumRecords>10</pbds:NumRecords>
    <Collections xmlns="urn:collections" xmlns:a:b="urn:odd">
      <CollectionMetadata Context="m"><![CDATA[raw <text>]]></CollectionMetadata>
      <Mixed>first<Inner/>second</Mixed>
    </Collections>
    <foo:Bar/>
  </pbds:DataSetMetadata>
  <pbds:DataSets>
    <pbds:ReferenceSet MetaType="Zelvor.DataSet.ReferenceSet" UniqueId="r1"/>
  </pbds:DataSets>
</pbds:SubreadSet>
)";

}  // namespace

TEST(XmlReader, RootKindComesFromTheLocalNameAndTheLabelStaysAsWritten)
{
    // Only the part after the colon picks the class, so even a prefix that the document never
    // declares gives a SubreadSet.
    for (const std::string label : {"zvds:SubreadSet", "SubreadSet", "other:SubreadSet"}) {
        const auto root = ReadXml("<" + label + "/>");
        EXPECT_EQ(typeid(*root), typeid(SubreadSet)) << label;
        EXPECT_EQ(root->Label(), label);
        EXPECT_TRUE(root->IsVerbatimLabel());
        EXPECT_TRUE(root->Attributes().empty());  // nothing generated
        // The newline ends the XML declaration and the space precedes the namespace attributes the
        // writer adds, so a match shows that plain SubreadSet got no prefix on the way out.
        EXPECT_NE(WriteXml(*root).find("\n<" + label + " "), std::string::npos);
    }
    EXPECT_EQ(typeid(*ReadXml("<DataSet/>")), typeid(DataSetBase));
    EXPECT_EQ(typeid(*ReadXml("<AlignmentSet/>")), typeid(AlignmentSet));
}

TEST(XmlReader, RejectedDocuments)
{
    // Offsets count from zero. In the a=1 case the unquoted 1 sits at 14; in the DataSet case the
    // opening tag fills 0 to 11 and the mismatched name starts at 14, after the two characters
    // that open the end tag. The lookup of labels is case-sensitive, hence the subreadset entry.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // The parser's description and where it stopped.
        {"", "could not read XML file: No document element found at byte offset 0"},
        {"<!-- only a comment -->", "could not read XML file: No document element found at byte offset 23"},
        {"<SubreadSet>", "could not read XML file: Start-end tags mismatch at byte offset 11"},
        {"<SubreadSet a=1/>", "could not read XML file: Error parsing element attribute at byte offset 14"},
        {"<SubreadSet></DataSet>", "could not read XML file: Start-end tags mismatch at byte offset 14"},
        {"<DataSets/>", "unknown data set label: DataSets"},
        {"<zvds:Thing/>", "unknown data set label: Thing"},
        {"<subreadset/>", "unknown data set label: subreadset"},
        {"<SubreadSet xmlns:a:b=\"urn:x\"/>", "malformed xmlns attribute: xmlns:a:b"},
    };
    for (const auto& [xml, message] : cases)
        EXPECT_EQ(ErrorOf([&xml = xml] { ReadXml(xml); }), message) << xml;
}

// A prefix is written back on element names, so one that is not an XML name
// would make every document we write from it unreadable.
TEST(XmlReader, RootPrefixMustBeAnXmlName)
{
    // These break the name rule in different ways: a digit, '-' or '.' first; the middle dot
    // U+00B7, which XML allows only after the first character; the multiplication sign U+00D7,
    // which is no name character; and a lone 0xFF, which is not UTF-8. Splitting the literal keeps
    // the letter a out of the hex escape before it.
    for (const std::string prefix : {"2wds", "-a", ".a", "\xC2\xB7" "a", "a\xC3\x97", "a\xFF"}) {
        EXPECT_EQ(ErrorOf([&] { ReadXml("<SubreadSet xmlns:" + prefix + "=\"" + BASE_URI + "\"/>"); }),
                  "invalid namespace prefix in xmlns attribute: xmlns:" + prefix +
                      " (a prefix must be an XML name: a letter or '_' first, then letters, digits, '.', "
                      "'-' or '_')")
            << prefix;
    }
    // The counterparts that must pass: '_' first, digits later on, an accented letter in either
    // place, and the middle dot once it is no longer first.
    for (const std::string prefix : {"_a.b-c9", "ns0", "\xC3\xA9" "t\xC3\xA9", "a\xC2\xB7"}) {
        const auto root = ReadXml("<SubreadSet xmlns:" + prefix + "=\"" + BASE_URI + "\"/>");
        EXPECT_EQ(root->Namespaces().Namespace(XsdType::BASE_DATA_MODEL).Name(), prefix);
        // Called on a root without such a child, this adds one, so the prefix lands on an element
        // name and xmllint judges it there too.
        root->ExternalResources();
        const Zelvor::Test::TempDir dir;
        Zelvor::Test::WriteFile(dir.File("out.xml"), WriteXml(*root));
        const auto lint = Zelvor::Test::RunCommand(XMLLINT_EXECUTABLE, {"--noout", dir.File("out.xml")});
        EXPECT_EQ(lint.exitStatus, 0) << prefix << ": " << lint.err;
    }
}

TEST(XmlReader, RootNamespaceDeclarationsRemapTheRegistry)
{
    // The URI selects the registry entry and the prefix replaces its name: BASE_URI renames
    // BASE_DATA_MODEL to foo. With no plain xmlns attribute the default module remains DATASETS.
    const auto root = ReadXml("<SubreadSet xmlns:foo=\"" + BASE_URI + "\" xmlns:xsi=\"" + XSI_URI + "\"/>");
    const auto& registry = root->Namespaces();
    EXPECT_EQ(registry.Namespace(XsdType::BASE_DATA_MODEL), NamespaceInfo("foo", BASE_URI));
    EXPECT_EQ(registry.Namespace(XsdType::NONE), NamespaceInfo("xsi", XSI_URI));
    EXPECT_EQ(registry.DefaultXsd(), XsdType::DATASETS);

    // New elements of the re-mapped module take the document's prefix.
    root->ExternalResources();
    EXPECT_NE(WriteXml(*root).find("\t<foo:ExternalResources />"), std::string::npos) << WriteXml(*root);

    const auto unknownDefault = ReadXml("<SubreadSet xmlns=\"urn:unknown\"/>");
    EXPECT_EQ(unknownDefault->Namespaces().DefaultXsd(), XsdType::NONE);
    const auto baseDefault = ReadXml("<SubreadSet xmlns=\"" + BASE_URI + "\"/>");
    EXPECT_EQ(baseDefault->Namespaces().DefaultXsd(), XsdType::BASE_DATA_MODEL);
    // A trailing colon adds no part: "xmlns:" declares the default.
    const auto trailing = ReadXml("<SubreadSet xmlns:=\"" + BASE_URI + "\"/>");
    EXPECT_EQ(trailing->Namespaces().DefaultXsd(), XsdType::BASE_DATA_MODEL);
}

TEST(XmlReader, BuildsTypedElementsAndKeepsEverythingElse)
{
    const auto root = ReadXml(RICH_DOCUMENT);
    EXPECT_EQ(root->Attribute("Name"), "run & more");
    EXPECT_EQ(root->Attribute("Version"), "4.1.0");
    // ExternalResources, Filters, DataSetMetadata and DataSets; the processing instruction between
    // them is not a child.
    ASSERT_EQ(root->NumChildren(), 4u);

    const auto& resource = root->ExternalResources()[0];
    EXPECT_EQ(resource.Label(), "base:ExternalResource");
    // Comparing the whole map shows that reading adds nothing to a resource, whereas one made by a
    // program also gets attributes such as Version.
    EXPECT_EQ(resource.Attributes(),
              (std::map<std::string, std::string>{{"MetaType", "Zelvor.SubreadFile.SubreadBamFile"},
                                                  {"ResourceId", "m.subreads.bam"}}));
    EXPECT_EQ(resource.FileIndices()[0].ResourceId(), "m.subreads.bam.zvi");
    EXPECT_EQ(resource.ExternalResources()[0].ResourceId(), "m.scraps.bam");

    const auto& properties = root->Filters()[0].Properties();
    EXPECT_EQ(properties[0].Operator(), ">=");
    // The document gives zm no Operator. The map is checked before the accessor runs on this
    // property, so the entry stems from reading, and the output below therefore contains an empty
    // Operator.
    EXPECT_EQ(properties[1].Attributes().count("Operator"), 1u);  // present, though empty
    EXPECT_EQ(properties[1].Operator(), "");

    const auto& metadata = root->Metadata();
    EXPECT_EQ(metadata.TotalLength(), "1000");
    const auto& collections = metadata.Child("Collections");
    EXPECT_EQ(typeid(collections), typeid(DataSetElement));
    EXPECT_EQ(collections.Xsd(), XsdType::NONE);
    EXPECT_EQ(collections.Attribute("xmlns:a:b"), "urn:odd");  // below the root: a plain attribute
    EXPECT_EQ(collections.Child("CollectionMetadata").Text(), "raw <text>");
    const auto& mixed = collections.Child("Mixed");
    // Text holds only the run ahead of the first child; "second", after Inner, is neither joined
    // to it nor counted as a child.
    EXPECT_EQ(mixed.Text(), "first");
    EXPECT_EQ(mixed.NumChildren(), 1u);
    // Child finds the element by its local name, while the label keeps the prefix. The document
    // never declares foo, and reading accepts that.
    const auto& bar = metadata.Child("Bar");
    EXPECT_EQ(bar.Label(), "foo:Bar");
    EXPECT_EQ(bar.Xsd(), XsdType::NONE);

    const auto& nested = root->SubDataSets()[0];
    EXPECT_EQ(typeid(nested), typeid(ReferenceSet));
    EXPECT_EQ(nested.Attribute("UniqueId"), "r1");

    const std::string xml = WriteXml(*root);
    EXPECT_EQ(xml.find("made by hand"), std::string::npos);
    EXPECT_EQ(xml.find("tool hint"), std::string::npos);
    EXPECT_NE(xml.find("<base:Property Name=\"zm\" Operator=\"\" Value=\"5\" />"), std::string::npos) << xml;
}

TEST(XmlReader, RoundTripKeepsEveryElementAttributeAndText)
{
    const auto first = ReadXml(RICH_DOCUMENT);
    const std::string written = WriteXml(*first);
    const auto second = ReadXml(written);
    // The writer adds the one missing namespace attribute to the root.
    auto expectedRootAttributes = first->Attributes();
    // The document already declares xmlns, xmlns:xsi and both prefixes in use, which leaves only
    // the schema location to add. The roots differ by it, so the tree comparison starts one level
    // down.
    expectedRootAttributes.emplace("xsi:schemaLocation", DATASETS_URI);
    EXPECT_EQ(second->Attributes(), expectedRootAttributes);
    ASSERT_EQ(first->NumChildren(), second->NumChildren());
    for (size_t i = 0; i < first->NumChildren(); ++i) ExpectSameTree(first->Child(i), second->Child(i));
    EXPECT_EQ(first->Namespaces(), second->Namespaces());
    EXPECT_EQ(WriteXml(*second), written);

    // A program-made document survives the same way.
    SubreadSet made;
    made.ExternalResources().Add(ExternalResource{"Zelvor.SubreadFile.SubreadBamFile", "a b&c.bam"});
    made.Metadata(DataSetMetadata{"5", "1000"});
    made.Filters().Add(Filter{});
    made.Filters()[0].Properties().Add(Property{"qs", "10", "<"});
    const auto back = DataSetIO::FromXmlString(WriteXml(made));
    // The tree is compared with its own re-read and not with made, because writing fills in
    // prefixes: the root comes back labelled zvds:SubreadSet.
    ExpectSameTree(*back, *DataSetIO::FromXmlString(WriteXml(*back)));
    EXPECT_EQ(back->Label(), "zvds:SubreadSet");
    EXPECT_EQ(back->Filters()[0].Properties()[0].Operator(), "<");
    EXPECT_EQ(back->ExternalResources()[0].ResourceId(), "a b&c.bam");
}

TEST(XmlReader, NestingIsLimited)
{
    // The root is level one and each loop runs levels - 1 times, so nested(3) is SubreadSet around
    // two a elements.
    const auto nested = [](size_t levels) {
        std::string xml = "<SubreadSet>";
        for (size_t i = 1; i < levels; ++i) xml += "<a>";
        for (size_t i = 1; i < levels; ++i) xml += "</a>";
        return xml + "</SubreadSet>";
    };
    EXPECT_NO_THROW(ReadXml(nested(XmlReader::MAX_ELEMENT_DEPTH)));
    EXPECT_EQ(ErrorOf([&] { ReadXml(nested(XmlReader::MAX_ELEMENT_DEPTH + 1)); }),
              "could not read XML file: elements nested more than 256 levels deep");
    // Far past the limit the result is the same exception, so the limit has to act before the
    // depth can exhaust the stack.
    EXPECT_EQ(ErrorOf([&] { ReadXml(nested(200000)); }),
              "could not read XML file: elements nested more than 256 levels deep");
}

TEST(DataSetIO, FromXmlStringRejectsEmptyText)
{
    // ReadXml answers the same input with the parser's message about a missing document element.
    // DataSetIO has a text of its own, so callers can tell empty input from malformed input.
    try {
        DataSetIO::FromXmlString("");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "empty XML string");
    }
}
