/*
 * Lists the BAM files an input names, then matches that list against the record of what was read.
 * Both functions work on paths, and the match goes through FileIdentity, so the two lists may
 * spell a file differently.
 */
#include "postprimary/application/InputReadCheck.h"

#include <stdexcept>

#include "bam/dataset/DataSet.h"
#include "bam/dataset/DataSetBase.h"
#include "bam/dataset/ExternalResource.h"
#include "bam/dataset/TextMatching.h"
#include "postprimary/application/FileIdentity.h"

namespace Zelvor::Primary::Postprimary {

namespace {

void AddBamFiles(const BAM::DataSet& dataset, const BAM::ExternalResources& resources,
                 std::vector<std::string>& files)
{
    for (const auto& resource : resources) {
        // A resource comes before its children, and the children are searched even when the
        // resource itself is no BAM file.
        if (BAM::internal::EndsWithIgnoringCase(resource.ResourceId(), ".bam"))
            files.push_back(dataset.ResolvePath(resource.ResourceId()));
        AddBamFiles(dataset, resource.ExternalResources(), files);
    }
}

}  // namespace

std::vector<std::string> NamedBamFiles(const UserParameters& user)
{
    // Without a scraps file the primary input is opened as a dataset.
    if (!user.scrapsInputFile.empty()) return {user.primaryInputFile, user.scrapsInputFile};
    const BAM::DataSet dataset{user.primaryInputFile};
    std::vector<std::string> files;
    AddBamFiles(dataset, dataset.Root().ExternalResources(), files);
    return files;
}

void CheckEveryFileRead(const std::vector<std::string>& named, const std::vector<BAM::FileRead>& reads)
{
    for (const auto& path : named) {
        const FileIdentity identity{path};
        const BAM::FileRead* read = nullptr;
        for (const auto& candidate : reads) {
            // The search runs on after a match, so the last matching entry decides.
            if (FileIdentity{candidate.path} == identity) read = &candidate;
        }
        // Must come before the test of completeness, which dereferences the pointer. A file that
        // was opened but cut short has an entry and gets the other message, with its record count.
        if (read == nullptr) {
            throw std::runtime_error(path +
                                     ": expected every record to be read, as the input names the file, found "
                                     "the file never read (it is no primary or scraps file of a file pair)");
        }
        if (!read->complete) {
            throw std::runtime_error(path + ": expected every record to be read, found " +
                                     std::to_string(read->records) + " read before reading stopped");
        }
    }
}

}  // namespace Zelvor::Primary::Postprimary
