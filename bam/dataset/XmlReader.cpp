#include "bam/dataset/XmlReader.h"

#include <pugixml.hpp>

#include <stdexcept>
#include <string>

#include "bam/dataset/DataSetKinds.h"
#include "bam/dataset/ElementNameTables.h"
#include "bam/record/StringUtilities.h"

namespace Zelvor::BAM {
namespace {

using internal::DataSetElement;
using internal::FromInputXml;

std::string LocalNameOf(const std::string& name)
{
    const auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool IsDataSetKind(const XmlElementType type)
{
    return type >= XmlElementType::DATASET && type <= XmlElementType::TRANSCRIPT_ALIGNMENT_SET;
}

std::shared_ptr<DataSetElement> MakeElement(const std::string& localName)
{
    const FromInputXml tag;
    const XmlElementType type = ElementTypeFromName(localName);
    if (IsDataSetKind(type)) return internal::MakeDataSetRoot(localName, &tag);
    switch (type) {
        case XmlElementType::DATASET_METADATA:
            return std::make_shared<DataSetMetadata>(tag);
        case XmlElementType::EXTENSION_ELEMENT:
            return std::make_shared<ExtensionElement>(tag);
        case XmlElementType::EXTENSIONS:
            return std::make_shared<Extensions>(tag);
        case XmlElementType::EXTERNAL_RESOURCE:
            return std::make_shared<ExternalResource>("", "", tag);
        case XmlElementType::EXTERNAL_RESOURCES:
            return std::make_shared<ExternalResources>(tag);
        case XmlElementType::FILE_INDEX:
            return std::make_shared<FileIndex>("", "", tag);
        case XmlElementType::FILE_INDICES:
            return std::make_shared<FileIndices>(tag);
        case XmlElementType::FILTER:
            return std::make_shared<Filter>(tag);
        case XmlElementType::FILTERS:
            return std::make_shared<Filters>(tag);
        case XmlElementType::PARENT_TOOL:
            return std::make_shared<ParentTool>(tag);
        case XmlElementType::PROPERTY:
            return std::make_shared<Property>("", "", "", tag);
        case XmlElementType::PROPERTIES:
            return std::make_shared<Properties>(tag);
        case XmlElementType::PROVENANCE:
            return std::make_shared<Provenance>(tag);
        case XmlElementType::SUBDATASETS:
            return std::make_shared<SubDataSets>(tag);
        default:
            return std::make_shared<DataSetElement>(localName, tag, XsdType::NONE);
    }
}

// Repeated names keep the last value, as the attribute map holds one per name.
void ReadAttributes(const pugi::xml_node& node, DataSetElement& element)
{
    for (const auto& attribute : node.attributes()) element.Attribute(attribute.name(), attribute.value());
}

void ReadNamespaceDeclarations(const pugi::xml_node& root, NamespaceRegistry& registry)
{
    for (const auto& attribute : root.attributes()) {
        const std::string name = attribute.name();
        if (!name.starts_with("xmlns")) continue;
        const auto parts = Split(name, ':');
        if (parts.size() >= 3) throw std::runtime_error{"malformed xmlns attribute: " + name};
        const std::string uri = attribute.value();
        const XsdType xsd = registry.XsdForUri(uri);
        if (parts.size() <= 1)
            registry.SetDefaultXsd(xsd);
        else
            registry.Register(xsd, NamespaceInfo{parts[1], uri});
    }
}

void ReadElement(const pugi::xml_node& node, DataSetElement& parent, const size_t depth)
{
    if (node.type() != pugi::node_element) return;
    if (depth >= XmlReader::MAX_ELEMENT_DEPTH)
        throw std::runtime_error{"could not read XML file: elements nested more than " +
                                 std::to_string(XmlReader::MAX_ELEMENT_DEPTH) + " levels deep"};

    const std::string name = node.name();
    auto element = MakeElement(LocalNameOf(name));
    element->Label(name);
    element->Text(node.text().get());
    ReadAttributes(node, *element);
    for (const auto& child : node.children()) ReadElement(child, *element, depth + 1);
    parent.AppendChild(std::move(element));
}

}  // namespace

std::unique_ptr<DataSetBase> XmlReader::FromStream(std::istream& in)
{
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load(in, pugi::parse_default, pugi::encoding_auto);
    if (result.status != pugi::status_ok)
        throw std::runtime_error{"could not read XML file, error code:" +
                                 std::to_string(static_cast<int>(result.status))};

    const pugi::xml_node rootNode = document.document_element();
    if (!rootNode) throw std::runtime_error{"could not fetch XML root node"};

    const std::string name = rootNode.name();
    const std::string localName = LocalNameOf(name);
    const FromInputXml tag;
    if (!IsDataSetKind(ElementTypeFromName(localName)))
        throw std::runtime_error{"unknown data set label: " + localName};

    auto root = internal::MakeDataSetRoot(localName, &tag);
    root->Label(name);
    // A text directly inside the root is not kept.
    ReadAttributes(rootNode, *root);
    ReadNamespaceDeclarations(rootNode, root->Namespaces());
    for (const auto& child : rootNode.children()) ReadElement(child, *root, 1);
    return root;
}

}  // namespace Zelvor::BAM
