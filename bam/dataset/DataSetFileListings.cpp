/*
 * Lists the files a dataset refers to, and the chemistries found in its BAM files. The listings
 * walk the root's resource list in document order and pass each name through ResolvePath; only
 * AllFiles descends into nested resources. They reach the list through the modifiable root, so a
 * dataset without one gains an empty list and yields an empty result instead of an exception.
 */
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/TextMatching.h"
#include "bam/file/BamFile.h"
#include "bam/header/ReadGroupInfo.h"

namespace Zelvor::BAM {
namespace {

bool NamesBamFile(const ExternalResource& resource)
{
    // A substring test: a type ending in "SubreadBamFile" counts. The file name itself is not
    // looked at.
    return internal::ContainsIgnoringCase(resource.MetaType(), "bam");
}

bool NamesFastaFile(const ExternalResource& resource)
{
    return internal::ContainsIgnoringCase(resource.MetaType(), "fasta");
}

// Appends each resource, then its index files, then its nested resources. For A with index a and
// nested B, followed by C, the order is A, a, B, C. Names are added unresolved.
void CollectAllFiles(const ExternalResources& resources, std::vector<std::string>& files)
{
    for (const auto& resource : resources) {
        files.push_back(resource.ResourceId());
        for (const auto& index : resource.FileIndices()) files.push_back(index.ResourceId());
        CollectAllFiles(resource.ExternalResources(), files);
    }
}

}  // namespace

std::vector<BamFile> DataSet::BamFiles() const
{
    const auto& resources = Root().ExternalResources();
    std::vector<BamFile> files;
    // An upper bound, as resources of other types are skipped.
    files.reserve(resources.Size());
    for (const auto& resource : resources) {
        if (NamesBamFile(resource)) files.emplace_back(ResolvePath(resource.ResourceId()));
    }
    return files;
}

std::vector<std::string> DataSet::FastaFiles() const
{
    std::vector<std::string> files;
    for (const auto& resource : Root().ExternalResources()) {
        if (NamesFastaFile(resource)) files.push_back(ResolvePath(resource.ResourceId()));
    }
    return files;
}

std::vector<std::string> DataSet::ResolvedResourceIds() const
{
    std::vector<std::string> ids;
    for (const auto& resource : Root().ExternalResources()) ids.push_back(ResolvePath(resource.ResourceId()));
    return ids;
}

std::vector<std::string> DataSet::AllFiles() const
{
    std::vector<std::string> files;
    CollectAllFiles(Root().ExternalResources(), files);
    // Resolving in one pass afterwards keeps the order, and repeated names stay repeated.
    for (auto& file : files) file = ResolvePath(file);
    return files;
}

std::set<std::string> DataSet::SequencingChemistries() const
{
    std::set<std::string> chemistries;
    for (const auto& file : BamFiles()) {
        // The first unsupported file ends the whole query; names gathered so far are discarded.
        if (!file.IsZelvorBAM()) throw std::runtime_error{"only Zelvor BAMs are supported"};
        for (const auto& readGroup : file.Header().ReadGroups())
            chemistries.insert(readGroup.SequencingChemistry());
    }
    return chemistries;
}

}  // namespace Zelvor::BAM
