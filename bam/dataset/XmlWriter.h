#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace Zelvor::BAM {

class DataSetBase;
class NamespaceRegistry;
namespace internal {
class DataSetElement;
}

// Writes a dataset document as indented XML (one tab per level). Texts and
// attribute values are escaped, so no stored value can add markup.
class XmlWriter
{
public:
    // Throws std::runtime_error when the root has no name to write under or
    // the stream fails.
    static void ToStream(const DataSetBase& dataset, std::ostream& out);
    static void ToStream(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out);

    // The name an element is written under: its label when read from a
    // document or already prefixed; otherwise the registry's prefix of its
    // module (found by local name when it has none), ':' and the local name.
    static std::string QualifiedOutputName(const internal::DataSetElement& element,
                                           const NamespaceRegistry& registry);

    // The text before the first ':' of a written name; empty when the colon
    // is missing or first.
    static std::string NamespacePrefixOf(const std::string& qualifiedName);
};

}  // namespace Zelvor::BAM
