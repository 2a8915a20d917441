/*
 * Checks the typed dataset roots and the tree beneath them. A root is created by name with its
 * default attributes, or bare when its content is to come from XML. Typed accessors add a missing
 * child on a mutable root but leave a const root untouched, which explains the order of the checks
 * here. The remaining tests settle what is shared and what is separate between roots, their
 * metadata and their copies.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

#include "bam/dataset/DataSetKinds.h"

using namespace Zelvor::BAM;

TEST(DataSetKinds, CreateMakesEachKindWithItsNameAndMetaType)
{
    // The expected types are held as pointers because std::type_info cannot be copied.
    const std::vector<std::pair<std::string, const std::type_info*>> kinds = {
        {"DataSet", &typeid(DataSetBase)},
        {"AlignmentSet", &typeid(AlignmentSet)},
        {"BarcodeSet", &typeid(BarcodeSet)},
        {"ConsensusAlignmentSet", &typeid(ConsensusAlignmentSet)},
        {"ConsensusReadSet", &typeid(ConsensusReadSet)},
        {"ContigSet", &typeid(ContigSet)},
        {"HdfSubreadSet", &typeid(HdfSubreadSet)},
        {"ReferenceSet", &typeid(ReferenceSet)},
        {"SubreadSet", &typeid(SubreadSet)},
        {"TranscriptSet", &typeid(TranscriptSet)},
        {"TranscriptAlignmentSet", &typeid(TranscriptAlignmentSet)},
    };
    for (const auto& [name, type] : kinds) {
        const auto root = DataSetBase::Create(name);
        EXPECT_EQ(typeid(*root), *type) << name;
        EXPECT_EQ(root->Label(), name);
        EXPECT_EQ(root->MetaType(), "Zelvor.DataSet." + name);
        EXPECT_EQ(root->Xsd(), XsdType::DATASETS);
        EXPECT_EQ(root->NumChildren(), 0u);
        EXPECT_EQ(root->Attributes().size(), 4u);  // MetaType, TimeStampedName, UniqueId, Version
        EXPECT_EQ(root->Namespaces(), NamespaceRegistry{});

        // This form gives the same type and label but no default attributes, so those of the
        // document will not mix with generated ones.
        const auto read = DataSetBase::Create(name, internal::FromInputXml{});
        EXPECT_EQ(typeid(*read), *type);
        EXPECT_EQ(read->Label(), name);
        EXPECT_TRUE(read->Attributes().empty());
    }
    const SubreadSet subreads;
    EXPECT_EQ(subreads.Label(), "SubreadSet");
    EXPECT_EQ(subreads.Namespaces().DefaultXsd(), XsdType::DATASETS);
}

TEST(DataSetKinds, CreateRejectsOtherNames)
{
    // Names must match exactly: other case, the plural, a namespace prefix and the empty name are
    // all refused.
    for (const std::string name : {"subreadset", "SUBREADSET", "DataSets", "zvds:SubreadSet", ""}) {
        try {
            DataSetBase::Create(name);
            FAIL() << name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string{e.what()}, "unsupported dataset type: " + name);
        }
    }
}

TEST(DataSetKinds, TypedChildrenOfANewRoot)
{
    SubreadSet root;
    // Const access hands back empty blocks without adding them to the tree, as the child count
    // below confirms. ExternalResources is the exception and throws.
    EXPECT_EQ(std::as_const(root).Filters().Size(), 0u);
    EXPECT_EQ(std::as_const(root).SubDataSets().Size(), 0u);
    EXPECT_EQ(std::as_const(root).Metadata().TotalLength(), "");
    EXPECT_EQ(root.NumChildren(), 0u);
    EXPECT_THROW(std::as_const(root).ExternalResources(), std::out_of_range);

    // The same accessors on a mutable root create the child, in the order of the calls. Metadata
    // also brings its two empty text children.
    root.ExternalResources();
    root.Metadata();
    ASSERT_EQ(root.NumChildren(), 2u);
    EXPECT_EQ(root.Child(0).Label(), "ExternalResources");
    const auto& metadata = root.Child(1);
    EXPECT_EQ(metadata.Label(), "DataSetMetadata");
    ASSERT_EQ(metadata.NumChildren(), 2u);
    EXPECT_EQ(metadata.Child(0).Label(), "TotalLength");
    EXPECT_EQ(metadata.Child(1).Label(), "NumRecords");
    EXPECT_EQ(metadata.Child(0).Text(), "");
    EXPECT_EQ(root.SubDataSets().Label(), "DataSets");
}

TEST(DataSetKinds, NewMetadataBlocksShareNothing)
{
    SubreadSet a;
    SubreadSet b;
    // If the default children were shared between blocks, this value would show up in b and in a
    // root made later.
    a.Metadata().TotalLength("100");
    b.Metadata();
    EXPECT_EQ(b.Metadata().TotalLength(), "");
    const SubreadSet fresh;
    EXPECT_EQ(fresh.Metadata().TotalLength(), "");
}

TEST(DataSetKinds, DeepCopySharesChildrenButNotTheChildList)
{
    SubreadSet source;
    source.Namespaces().Register(XsdType::BASE_DATA_MODEL, NamespaceInfo{"b", "urn:b"});
    source.ExternalResources().Add(ExternalResource{"Zelvor.SubreadFile.SubreadBamFile", "a.bam"});

    const auto copy = source.DeepCopy();
    EXPECT_EQ(typeid(*copy), typeid(DataSetBase));
    EXPECT_EQ(copy->Label(), "SubreadSet");
    EXPECT_EQ(copy->MetaType(), "Zelvor.DataSet.SubreadSet");
    EXPECT_EQ(copy->Attributes(), source.Attributes());
    // Children are held by pointer, so equality here means both lists refer to the same child
    // objects.
    EXPECT_EQ(copy->Children(), source.Children());
    EXPECT_EQ(copy->Namespaces(), source.Namespaces());

    // Adding a child extends the copy's own list, so the source still has one.
    copy->Filters();
    EXPECT_EQ(source.NumChildren(), 1u);
    // The child itself is common to both trees, so an edit through the copy is visible in the
    // source.
    copy->ExternalResources().Text("shared");
    EXPECT_EQ(source.ExternalResources().Text(), "shared");

    SubDataSets list;
    // Adding a typed set stores it as a plain DataSetBase that has the same children, as DeepCopy
    // does.
    list.Add(source);
    EXPECT_EQ(typeid(list[0]), typeid(DataSetBase));
    EXPECT_EQ(list[0].Namespaces(), source.Namespaces());
    EXPECT_EQ(list[0].Children(), source.Children());
}

TEST(DataSetKinds, SettersAssignInPlace)
{
    SubreadSet root;
    root.Filters();
    root.Metadata();
    // The first argument is the number of records, although TotalLength is the first child in the
    // tree.
    root.Metadata(DataSetMetadata{"5", "1000"});
    root.Filters(Filters{});
    // Replacing a block keeps its position: Filters was created first and stays first, though it
    // is assigned last.
    ASSERT_EQ(root.NumChildren(), 2u);
    EXPECT_EQ(root.Child(0).Label(), "Filters");
    EXPECT_EQ(root.Metadata().NumRecords(), "5");
}
