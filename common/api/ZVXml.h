#pragma once

#include <istream>
#include <stdexcept>
#include <string>

#include <pugixml.hpp>

namespace Zelvor::Text {

class ZVXmlException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A parsed XML document (or a node of another one) with a lookup of child
// elements that forgives a missing namespace prefix.
class ZVXml
{
public:
    // Parses the stream; a malformed document throws ZVXmlException.
    explicit ZVXml(std::istream& in);
    // Stands on a node owned by another document, which must outlive this object.
    explicit ZVXml(pugi::xml_node node);
    ZVXml(const ZVXml&) = delete;
    ZVXml& operator=(const ZVXml&) = delete;
    ~ZVXml();

    pugi::xml_node CurrentNode() const { return currentNode_; }

    // The first child element named exactly `name`; failing that, when `name`
    // has a prefix, the first child named by what follows its first colon.
    static pugi::xml_node ChildIgnoreNamespace(const pugi::xml_node& node, const char* name);

    // Throws ZVXmlException describing the parse status, the current node and
    // the whole document when the condition is false.
    void assert1(bool condition) const;

private:
    pugi::xml_document document_;
    pugi::xml_node currentNode_;
    pugi::xml_parse_result parseResult_;
};

}  // namespace Zelvor::Text
