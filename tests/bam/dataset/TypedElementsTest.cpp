/*
 * Covers the typed elements inside a dataset: external resources, file indices, filters,
 * properties and metadata. Each is a view on a generic element, so the tests set values through
 * typed methods and then look at labels, attributes and child positions. Non-const accessors
 * create a missing child and const ones do not. Lists differ in how they treat repeats: resources
 * are kept unique by id, while file indices and properties are not.
 */
#include <gtest/gtest.h>

#include "bam/dataset/DataSetMetadata.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/dataset/Filter.h"
#include "tests/bam/dataset/DataSetTestSupport.h"

using namespace Zelvor::BAM;
using namespace Zelvor::BAM::Test;
using internal::DataSetElement;

namespace {

}  // namespace

TEST(ExternalResource, ProgramFormStoresMetaTypeAndPathUnchanged)
{
    // The relative path has to come back as given, neither resolved nor shortened.
    const ExternalResource resource{SUBREAD_BAM, "../rel/a.bam"};
    EXPECT_EQ(resource.Label(), "ExternalResource");
    EXPECT_EQ(resource.Xsd(), XsdType::BASE_DATA_MODEL);
    EXPECT_EQ(resource.MetaType(), SUBREAD_BAM);
    EXPECT_EQ(resource.ResourceId(), "../rel/a.bam");
    std::vector<std::string> names;
    for (const auto& [name, value] : resource.Attributes()) names.push_back(name);
    // These are the four generated attributes of a strict entity plus ResourceId.
    EXPECT_EQ(names,
              (std::vector<std::string>{"MetaType", "ResourceId", "TimeStampedName", "UniqueId", "Version"}));

    const FileIndex index{"Zelvor.Index.Zvi", "a.bam.zvi"};
    EXPECT_EQ(index.Label(), "FileIndex");
    EXPECT_EQ(index.ResourceId(), "a.bam.zvi");
}

TEST(ExternalResources, AddKeepsOneEntryPerResourceId)
{
    ExternalResources resources;
    resources.Add(ExternalResource{SUBREAD_BAM, "a.bam"});
    resources.Add(ExternalResource{"Zelvor.Other", "a.bam"});  // same id, other meta type
    resources.Add(ExternalResource{SUBREAD_BAM, "A.bam"});     // case matters
    EXPECT_EQ(Ids(resources), (std::vector<std::string>{"a.bam", "A.bam"}));
    // The first entry wins: the later one with the same id is dropped and does not update the meta
    // type.
    EXPECT_EQ(resources[0].MetaType(), SUBREAD_BAM);

    ExternalResources unnamed;
    const internal::FromInputXml tag;
    // An empty id counts as an id like any other, so the second unnamed resource is taken for a
    // duplicate.
    unnamed.Add(ExternalResource{"", "", tag});
    unnamed.Add(ExternalResource{"", "", tag});
    EXPECT_EQ(unnamed.Size(), 1u);
}

TEST(ExternalResources, ListsWithoutDeduplicationKeepEveryEntry)
{
    FileIndices indices;
    const FileIndex index{"Zelvor.Index.Zvi", "a.bam.zvi"};
    indices.Add(index);
    indices.Add(index);
    EXPECT_EQ(indices.Size(), 2u);

    Properties properties;
    properties.Add(Property{"zm", "5", "=="});
    properties.Add(Property{"zm", "5", "=="});
    EXPECT_EQ(properties.Size(), 2u);
}

TEST(ExternalResource, NestedResourcesFollowTheGetOrCreateRule)
{
    ExternalResource resource{SUBREAD_BAM, "a.subreads.bam"};
    // Creates the FileIndices child first, which is why the nested resource list ends up at
    // position 1 below.
    resource.FileIndices();
    EXPECT_EQ(std::as_const(resource).ExternalResources().Size(), 0u);
    EXPECT_EQ(resource.NumChildren(), 1u);

    auto& nested = resource.ExternalResources();
    EXPECT_EQ(resource.NumChildren(), 2u);
    EXPECT_EQ(&resource.Child(1), &nested);
    EXPECT_EQ(&resource.ExternalResources(), &nested);
    nested.Add(ExternalResource{"Zelvor.SubreadFile.ScrapsBamFile", "a.scraps.bam"});
    EXPECT_EQ(Ids(std::as_const(resource).ExternalResources()), std::vector<std::string>{"a.scraps.bam"});

    ExternalResources replacement;
    replacement.Add(ExternalResource{SUBREAD_BAM, "b.bam"});
    // The setter replaces the content of the existing list: a.scraps.bam is gone, and the resource
    // still has two children, not three.
    resource.ExternalResources(replacement);
    EXPECT_EQ(resource.NumChildren(), 2u);
    EXPECT_EQ(Ids(resource.ExternalResources()), std::vector<std::string>{"b.bam"});
}

