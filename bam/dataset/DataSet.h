#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "bam/dataset/DataSetKinds.h"
#include "bam/file/GenomicInterval.h"

namespace Zelvor::BAM {

class BamFile;

// "Version" given to a root that has none when a handle is made.
inline constexpr const char* DEFAULT_DATASET_VERSION = "4.0.0";

// One dataset document and the directory its relative resource paths are
// resolved against. Copies are independent (made through the XML text form).
class DataSet
{
public:
    enum class TypeEnum : int32_t
    {
        GENERIC = 0,
        ALIGNMENT,
        BARCODE,
        CONSENSUS_ALIGNMENT,
        CONSENSUS_READ,
        CONTIG,
        HDF_SUBREAD,
        REFERENCE,
        SUBREAD,
        TRANSCRIPT,
        TRANSCRIPT_ALIGNMENT
    };

    // New, empty datasets resolve against the current working directory.
    DataSet();
    explicit DataSet(TypeEnum type);
    explicit DataSet(const BamFile& bamFile);
    explicit DataSet(const std::vector<std::string>& fileNames);
    // A dataset XML file resolves against its own directory; a BAM, FASTA or
    // FOFN name against the current working directory.
    explicit DataSet(const std::string& fileName);

    // Throws "empty XML string" for empty text.
    static DataSet FromXml(const std::string& xml);

    DataSet(const DataSet& other);
    DataSet(DataSet&&) noexcept;
    DataSet& operator=(const DataSet& other);
    DataSet& operator=(DataSet&&) noexcept;
    ~DataSet();

    // The root, modifiable also through a constant handle: the typed-child
    // accessors create missing lists, so readers never fail for their absence.
    DataSetBase& Root() const { return *root_; }

    // The file it was read from, as it was given; empty for a dataset made
    // in memory or of several files.
    const std::string& FileName() const { return fileName_; }

    DataSet& Attribute(const std::string& name, const std::string& value);
    DataSet& Name(const std::string& value) { return Attribute("Name", value); }
    DataSet& Tags(const std::string& value) { return Attribute("Tags", value); }
    DataSet& Version(const std::string& value) { return Attribute("Version", value); }

    const NamespaceRegistry& Namespaces() const { return root_->Namespaces(); }
    NamespaceRegistry& Namespaces() { return root_->Namespaces(); }

    // "file://" dropped; absolute and empty paths unchanged; others joined to
    // the base directory (a leading "./" dropped).
    std::string ResolvePath(const std::string& path) const;

    void Save(const std::string& fileName) const;
    void SaveToStream(std::ostream& out) const;

    // Merges a copy of other whose relative resource names were made absolute
    // against other's directory; other itself is not changed.
    DataSet& operator+=(const DataSet& other);

    // The reference regions the filters select (rname with tstart/tend
    // bounds), united per reference, in name order and then by start; every
    // reference of the BAM files whole when there are no filters. Adds an
    // empty Filters element when there is none.
    std::vector<GenomicInterval> GenomicIntervals() const;

    // Element names of the kinds; "unsupported dataset type" outside the enum,
    // std::out_of_range for an unknown (or differently cased) name.
    static std::string TypeToName(const TypeEnum& type);
    static TypeEnum NameToType(const std::string& typeName);

    // Listings of the top-level resources (resolved paths, resource order).
    // A resource names a BAM (FASTA) file when its "MetaType" contains "bam"
    // ("fasta") in any letter case.
    std::vector<BamFile> BamFiles() const;
    std::vector<std::string> FastaFiles() const;
    std::vector<std::string> ResolvedResourceIds() const;
    // Resources at every depth and their index files, depth first.
    std::vector<std::string> AllFiles() const;
    // Chemistry names of all read groups of all BAM files; throws "only
    // Zelvor BAMs are supported" for a BAM file not written by us.
    std::set<std::string> SequencingChemistries() const;

private:
    void ApplyDefaultAttributes();

    std::unique_ptr<DataSetBase> root_;
    std::string path_;
    std::string fileName_;
};

}  // namespace Zelvor::BAM
