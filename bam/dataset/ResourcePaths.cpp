/*
 * Rewrites relative "ResourceId" values in place during a depth-first walk of a dataset tree, and
 * makes directory names independent of the current working directory.
 */
#include "bam/dataset/ResourcePaths.h"

#include "bam/dataset/DataSetBase.h"
#include "bam/file/FileUtils.h"

namespace Zelvor::BAM::internal {
namespace {

bool IsRelative(const std::string& resourceId)
{
    static const std::string scheme{"file://"};
    const std::string path = resourceId.starts_with(scheme) ? resourceId.substr(scheme.size()) : resourceId;
    return !path.empty() && path.front() != '/';
}

void RewriteIds(DataSetElement& element, const std::string& directory)
{
    const auto localName = element.LocalName();
    if (localName == "ExternalResource" || localName == "FileIndex") {
        const auto& id = element.Attribute("ResourceId");
        if (IsRelative(id)) element.Attribute("ResourceId", FileUtils::ResolvedFilePath(id, directory));
    }
    for (const auto& child : element.Children()) {
        if (child) RewriteIds(*child, directory);
    }
}

}  // namespace

std::string AbsoluteDirectory(const std::string& directory)
{
    // Empty text must be tested first, as front() on it is undefined. With "/work" as working
    // directory, "./runs" becomes "/work/runs", while "../runs" becomes "/work/../runs", not
    // simplified.
    if (directory.empty() || directory.front() == '/') return directory;
    const std::string cwd = FileUtils::CurrentWorkingDirectory();
    if (directory == ".") return cwd;
    if (directory.starts_with("./")) return cwd + '/' + directory.substr(2);
    return cwd + '/' + directory;
}

void MakeResourceIdsAbsolute(DataSetBase& root, const std::string& directory)
{
    RewriteIds(root, directory);
}

}  // namespace Zelvor::BAM::internal
