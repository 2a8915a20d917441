/*
 * Maps schema modules to XML prefixes and namespace URIs, and finds the module again from a URI or
 * an element name. The MODULES table supplies the defaults: a registry copies it when constructed,
 * and DefaultNamespaceUri reads it directly. Register changes the rows of one registry, so its URI
 * lookup follows what was registered there, while element lookup uses a table shared by all
 * registries.
 */
#include "bam/dataset/NamespaceRegistry.h"

#include "bam/dataset/ElementNameTables.h"

namespace Zelvor::BAM {
namespace {

struct ModuleRow
{
    XsdType xsd;
    const char* prefix;
    const char* module;  // word after "/Zelvor" in the URI path; null: no URI
};

// A module without a row here gets an empty default URI, and Namespace throws for it until
// Register adds one.
constexpr ModuleRow MODULES[] = {
    {XsdType::NONE, "", nullptr},
    {XsdType::AUTOMATION_CONSTRAINTS, "", "AutomationConstraints"},
    {XsdType::BASE_DATA_MODEL, "zvbase", "BaseDataModel"},
    {XsdType::COLLECTION_METADATA, "zvmeta", "CollectionMetadata"},
    {XsdType::COMMON_MESSAGES, "", "CommonMessages"},
    {XsdType::DATA_MODEL, "zvdm", "DataModel"},
    {XsdType::DATA_STORE, "", "DataStore"},
    {XsdType::DATASETS, "zvds", "Datasets"},
    {XsdType::DECL_DATA, "", "DeclData"},
    {XsdType::PART_NUMBERS, "zvpn", "PartNumbers"},
    {XsdType::PRIMARY_METRICS, "", "PrimaryMetrics"},
    {XsdType::REAGENT_KIT, "zvrk", "ReagentKit"},
    {XsdType::RIGHTS_AND_ROLES, "", "RightsAndRoles"},
    {XsdType::SAMPLE_INFO, "zvsample", "SampleInfo"},
    {XsdType::SEEDING_DATA, "", "SeedingData"},
};

std::string UriOfModule(const char* module)
{
    // Appending a null pointer to a string is undefined, so the module without a URI has to leave
    // first.
    if (module == nullptr) return {};
    return std::string{"http://"} + SCHEMA_NAMESPACE_HOST + "/Zelvor" + module + ".xsd";
}

}  // namespace

std::string DefaultNamespaceUri(const XsdType xsd)
{
    for (const auto& row : MODULES) {
        if (row.xsd == xsd) return UriOfModule(row.module);
    }
    return {};
}

NamespaceRegistry::NamespaceRegistry() : defaultXsd_{XsdType::DATASETS}
{
    for (const auto& row : MODULES)
        namespaces_.emplace(row.xsd, NamespaceInfo{row.prefix, UriOfModule(row.module)});
}

const NamespaceInfo& NamespaceRegistry::Namespace(const XsdType xsd) const
{
    return namespaces_.at(xsd);
}

const NamespaceInfo& NamespaceRegistry::DefaultNamespace() const
{
    return Namespace(defaultXsd_);
}

void NamespaceRegistry::Register(const XsdType xsd, const NamespaceInfo& namespaceInfo)
{
    // Replaces the prefix and URI of a row that exists already; emplace would silently keep the
    // built-in one.
    namespaces_.insert_or_assign(xsd, namespaceInfo);
}

XsdType NamespaceRegistry::XsdForUri(const std::string& uri) const
{
    // URIs are the map's values, not its keys, hence the linear scan. It runs in key order, which
    // makes the smallest module win when two rows share a URI.
    for (const auto& [xsd, info] : namespaces_) {
        if (info.Uri() == uri) return xsd;
    }
    return XsdType::NONE;
}

XsdType NamespaceRegistry::XsdForElement(const std::string& localName) const
{
    const auto& lookup = ElementXsdLookup();
    const auto found = lookup.find(localName);
    return found == lookup.end() ? XsdType::NONE : found->second;
}

}  // namespace Zelvor::BAM
