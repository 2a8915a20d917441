#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

namespace Zelvor::BAM {

class DataSetBase;

// Parses dataset XML into a tree of typed elements. Names are kept exactly as
// written (and written back so); the root's namespace declarations re-map the
// dataset's namespace registry.
class XmlReader
{
public:
    // Deeper documents are refused rather than risk the stack.
    static constexpr size_t MAX_ELEMENT_DEPTH = 256;

    // Throws std::runtime_error for unparsable XML, a document without
    // element, a root that is not a dataset kind, a malformed xmlns
    // declaration on the root, or nesting deeper than MAX_ELEMENT_DEPTH. A
    // parse failure names `source` (the file read, when there is one).
    static std::unique_ptr<DataSetBase> FromStream(std::istream& in, const std::string& source = {});
};

}  // namespace Zelvor::BAM