TEST(ListElements, RemoveDropsEveryEqualEntryAndNothingElse)
{
    Properties properties;
    const Property zm{"zm", "5", "=="};
    properties.Add(zm);
    properties.Add(Property{"qs", "0", ">"});
    properties.Add(zm);
    // Both copies of zm go in one call, the first and the last, and the entry between them stays.
    properties.Remove(zm);
    ASSERT_EQ(properties.Size(), 1u);
    EXPECT_EQ(properties[0].Name(), "qs");

    // Equal fields but other child objects: no match.
    Filters filters;
    Filter filter;
    filter.Properties().Add(zm);
    filters.Add(filter);
    // It is built exactly like filter, but its Properties child is a separate object, and equality
    // compares children by identity, not by content.
    Filter lookalike;
    lookalike.Properties().Add(zm);
    filters.Remove(lookalike);
    EXPECT_EQ(filters.Size(), 1u);
    filters.Remove(filter);  // shares its children with the added copy
    EXPECT_EQ(filters.Size(), 0u);
}

TEST(DataSetMetadata, CountConstructorCreatesTotalLengthThenNumRecords)
{
    // The arguments are the record count and then the length, the reverse of the order in which
    // the children are created.
    const DataSetMetadata metadata{"5", "1000"};
    ASSERT_EQ(metadata.NumChildren(), 2u);
    EXPECT_EQ(metadata.Child(0).Label(), "TotalLength");
    EXPECT_EQ(metadata.Child(0).Text(), "1000");
    EXPECT_EQ(metadata.Child(0).Xsd(), XsdType::NONE);
    EXPECT_EQ(metadata.Child(1).Label(), "NumRecords");
    EXPECT_EQ(metadata.Child(1).Text(), "5");
    EXPECT_EQ(metadata.NumRecords(), "5");
    EXPECT_EQ(metadata.TotalLength(), "1000");

    DataSetMetadata empty;
    EXPECT_EQ(empty.NumChildren(), 0u);
    EXPECT_EQ(empty.NumRecords(), "");
    // The setter creates only the child it needs, so NumRecords comes first here, with no
    // TotalLength before it.
    empty.NumRecords("7");
    EXPECT_EQ(empty.Child(0).Label(), "NumRecords");
}

TEST(DataSetMetadata, ProvenanceAndParentTool)
{
    DataSetMetadata metadata{"1", "2"};
    // The const chain yields a labelled but detached ParentTool, even though the Provenance around
    // it is missing too. The child count stays at two.
    EXPECT_EQ(std::as_const(metadata).Provenance().ParentTool().Label(), "ParentTool");
    EXPECT_EQ(metadata.NumChildren(), 2u);
    // Both levels are created on the way, but only Provenance becomes a direct child of the
    // metadata, so the count rises by one.
    metadata.Provenance().ParentTool().Name("morvane");
    EXPECT_EQ(metadata.NumChildren(), 3u);
    EXPECT_EQ(std::as_const(metadata).Provenance().ParentTool().Attribute("Name"), "morvane");
    // The test did not set this version. It is filled in when the accessor creates the ParentTool.
    EXPECT_EQ(std::as_const(metadata).Provenance().ParentTool().Attribute("Version"), "3.0.1");
}

TEST(Property, ArgumentsAreNameValueOperator)
{
    // Three different words are used so that any swap of the string arguments, which the compiler
    // would accept, shows up.
    const Property property{"first", "second", "third"};
    EXPECT_EQ(property.Name(), "first");
    EXPECT_EQ(property.Value(), "second");
    EXPECT_EQ(property.Operator(), "third");
    EXPECT_EQ(property.Xsd(), XsdType::BASE_DATA_MODEL);

    Filter filter;
    EXPECT_EQ(std::as_const(filter).Properties().Size(), 0u);
    EXPECT_EQ(filter.NumChildren(), 0u);
    // The non-const call creates the Properties child that the const read above left missing.
    filter.Properties().Add(property);
    EXPECT_EQ(std::as_const(filter).Properties()[0].Value(), "second");
}
