#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Zelvor::BAM {

class DataSetBase;

// Opening datasets from files by their name's extension (any letter case):
//   .xml          a dataset document
//   .bam          a SubreadSet (an AlignmentSet when coordinate-sorted) naming the file
//   .fofn         a list of names, each resolved against the list's directory,
//                 read in turn and merged
//   .fasta, .fa   a ReferenceSet naming the file (not opened)
// and writing datasets to streams and files. Names are used as given.
namespace DataSetIO {

// Reads every name and merges the others into the first, in order. A dataset
// document read by FromUri keeps its relative resource names; one read by
// FromUris or through a file of file names has them made absolute against
// its own directory, since the merged root no longer knows that directory.
// Throws "empty input URI list" for no names, "unsupported extension on input
// file: " + name, the opening errors of each kind, and the errors of the
// merge; a file of file names that lists itself, directly or through others,
// fails.
std::unique_ptr<DataSetBase> FromUri(const std::string& uri);
std::unique_ptr<DataSetBase> FromUris(const std::vector<std::string>& uris);

// Throws "empty XML string" for empty text, else the reader's errors.
std::unique_ptr<DataSetBase> FromXmlString(const std::string& xml);

void ToStream(const DataSetBase& dataset, std::ostream& out);
void ToStream(const std::unique_ptr<DataSetBase>& dataset, std::ostream& out);

// Creates or truncates the file. Throws "could not open XML file for
// writing: " + name when it cannot be opened and "could not write XML file: "
// + name when writing or closing it fails.
void ToFile(const DataSetBase& dataset, const std::string& filename);
void ToFile(const std::unique_ptr<DataSetBase>& dataset, const std::string& filename);

}  // namespace DataSetIO
}  // namespace Zelvor::BAM
