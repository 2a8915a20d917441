#pragma once

#include <map>
#include <string>

#include "bam/dataset/XsdType.h"

namespace Zelvor::BAM {

// Host of every schema namespace URI we write and recognise. Documents are
// matched on the exact URI text, so this must never change between releases.
inline constexpr const char* SCHEMA_NAMESPACE_HOST = "schemas.morvane.example";

// The namespace URI of a schema module: "http://" + host + "/Zelvor<Module>.xsd";
// the empty text for XsdType::NONE.
std::string DefaultNamespaceUri(XsdType xsd);

// The prefix and URI under which one schema module is written.
class NamespaceInfo
{
public:
    NamespaceInfo(std::string name, std::string uri) : name_{std::move(name)}, uri_{std::move(uri)} {}

    const std::string& Name() const { return name_; }
    const std::string& Uri() const { return uri_; }

    bool operator==(const NamespaceInfo&) const = default;

private:
    std::string name_;
    std::string uri_;
};

// Per-dataset map from schema module to the prefix and URI in use. Starts with
// the built-in table; a document read from XML may re-map prefixes through the
// namespace declarations on its root.
class NamespaceRegistry
{
public:
    NamespaceRegistry();

    // Throws std::out_of_range for a module without a row.
    const NamespaceInfo& Namespace(XsdType xsd) const;
    const NamespaceInfo& DefaultNamespace() const;
    XsdType DefaultXsd() const { return defaultXsd_; }
    void SetDefaultXsd(XsdType xsd) { defaultXsd_ = xsd; }
    void Register(XsdType xsd, const NamespaceInfo& namespaceInfo);

    // The smallest module whose URI equals uri exactly; NONE when none does.
    XsdType XsdForUri(const std::string& uri) const;

    // The module of an element by its local name (process-wide table, not the
    // registry's rows); NONE for names the table does not list.
    XsdType XsdForElement(const std::string& localName) const;

    bool operator==(const NamespaceRegistry&) const = default;

private:
    std::map<XsdType, NamespaceInfo> namespaces_;
    XsdType defaultXsd_;
};

}  // namespace Zelvor::BAM
