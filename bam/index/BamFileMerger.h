#pragma once

#include <string>
#include <vector>

namespace Zelvor::BAM {

class DataSet;
class IRecordWriter;
class ProgramInfo;

// Merges sorted BAM files into one record stream, holding one record per
// input at a time. The first input's header decides the order: "coordinate"
// merges by reference position (unmapped records last), anything else by
// movie name, hole number and query range (CCS and transcript records after
// the other records of their ZMW). Records that tie keep the order in which
// they became current: file order first, then the order of reading.
class BamFileMerger
{
public:
    // Writes the merge to a new BAM file: the first input's header with every
    // other input's merged into it and, when its id is not empty, the program
    // entry (replacing one of the same id); with createZvi the read index is
    // built inline as well. The file (and its index) get their final names
    // only once complete. Fails with "no input filenames provided to
    // BamFileMerger", "no output BAM filename provide to BamFileMerger",
    // "BAM file sort orders do not match, aborting merge", and the errors of
    // opening, reading, merging headers and writing.
    static void Merge(const std::vector<std::string>& bamFilenames, const std::string& outputFilename,
                      bool createZvi, const ProgramInfo& program);
    // The dataset's BAM files, with only the records its filters accept (each
    // file then needs its read index).
    static void Merge(const DataSet& dataset, const std::string& outputFilename, bool createZvi,
                      const ProgramInfo& program);

    // Write the records only: the writer has its header already, and the
    // caller finishes it.
    static void Merge(const std::vector<std::string>& bamFilenames, IRecordWriter& writer);
    static void Merge(const DataSet& dataset, IRecordWriter& writer);
};

}  // namespace Zelvor::BAM
