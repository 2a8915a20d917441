/*
 * Builds the output document in memory from a dataset's element tree and then prints it to a
 * stream. The root is written first and its children follow depth first, with one shared map
 * recording the prefix each module was written under. The namespace declarations join the root
 * only after that walk, because they are taken from the filled map. The stream is touched last, so
 * a root without a name produces no output.
 */
#include "bam/dataset/XmlWriter.h"

#include <pugixml.hpp>

#include <map>
#include <stdexcept>

#include "bam/dataset/DataSetBase.h"

namespace Zelvor::BAM {
namespace {

using internal::DataSetElement;

constexpr const char* XML_SCHEMA_INSTANCE_URI = "http://www.w3.org/2001/XMLSchema-instance";

// Per module, the prefix its elements were last written under.
using UsedPrefixes = std::map<XsdType, std::string>;

void WriteAttributes(const DataSetElement& element, pugi::xml_node& node)
{
    for (const auto& [name, value] : element.Attributes()) {
        if (name.empty()) continue;
        node.append_attribute(name.c_str()).set_value(value.c_str());
    }
}

void WriteElement(const DataSetElement& element, const NamespaceRegistry& registry,
                  UsedPrefixes& usedPrefixes, pugi::xml_node& parent)
{
    const std::string name = XmlWriter::QualifiedOutputName(element, registry);
    // An element without a name is dropped with its whole subtree, because this return comes
    // before its children are visited.
    if (name.empty()) return;

    pugi::xml_node node = parent.append_child(name.c_str());
    if (!element.Text().empty()) node.text().set(element.Text().c_str());

    const std::string prefix = XmlWriter::NamespacePrefixOf(name);
    // Unprefixed names leave the map alone, so they cannot erase a prefix recorded earlier for the
    // same module.
    if (!prefix.empty()) usedPrefixes[element.Xsd()] = prefix;

    WriteAttributes(element, node);
    for (const auto& child : element.Children()) {
        if (child) WriteElement(*child, registry, usedPrefixes, node);
    }
}

void AddAttributeIfMissing(pugi::xml_node& root, const std::string& name, const std::string& value)
{
    // XML forbids two attributes of one name on an element, so a declaration the root already
    // carries wins over the computed value.
    if (!root.attribute(name.c_str())) root.append_attribute(name.c_str()).set_value(value.c_str());
}

}  // namespace

std::string XmlWriter::QualifiedOutputName(const DataSetElement& element, const NamespaceRegistry& registry)
{
    if (element.IsVerbatimLabel() || !element.Prefix().empty()) return element.Label();
    const std::string localName = element.LocalName();
    XsdType xsd = element.Xsd();
    if (xsd == XsdType::NONE) xsd = registry.XsdForElement(localName);
    return registry.Namespace(xsd).Name() + ":" + localName;
}

std::string XmlWriter::NamespacePrefixOf(const std::string& qualifiedName)
{
    const auto colon = qualifiedName.find(':');
    // "ab:Item" has its colon at 2 and gives "ab"; "Item" and ":Item" give an empty prefix.
    if (colon == std::string::npos || colon == 0) return {};
    return qualifiedName.substr(0, colon);
}

void XmlWriter::ToStream(const DataSetBase& dataset, std::ostream& out)
{
    const NamespaceRegistry& registry = dataset.Namespaces();
    pugi::xml_document document;

    const std::string rootName = QualifiedOutputName(dataset, registry);
    if (rootName.empty()) throw std::runtime_error{"could not convert dataset node to XML"};
    pugi::xml_node root = document.append_child(rootName.c_str());
    if (!dataset.Text().empty()) root.text().set(dataset.Text().c_str());
    WriteAttributes(dataset, root);

    UsedPrefixes usedPrefixes;
    usedPrefixes[dataset.Xsd()] = NamespacePrefixOf(rootName);
    for (const auto& child : dataset.Children()) {
        if (child) WriteElement(*child, registry, usedPrefixes, root);
    }

    // The declaration has to stand before the root, which is already in the document, so it is
    // prepended rather than appended.
    pugi::xml_node declaration = document.prepend_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("utf-8");

    const std::string& defaultUri = registry.DefaultNamespace().Uri();
    AddAttributeIfMissing(root, "xmlns", defaultUri);
    AddAttributeIfMissing(root, "xmlns:xsi", XML_SCHEMA_INSTANCE_URI);
    AddAttributeIfMissing(root, "xsi:schemaLocation", defaultUri);
    for (const auto& [xsd, prefix] : usedPrefixes) {
        // A root written without a prefix was recorded with an empty one; skipping it avoids an
        // attribute named just "xmlns:".
        if (xsd == XsdType::NONE || prefix.empty()) continue;
        AddAttributeIfMissing(root, "xmlns:" + prefix, registry.Namespace(xsd).Uri());
    }

    // Escaping stays on: values come from input documents, FOFN lines and
    // command lines, and must not be able to add or break markup.
    document.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
    // pugixml's save to a stream returns nothing, so the stream's own state is the sign of a
    // failed write.
    if (!out) throw std::runtime_error{"could not write XML to output stream"};
}

void XmlWriter::ToStream(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out)
{
    if (!dataset) throw std::runtime_error{"could not convert dataset node to XML"};
    ToStream(*dataset, out);
}

}  // namespace Zelvor::BAM
