#include "bam/dataset/DataSetIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "bam/dataset/DataSetKinds.h"
#include "bam/dataset/ResourcePaths.h"
#include "bam/dataset/TextMatching.h"
#include "bam/dataset/XmlReader.h"
#include "bam/dataset/XmlWriter.h"
#include "bam/file/BamFile.h"
#include "bam/file/FileUtils.h"

namespace Zelvor::BAM::DataSetIO {
namespace {

// The files of file names being expanded, by device and inode, so that a list
// reached again through itself is caught whatever path names it.
using FofnChain = std::set<std::pair<dev_t, ino_t>>;

// A document read on its own keeps its relative resource names (its handle
// resolves them against its directory); one read among other inputs, or
// through a file of file names, is merged into a root that lives elsewhere.
enum class Relative
{
    KEEP,
    MAKE_ABSOLUTE
};

std::unique_ptr<DataSetBase> FromUris(const std::vector<std::string>& uris, FofnChain& chain);

// The system's reason a file could not be opened, as the other input files
// give it: a missing dataset and a missing BAM file read alike.
std::string Reason(const int error)
{
    return error == 0 ? std::string{} : std::string{": "} + std::strerror(error);
}

std::unique_ptr<DataSetBase> FromXmlFile(const std::string& name, Relative relative)
{
    errno = 0;
    std::ifstream in{name};
    if (!in) throw std::runtime_error{"could not open XML file for reading: " + name + Reason(errno)};
    auto root = XmlReader::FromStream(in, name);
    if (relative == Relative::MAKE_ABSOLUTE)
        internal::MakeResourceIdsAbsolute(*root, internal::AbsoluteDirectory(FileUtils::DirectoryName(name)));
    return root;
}

std::unique_ptr<DataSetBase> FromBamFile(const std::string& name)
{
    const BamFile file{name};
    std::unique_ptr<DataSetBase> root;
    if (file.Header().SortOrder() == "coordinate")
        root = std::make_unique<AlignmentSet>();
    else
        root = std::make_unique<SubreadSet>();
    root->ExternalResources().Add(ExternalResource{file});
    return root;
}

std::unique_ptr<DataSetBase> FromFofn(const std::string& name, FofnChain& chain)
{
    errno = 0;
    std::ifstream in{name};
    const int openError = errno;
    struct stat status
    {
    };
    if (!in) throw std::runtime_error{"could not open FOFN for reading: " + name + Reason(openError)};
    if (::stat(name.c_str(), &status) != 0)
        throw std::runtime_error{"could not open FOFN for reading: " + name + Reason(errno)};
    const auto identity = std::make_pair(status.st_dev, status.st_ino);
    if (!chain.insert(identity).second)
        throw std::runtime_error{"FOFN lists itself, directly or through other FOFNs: " + name};

    const std::string directory = FileUtils::DirectoryName(name);
    std::vector<std::string> names = FofnReader::Files(in);
    for (auto& listed : names) listed = FileUtils::ResolvedFilePath(listed, directory);
    auto root = FromUris(names, chain);
    chain.erase(identity);
    return root;
}

std::unique_ptr<DataSetBase> FromFasta(const std::string& name)
{
    auto root = std::make_unique<ReferenceSet>();
    root->ExternalResources().Add(ExternalResource{"Zelvor.ReferenceFile.ReferenceFastaFile", name});
    return root;
}

std::unique_ptr<DataSetBase> FromUriByExtension(const std::string& name, FofnChain& chain, Relative relative)
{
    if (internal::EndsWithIgnoringCase(name, ".xml")) return FromXmlFile(name, relative);
    if (internal::EndsWithIgnoringCase(name, ".bam")) return FromBamFile(name);
    if (internal::EndsWithIgnoringCase(name, ".fofn")) return FromFofn(name, chain);
    if (internal::EndsWithIgnoringCase(name, ".fasta") || internal::EndsWithIgnoringCase(name, ".fa"))
        return FromFasta(name);
    throw std::runtime_error{"unsupported extension on input file: " + name};
}

std::unique_ptr<DataSetBase> FromUris(const std::vector<std::string>& uris, FofnChain& chain)
{
    if (uris.empty()) throw std::runtime_error{"empty input URI list"};
    std::vector<std::unique_ptr<DataSetBase>> roots;
    roots.reserve(uris.size());
    for (const auto& uri : uris) roots.push_back(FromUriByExtension(uri, chain, Relative::MAKE_ABSOLUTE));
    for (size_t i = 1; i < roots.size(); ++i) *roots.front() += *roots[i];
    return std::move(roots.front());
}

}  // namespace

std::unique_ptr<DataSetBase> FromUri(const std::string& uri)
{
    FofnChain chain;
    return FromUriByExtension(uri, chain, Relative::KEEP);
}

std::unique_ptr<DataSetBase> FromUris(const std::vector<std::string>& uris)
{
    FofnChain chain;
    return FromUris(uris, chain);
}

std::unique_ptr<DataSetBase> FromXmlString(const std::string& xml)
{
    if (xml.empty()) throw std::runtime_error{"empty XML string"};
    std::istringstream in{xml};
    return XmlReader::FromStream(in);
}

void ToStream(const DataSetBase& dataset, std::ostream& out)
{
    XmlWriter::ToStream(dataset, out);
}

void ToStream(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out)
{
    XmlWriter::ToStream(dataset, out);
}

void ToFile(const DataSetBase& dataset, const std::string& filename)
{
    std::ofstream file{filename, std::ios::out | std::ios::trunc | std::ios::binary};
    if (!file) throw std::runtime_error{"could not open XML file for writing: " + filename};

    // The document is built in full first, so a failure while converting it
    // and a failure of the disk are told apart.
    std::ostringstream text;
    XmlWriter::ToStream(dataset, text);
    file << text.str();
    file.close();
    if (!file) throw std::runtime_error{"could not write XML file: " + filename};
}

void ToFile(const std::unique_ptr<DataSetBase>& dataset, const std::string& filename)
{
    if (!dataset) throw std::runtime_error{"could not convert dataset node to XML"};
    ToFile(*dataset, filename);
}

}  // namespace Zelvor::BAM::DataSetIO
