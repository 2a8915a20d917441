/*
 * Tests the lookups that tie XML names to schema modules: the registry maps a module to its prefix
 * and URI and a URI back to its module, and the element name tables map a local name to a module
 * and to an element type. The expected tables are written out here in full or as counts, so a
 * change to the built-in data has to be repeated here. Lookups by text are exact, and text that is
 * not found gives NONE or GENERIC_ELEMENT, whereas a module value outside the table throws.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "bam/dataset/ElementNameTables.h"
#include "bam/dataset/NamespaceRegistry.h"

using namespace Zelvor::BAM;

namespace {

// Builds the full URI from the part that differs between modules: "Datasets" gives the address
// ending in "ZelvorDatasets.xsd".
std::string Uri(const std::string& module)
{
    return "http://schemas.morvane.example/Zelvor" + module + ".xsd";
}

}  // namespace

TEST(NamespaceRegistry, NewRegistryHoldsTheBuiltInTable)
{
    struct Row
    {
        XsdType xsd;
        std::string prefix, uri;
    };
    // Several modules have a URI but no prefix, so an empty prefix does not mean that the module
    // is unknown.
    const std::vector<Row> rows = {
        {XsdType::NONE, "", ""},
        {XsdType::AUTOMATION_CONSTRAINTS, "", Uri("AutomationConstraints")},
        {XsdType::BASE_DATA_MODEL, "zvbase", Uri("BaseDataModel")},
        {XsdType::COLLECTION_METADATA, "zvmeta", Uri("CollectionMetadata")},
        {XsdType::COMMON_MESSAGES, "", Uri("CommonMessages")},
        {XsdType::DATA_MODEL, "zvdm", Uri("DataModel")},
        {XsdType::DATA_STORE, "", Uri("DataStore")},
        {XsdType::DATASETS, "zvds", Uri("Datasets")},
        {XsdType::DECL_DATA, "", Uri("DeclData")},
        {XsdType::PART_NUMBERS, "zvpn", Uri("PartNumbers")},
        {XsdType::PRIMARY_METRICS, "", Uri("PrimaryMetrics")},
        {XsdType::REAGENT_KIT, "zvrk", Uri("ReagentKit")},
        {XsdType::RIGHTS_AND_ROLES, "", Uri("RightsAndRoles")},
        {XsdType::SAMPLE_INFO, "zvsample", Uri("SampleInfo")},
        {XsdType::SEEDING_DATA, "", Uri("SeedingData")},
    };
    const NamespaceRegistry registry;
    for (const auto& row : rows) {
        EXPECT_EQ(registry.Namespace(row.xsd), NamespaceInfo(row.prefix, row.uri))
            << static_cast<int>(row.xsd);
        EXPECT_EQ(DefaultNamespaceUri(row.xsd), row.uri);
        // NONE has no URI to look up in reverse, so it is left out here.
        if (!row.uri.empty()) {
            EXPECT_EQ(registry.XsdForUri(row.uri), row.xsd);
        }
    }
    // The rows take the values 0 to 14, so 15 and -1 lie just outside on either side.
    EXPECT_THROW(registry.Namespace(static_cast<XsdType>(15)), std::out_of_range);
    EXPECT_THROW(registry.Namespace(static_cast<XsdType>(-1)), std::out_of_range);

    EXPECT_EQ(registry.DefaultXsd(), XsdType::DATASETS);
    EXPECT_EQ(registry.DefaultNamespace(), NamespaceInfo("zvds", Uri("Datasets")));
}

TEST(NamespaceRegistry, DefaultFollowsSetDefaultXsd)
{
    NamespaceRegistry registry;
    registry.SetDefaultXsd(XsdType::BASE_DATA_MODEL);
    // Only the default module was set. Its prefix and URI are taken from the registered table.
    EXPECT_EQ(registry.DefaultNamespace(), NamespaceInfo("zvbase", Uri("BaseDataModel")));
}

TEST(NamespaceRegistry, UriLookupIsExactAndPrefersTheSmallerModule)
{
    NamespaceRegistry registry;
    EXPECT_EQ(registry.XsdForUri(""), XsdType::NONE);
    // Neither a difference in case nor the trailing space in the next check is forgiven, even
    // though host names are case-insensitive elsewhere.
    EXPECT_EQ(registry.XsdForUri("HTTP://SCHEMAS.MORVANE.EXAMPLE/ZelvorDatasets.xsd"), XsdType::NONE);
    EXPECT_EQ(registry.XsdForUri(Uri("Datasets") + " "), XsdType::NONE);

    // Registering a module again replaces its entry, so the new URI is found and the old one no
    // longer leads to DATASETS.
    registry.Register(XsdType::DATASETS, NamespaceInfo{"ds", "urn:other"});
    EXPECT_EQ(registry.Namespace(XsdType::DATASETS), NamespaceInfo("ds", "urn:other"));
    EXPECT_EQ(registry.XsdForUri("urn:other"), XsdType::DATASETS);
    EXPECT_EQ(registry.XsdForUri(Uri("Datasets")), XsdType::NONE);

    // Two modules now share one URI. The later registration does not take it over: the lookup
    // still gives DATASETS.
    registry.Register(XsdType::SAMPLE_INFO, NamespaceInfo{"s", "urn:other"});
    EXPECT_EQ(registry.XsdForUri("urn:other"), XsdType::DATASETS);
}

TEST(ElementNameTables, RowCountsPerModule)
{
    std::map<XsdType, size_t> perModule;
    for (const auto& [name, xsd] : ElementXsdLookup()) ++perModule[xsd];
    EXPECT_EQ(ElementXsdLookup().size(), 93u);
    // The four counts add up to the total above: 22 + 30 + 37 + 4 = 93. Comparing the whole map
    // also catches a name that moved to another module, which the total would miss.
    EXPECT_EQ(perModule, (std::map<XsdType, size_t>{{XsdType::BASE_DATA_MODEL, 22},
                                                    {XsdType::COLLECTION_METADATA, 30},
                                                    {XsdType::DATASETS, 37},
                                                    {XsdType::SAMPLE_INFO, 4}}));
    EXPECT_EQ(ElementTypeLookup().size(), 25u);
}

TEST(ElementNameTables, LookupsAreExactOnLocalNames)
{
    const NamespaceRegistry registry;
    // A prefix has to be removed before the lookup, as "zvds:SubreadSet" finds nothing. Extensions
    // and ExtensionElement have no module by name, although the Extensions accessor of an entity
    // gives its child BASE_DATA_MODEL.
    const std::vector<std::pair<std::string, XsdType>> xsdCases = {
        {"DataSetMetadata", XsdType::DATASETS}, {"SubreadSet", XsdType::DATASETS},
        {"TotalLength", XsdType::DATASETS},     {"CellVex", XsdType::COLLECTION_METADATA},
        {"Name", XsdType::COLLECTION_METADATA}, {"Property", XsdType::BASE_DATA_MODEL},
        {"BioSamples", XsdType::SAMPLE_INFO},   {"Extensions", XsdType::NONE},
        {"ExtensionElement", XsdType::NONE},    {"zvds:SubreadSet", XsdType::NONE},
        {"subreadset", XsdType::NONE},          {"", XsdType::NONE},
    };
    for (const auto& [name, xsd] : xsdCases) EXPECT_EQ(registry.XsdForElement(name), xsd) << name;

    // Having a module does not imply having a type of its own: TotalLength belongs to DATASETS
    // above but is a generic element here.
    const std::vector<std::pair<std::string, XmlElementType>> typeCases = {
        {"DataSet", XmlElementType::DATASET},
        {"DataSets", XmlElementType::SUBDATASETS},
        {"DataSetMetadata", XmlElementType::DATASET_METADATA},
        {"TranscriptAlignmentSet", XmlElementType::TRANSCRIPT_ALIGNMENT_SET},
        {"subreadset", XmlElementType::GENERIC_ELEMENT},
        {"zvds:SubreadSet", XmlElementType::GENERIC_ELEMENT},
        {"TotalLength", XmlElementType::GENERIC_ELEMENT},
    };
    for (const auto& [name, type] : typeCases) EXPECT_EQ(ElementTypeFromName(name), type) << name;
    // Fixes the numeric values too, so inserting an enumerator before these two makes the test
    // fail.
    EXPECT_EQ(static_cast<int>(XmlElementType::DATASET), 14);
    EXPECT_EQ(static_cast<int>(XmlElementType::SUBDATASETS), 25);
}
