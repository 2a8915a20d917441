#pragma once

#include <string>

namespace Zelvor::BAM {

class DataSetBase;

namespace internal {

// A directory made absolute against the current working directory ("" is the
// root, as the directory part of "/x.xml").
std::string AbsoluteDirectory(const std::string& directory);

// Rewrites every relative "ResourceId" of the tree (resources at any depth,
// their index files and the resources of nested datasets) as a path under
// directory. A relative name means "beside the document it was written in",
// and once the tree leaves that document (merged into another dataset, or
// read among other inputs) nothing else remembers where that was.
// Absolute names, with or without "file://", and empty ones stay as written.
void MakeResourceIdsAbsolute(DataSetBase& root, const std::string& directory);

}  // namespace internal
}  // namespace Zelvor::BAM
