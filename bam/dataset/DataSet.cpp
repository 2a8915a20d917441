/*
 * Ties a tree of dataset elements to the directory its relative names resolve against. The
 * constructors get the tree from DataSetIO or build an empty one, fix the base directory, and then
 * fill in missing root attributes. The handle owns its root through a unique pointer, but child
 * elements are shared pointers, so copying and merging go through XML text to get a separate tree.
 * The merge itself is done by the root's own operator; this layer first makes the incoming
 * resource names independent of their directory.
 */
#include "bam/dataset/DataSet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <sstream>
#include <stdexcept>

#include "bam/dataset/DataSetIO.h"
#include "bam/dataset/ResourcePaths.h"
#include "bam/dataset/TextMatching.h"
#include "bam/dataset/TimeUtils.h"
#include "bam/file/BamFile.h"
#include "bam/file/FileUtils.h"

namespace Zelvor::BAM {
namespace {

// Indexed by the numeric value of TypeEnum, so the order must match the enumerators: SUBREAD is 8
// and entry 8 is "SubreadSet". A new kind needs its name at the same position here.
constexpr std::array<const char*, 11> TYPE_NAMES = {
    "DataSet",
    "AlignmentSet",
    "BarcodeSet",
    "ConsensusAlignmentSet",
    "ConsensusReadSet",
    "ContigSet",
    "HdfSubreadSet",
    "ReferenceSet",
    "SubreadSet",
    "TranscriptSet",
    "TranscriptAlignmentSet",
};

// Relative resources of a document resolve against its directory; those of
// BAM, FASTA and FOFN inputs were named relative to where we run (a FOFN's
// entries are already resolved against its own directory).
std::string BaseDirectoryOf(const std::string& fileName)
{
    // Whole endings are compared, so ".fa" does not cover ".fasta" and both are listed.
    for (const char* suffix : {".fofn", ".bam", ".fasta", ".fa"}) {
        if (internal::EndsWithIgnoringCase(fileName, suffix)) return FileUtils::CurrentWorkingDirectory();
    }
    return FileUtils::DirectoryName(fileName);
}

// Copying the root object directly would copy only pointers to its children, and a later edit
// would show up in both trees. Writing and reparsing yields new child objects.
std::unique_ptr<DataSetBase> CopyThroughXml(const DataSetBase& root)
{
    std::ostringstream text;
    DataSetIO::ToStream(root, text);
    return DataSetIO::FromXmlString(text.str());
}

}  // namespace

DataSet::DataSet() : DataSet{TypeEnum::GENERIC}
{
    ApplyDefaultAttributes();
}

DataSet::DataSet(const TypeEnum type)
    : root_{internal::MakeDataSetRoot(TypeToName(type), nullptr)}, path_{FileUtils::CurrentWorkingDirectory()}
{
    ApplyDefaultAttributes();
}

// FileName() stays empty here, unlike in the constructor that takes a single file name.
DataSet::DataSet(const BamFile& bamFile)
    : root_{DataSetIO::FromUri(bamFile.Filename())}, path_{FileUtils::CurrentWorkingDirectory()}
{
    ApplyDefaultAttributes();
}

DataSet::DataSet(const std::vector<std::string>& fileNames)
    : root_{DataSetIO::FromUris(fileNames)}, path_{FileUtils::CurrentWorkingDirectory()}
{
    ApplyDefaultAttributes();
}

DataSet::DataSet(const std::string& fileName)
    : root_{DataSetIO::FromUri(fileName)}, path_{BaseDirectoryOf(fileName)}, fileName_{fileName}
{
    ApplyDefaultAttributes();
}

DataSet DataSet::FromXml(const std::string& xml)
{
    // Starting from a default handle sets the base directory to the current working directory. The
    // parsed root then replaces the generated one, which is why the defaults have to be applied
    // again.
    DataSet dataset;
    dataset.root_ = DataSetIO::FromXmlString(xml);
    dataset.ApplyDefaultAttributes();
    return dataset;
}

DataSet::DataSet(const DataSet& other)
    : root_{CopyThroughXml(*other.root_)}, path_{other.path_}, fileName_{other.fileName_}
{
}

// The source is left with a null root, so until it is assigned to again it must not be read,
// copied or merged.
DataSet::DataSet(DataSet&&) noexcept = default;

DataSet& DataSet::operator=(const DataSet& other)
{
    if (this != &other) {
        // The copy is complete before the old root is released, so a failure while writing or
        // parsing leaves this handle as it was.
        root_ = CopyThroughXml(*other.root_);
        path_ = other.path_;
        fileName_ = other.fileName_;
    }
    return *this;
}

DataSet& DataSet::operator=(DataSet&&) noexcept = default;

DataSet::~DataSet() = default;

void DataSet::ApplyDefaultAttributes()
{
    // An absent attribute reads as an empty string, so absent and empty are both filled in, while
    // a value read from a document is kept.
    if (root_->Attribute("CreatedAt").empty()) root_->CreatedAt(ToIso8601(std::chrono::system_clock::now()));
    if (root_->Attribute("Version").empty()) root_->Version(DEFAULT_DATASET_VERSION);
}

DataSet& DataSet::Attribute(const std::string& name, const std::string& value)
{
    root_->Attribute(name, value);
    return *this;
}

std::string DataSet::ResolvePath(const std::string& path) const
{
    return FileUtils::ResolvedFilePath(path, path_);
}

void DataSet::Save(const std::string& fileName) const
{
    DataSetIO::ToFile(*root_, fileName);
}

void DataSet::SaveToStream(std::ostream& out) const
{
    DataSetIO::ToStream(*root_, out);
}

DataSet& DataSet::operator+=(const DataSet& other)
{
    if (&other == this) {
        *root_ += *root_;  // refused there, as a root merged into itself
        return *this;
    }
    // A private copy, so that other's tree (whose children may be shared) is
    // not rewritten; its relative names would otherwise resolve against our
    // directory instead of other's.
    auto copy = CopyThroughXml(*other.root_);
    // This must happen before the merge: once the resources sit in our list, nothing tells which
    // directory they came from. With other at "/data/b", "x.bam" goes in as "/data/b/x.bam". The
    // directory is made absolute first because path_ can itself be relative.
    internal::MakeResourceIdsAbsolute(*copy, internal::AbsoluteDirectory(other.path_));
    *root_ += *copy;
    return *this;
}

std::string DataSet::TypeToName(const TypeEnum& type)
{
    // The enum has a fixed underlying type, so a cast can produce a value outside the enumerators;
    // -1 and 11 are both rejected below.
    const auto index = static_cast<int32_t>(type);
    if (index < 0 || index >= static_cast<int32_t>(TYPE_NAMES.size()))
        throw std::runtime_error{"unsupported dataset type"};
    return TYPE_NAMES[static_cast<size_t>(index)];
}

DataSet::TypeEnum DataSet::NameToType(const std::string& typeName)
{
    // Built once, on first use, from the same array that TypeToName reads, so the two directions
    // cannot disagree.
    static const std::map<std::string, TypeEnum> types = [] {
        std::map<std::string, TypeEnum> table;
        for (size_t i = 0; i < TYPE_NAMES.size(); ++i) table.emplace(TYPE_NAMES[i], static_cast<TypeEnum>(i));
        return table;
    }();
    return types.at(typeName);
}

}  // namespace Zelvor::BAM
