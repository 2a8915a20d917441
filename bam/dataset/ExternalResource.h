#pragma once

#include <string>
#include <vector>

#include "bam/dataset/EntityTypes.h"

namespace Zelvor::BAM {

class BamFile;
class ExternalResources;

// Meta type of the resources made from a BAM file.
inline constexpr const char* SUBREAD_BAM_META_TYPE = "Zelvor.SubreadFile.SubreadBamFile";

// One index file of a data file ("MetaType", "ResourceId").
class FileIndex : public internal::InputOutputDataType
{
public:
    FileIndex(const std::string& metaType, const std::string& filename);
    FileIndex(const std::string& metaType, const std::string& filename,
              const internal::FromInputXml& fromInputXml);
};

// The index files of a data file; equal entries may repeat.
class FileIndices : public internal::DataSetListElement<FileIndex>
{
public:
    FileIndices();
    explicit FileIndices(const internal::FromInputXml& fromInputXml);
};

// One data file named by a dataset, with optional index files and an optional
// nested list of companion files (the scraps BAM of a subreads BAM, say).
class ExternalResource : public internal::IndexedDataType
{
public:
    // "ResourceId" is stored as given; relative paths are resolved by the
    // dataset that holds the resource.
    ExternalResource(const std::string& metaType, const std::string& filename);
    ExternalResource(const std::string& metaType, const std::string& filename,
                     const internal::FromInputXml& fromInputXml);
    // A subreads BAM resource named by the file's name, whatever the file holds.
    explicit ExternalResource(const BamFile& file);

    // Opens the file named by "ResourceId" as written (not resolved).
    BamFile ToBamFile() const;

    const BAM::ExternalResources& ExternalResources() const;
    BAM::ExternalResources& ExternalResources();
    ExternalResource& ExternalResources(const BAM::ExternalResources& resources);
};

// The data files of a dataset, at most one per "ResourceId".
class ExternalResources : public internal::DataSetListElement<ExternalResource>
{
public:
    ExternalResources();
    explicit ExternalResources(const internal::FromInputXml& fromInputXml);

    // Appends a copy unless a resource with the same "ResourceId" (exact text;
    // absent counts as empty) is listed already.
    void Add(const ExternalResource& resource);

    // Every entry opened as written, whatever its "MetaType"; the first file
    // that cannot be opened fails the whole call.
    std::vector<BamFile> BamFiles() const;

    // Adds the resources of other whose "ResourceId" is new, in other's order.
    ExternalResources& operator+=(const ExternalResources& other);
};

}  // namespace Zelvor::BAM
