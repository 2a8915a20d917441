/*
 * Loads XML through pugixml, finds children by name with or without their prefix, and throws with
 * the document's text when a check fails.
 */
#include "common/api/ZVXml.h"

#include <cstring>
#include <sstream>

namespace Zelvor::Text {

ZVXml::ZVXml(std::istream& in)
{
    parseResult_ = document_.load(in);
    // Set before the check, because assert1 prints this node in its message.
    currentNode_ = document_;
    assert1(static_cast<bool>(parseResult_));
}

ZVXml::ZVXml(pugi::xml_node node) : currentNode_(node)
{
    // A default pugi parse result reports an error, and nothing is parsed here to replace it.
    parseResult_.status = pugi::status_ok;
}

ZVXml::~ZVXml() = default;

pugi::xml_node ZVXml::ChildIgnoreNamespace(const pugi::xml_node& node, const char* name)
{
    if (pugi::xml_node child = node.child(name)) return child;
    const char* colon = std::strchr(name, ':');
    if (colon == nullptr) return pugi::xml_node();
    return node.child(colon + 1);
}

void ZVXml::assert1(bool condition) const
{
    if (condition) return;
    std::ostringstream message;
    message << "xml error: parseResult:" << parseResult_.description() << " currentnode:";
    currentNode_.print(message, "\t");
    message << " dom:";
    document_.save(message, "\t");
    throw ZVXmlException(message.str());
}

}  // namespace Zelvor::Text
