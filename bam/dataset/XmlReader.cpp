/*
 * Reads an XML document with pugixml and builds the matching tree of dataset elements. FromStream
 * parses the whole input, requires a root that names a known dataset kind, and copies the root's
 * attributes and namespace declarations before ReadElement descends into the children. MakeElement
 * picks the C++ class by local name, so a prefix does not affect the type. Parse errors, an
 * unknown root, bad prefixes and excessive depth are thrown as std::runtime_error, and the caller
 * then gets no partial dataset.
 */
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

// Cuts at the first colon: "zvds:Filter" gives "Filter", and a name without a colon is returned
// whole.
std::string LocalNameOf(const std::string& name)
{
    const auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Relies on the enumerator order: the dataset kinds must stay in one unbroken run between these
// two, with no other element type among them.
bool IsDataSetKind(const XmlElementType type)
{
    return type >= XmlElementType::DATASET && type <= XmlElementType::TRANSCRIPT_ALIGNMENT_SET;
}

// A new element class needs a case here, or documents will yield a plain DataSetElement for it.
// The tag selects the constructors for reader-made elements, which do not add program defaults
// such as "Version".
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
            // An unlisted name is no error: the element is kept with its name, attributes and
            // children, but belongs to no schema module.
            return std::make_shared<DataSetElement>(localName, tag, XsdType::NONE);
    }
}

// Repeated names keep the last value, as the attribute map holds one per name.
void ReadAttributes(const pugi::xml_node& node, DataSetElement& element)
{
    for (const auto& attribute : node.attributes()) element.Attribute(attribute.name(), attribute.value());
}

// One character of UTF-8 text; 0xFFFFFFFF for a malformed sequence.
char32_t NextCodePoint(const std::string& text, size_t& at)
{
    // This value lies outside all ranges of IsNameStartChar and IsNameChar, so malformed text
    // fails the name test without a check of its own.
    constexpr char32_t bad = 0xFFFFFFFF;
    // The caller must ensure that at is below the size; it is moved past the bytes consumed.
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    size_t extra = 0;
    char32_t value = 0;
    // The high bits of the lead byte tell how many bytes follow, and the rest start the value. For
    // 0xC3 0xA9 that is one more byte: 3 shifted by 6, plus 0x29, gives 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        return bad;
    }
    for (size_t i = 0; i < extra; ++i, ++at) {
        if (at >= text.size()) return bad;
        const auto next = static_cast<unsigned char>(text[at]);
        if ((next & 0xC0) != 0x80) return bad;
        value = (value << 6) | (next & 0x3F);
    }
    return value;
}

// The colon, which XML itself allows here, is left out because it separates prefix from local
// name.
bool IsNameStartChar(const char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-' and '.' may follow but not lead, so "a1" is a prefix and "1a" is not.
bool IsNameChar(const char32_t c)
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A name without a colon, as namespace prefixes must be (XML 1.0 names).
bool IsPrefixName(const std::string& prefix)
{
    size_t at = 0;
    bool first = true;
    while (at < prefix.size()) {
        const char32_t c = NextCodePoint(prefix, at);
        if (!(first ? IsNameStartChar(c) : IsNameChar(c))) return false;
        first = false;
    }
    // Still true when the loop never ran, so an empty prefix is refused.
    return !first;
}

void ReadNamespaceDeclarations(const pugi::xml_node& root, NamespaceRegistry& registry)
{
    for (const auto& attribute : root.attributes()) {
        const std::string name = attribute.name();
        if (!name.starts_with("xmlns")) continue;
        const auto parts = Split(name, ':');
        if (parts.size() >= 3) throw std::runtime_error{"malformed xmlns attribute: " + name};
        // The prefix is written back on element names: one that is not a name
        // would make every document written from this one unreadable.
        if (parts.size() == 2 && !IsPrefixName(parts[1])) {
            throw std::runtime_error{"invalid namespace prefix in xmlns attribute: " + name +
                                     " (a prefix must be an XML name: a letter or '_' first, then letters, "
                                     "digits, '.', '-' or '_')"};
        }
        const std::string uri = attribute.value();
        // The module is found by URI, not by prefix, so a document may choose its own: "xmlns:ds"
        // with the datasets URI changes that row's prefix from "zvds" to "ds".
        const XsdType xsd = registry.XsdForUri(uri);
        if (parts.size() <= 1)
            registry.SetDefaultXsd(xsd);
        else
            registry.Register(xsd, NamespaceInfo{parts[1], uri});
    }
}

void ReadElement(const pugi::xml_node& node, DataSetElement& parent, const size_t depth)
{
    // Text nodes arrive here as children too; the element's text is taken from its own node below.
    if (node.type() != pugi::node_element) return;
    // Bounds the recursion, so a deeply nested document ends in an exception and not in an
    // exhausted stack. The root is level 0 and its children start at 1, so the limit counts the
    // root as well.
    if (depth >= XmlReader::MAX_ELEMENT_DEPTH)
        throw std::runtime_error{"could not read XML file: elements nested more than " +
                                 std::to_string(XmlReader::MAX_ELEMENT_DEPTH) + " levels deep"};

    const std::string name = node.name();
    auto element = MakeElement(LocalNameOf(name));
    // The name goes in with its prefix, since MakeElement was given just the local part.
    element->Label(name);
    // pugixml returns the first text or CDATA child here, and empty text when there is none.
    element->Text(node.text().get());
    ReadAttributes(node, *element);
    for (const auto& child : node.children()) ReadElement(child, *element, depth + 1);
    // Appended after its subtree is complete; the node pointer is given up here, so element must
    // not be used afterwards.
    parent.AppendChild(std::move(element));
}

}  // namespace

std::unique_ptr<DataSetBase> XmlReader::FromStream(std::istream& in, const std::string& source)
{
    pugi::xml_document document;
    // The default parse options drop comments, processing instructions and whitespace-only text,
    // so these are not in the tree; the encoding is detected from the input.
    const pugi::xml_parse_result result = document.load(in, pugi::parse_default, pugi::encoding_auto);
    if (result.status != pugi::status_ok) {
        // The parser's own words and where it stopped; its status number
        // means nothing to a user.
        const std::string where = source.empty() ? std::string{} : source + ": ";
        throw std::runtime_error{"could not read XML file: " + where + result.description() +
                                 " at byte offset " + std::to_string(result.offset)};
    }

    const pugi::xml_node rootNode = document.document_element();
    if (!rootNode) throw std::runtime_error{"could not fetch XML root node"};

    const std::string name = rootNode.name();
    const std::string localName = LocalNameOf(name);
    const FromInputXml tag;
    // Must come before MakeDataSetRoot, so that a document with another root is refused by name.
    if (!IsDataSetKind(ElementTypeFromName(localName)))
        throw std::runtime_error{"unknown data set label: " + localName};

    auto root = internal::MakeDataSetRoot(localName, &tag);
    root->Label(name);
    // A text directly inside the root is not kept.
    ReadAttributes(rootNode, *root);
    // The declarations go into the root's own registry; ReadAttributes has also kept them as
    // ordinary attributes.
    ReadNamespaceDeclarations(rootNode, root->Namespaces());
    for (const auto& child : rootNode.children()) ReadElement(child, *root, 1);
    return root;
}

}  // namespace Zelvor::BAM
