/*
 * Builds the elements that name a dataset's data files and index files, and merges resource lists
 * by "ResourceId". The constructors hand a fixed label and the base data model schema to their
 * base classes. Add and operator+= compare the exact id texts gathered by ResourceIds, and the
 * merge itself goes through Add. Opening files is separate from listing them: BamFiles calls
 * ToBamFile on the entries in list order.
 */
#include "bam/dataset/ExternalResource.h"

#include <set>

#include "bam/file/BamFile.h"

namespace Zelvor::BAM {
namespace {

// Copies the ids into a set of its own, so the result stays valid while the list grows. It is
// built anew on each call, so one Add walks the whole list.
std::set<std::string> ResourceIds(const ExternalResources& resources)
{
    std::set<std::string> ids;
    for (const auto& resource : resources) ids.insert(resource.ResourceId());
    return ids;
}

}  // namespace

FileIndex::FileIndex(const std::string& metaType, const std::string& filename)
    : InputOutputDataType{metaType, filename, "FileIndex", XsdType::BASE_DATA_MODEL}
{
}

FileIndex::FileIndex(const std::string& metaType, const std::string& filename,
                     const internal::FromInputXml& fromInputXml)
    : InputOutputDataType{metaType, filename, "FileIndex", fromInputXml, XsdType::BASE_DATA_MODEL}
{
}

FileIndices::FileIndices() : DataSetListElement{"FileIndices", XsdType::BASE_DATA_MODEL} {}

FileIndices::FileIndices(const internal::FromInputXml& fromInputXml)
    : DataSetListElement{"FileIndices", fromInputXml, XsdType::BASE_DATA_MODEL}
{
}

ExternalResource::ExternalResource(const std::string& metaType, const std::string& filename)
    : IndexedDataType{metaType, filename, "ExternalResource", XsdType::BASE_DATA_MODEL}
{
}

ExternalResource::ExternalResource(const std::string& metaType, const std::string& filename,
                                   const internal::FromInputXml& fromInputXml)
    : IndexedDataType{metaType, filename, "ExternalResource", fromInputXml, XsdType::BASE_DATA_MODEL}
{
}

ExternalResource::ExternalResource(const BamFile& file)
    : ExternalResource{SUBREAD_BAM_META_TYPE, file.Filename()}
{
}

BamFile ExternalResource::ToBamFile() const
{
    return BamFile{ResourceId()};
}

const BAM::ExternalResources& ExternalResource::ExternalResources() const
{
    return ChildOrNull<BAM::ExternalResources>("ExternalResources");
}

BAM::ExternalResources& ExternalResource::ExternalResources()
{
    return ChildOrCreate<BAM::ExternalResources>("ExternalResources");
}

ExternalResource& ExternalResource::ExternalResources(const BAM::ExternalResources& resources)
{
    SetChild("ExternalResources", resources);
    return *this;
}

ExternalResources::ExternalResources() : DataSetListElement{"ExternalResources", XsdType::BASE_DATA_MODEL} {}

ExternalResources::ExternalResources(const internal::FromInputXml& fromInputXml)
    : DataSetListElement{"ExternalResources", fromInputXml, XsdType::BASE_DATA_MODEL}
{
}

void ExternalResources::Add(const ExternalResource& resource)
{
    if (!ResourceIds(*this).contains(resource.ResourceId())) AppendChild(resource);
}

// When one entry throws, the vector is unwound and the files opened before it are dropped, so the
// caller gets a full list or none.
std::vector<BamFile> ExternalResources::BamFiles() const
{
    std::vector<BamFile> files;
    files.reserve(Size());
    for (const auto& resource : *this) files.push_back(resource.ToBamFile());
    return files;
}

ExternalResources& ExternalResources::operator+=(const ExternalResources& other)
{
    // Both lists are checked in full before the first entry is added.
    const auto known = ResourceIds(*this);
    // A list merged into itself adds nothing, because all of its ids are already in known.
    std::vector<const ExternalResource*> added;
    for (const auto& resource : other) {
        if (!known.contains(resource.ResourceId())) added.push_back(&resource);
    }
    // Add looks at the grown list again, which catches repeats within other: merging {a, b, b}
    // into {a} collects b twice, appends the first and skips the second.
    for (const auto* resource : added) Add(*resource);
    return *this;
}

}  // namespace Zelvor::BAM
