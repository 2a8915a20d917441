#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bam/file/BamFile.h"
#include "bam/file/BamReader.h"
#include "bam/index/ZviFilter.h"
#include "bam/index/ZviRawData.h"

namespace Zelvor::BAM {

// A BAM reader that returns only the records whose rows of the file's read
// index (the BAM file name followed by ".zvi") a filter accepts. The filter is
// evaluated once over every row when it is applied; reading then seeks once
// per run of consecutive accepted rows and reads each run sequentially.
//
// The index must describe the file: a file that ends inside a run, an offset
// where no record can be read, or a record that is not the one its row
// describes (hole number, query range, offset), fails with "index and BAM file
// disagree" (naming the index and the file) rather than yielding other
// records than the filter chose. The records just before and just after each
// run of accepted rows are checked against their rows too, so a row missing
// or renumbered next to the accepted ones cannot leave a record out. An index
// whose last row is not the file's last record (records appended after it was
// made) is refused the same way when the reader is opened.
//
// Without a filter nothing is read: GetNext reports the end until Filter is
// called. A reader belongs to one thread at a time.
class ZviIndexedBamReader : public BamReader
{
public:
    // Open the file as BamReader does, then load its read index and check
    // that it reaches the file's last record. Throws the errors of both; an
    // absent index fails too.
    // numThreads as for BamReader.
    explicit ZviIndexedBamReader(BamFile file, size_t numThreads = 0);
    explicit ZviIndexedBamReader(const std::string& bamFilename, size_t numThreads = 0);
    // The same, then Filter(filter).
    ZviIndexedBamReader(ZviFilter filter, BamFile file);
    ZviIndexedBamReader(ZviFilter filter, const std::string& bamFilename);
    ~ZviIndexedBamReader() override;

    // Applies a new filter: what was left of the previous one is dropped and
    // the next record read is the first the new one accepts. When the filter
    // fails on a row, its error passes and nothing is read until the next
    // successful call.
    ZviIndexedBamReader& Filter(ZviFilter filter);
    const ZviFilter& Filter() const;

    // Applies a filter whose accepted rows the caller already knows (ascending,
    // each once), without testing every row: for callers that can find them
    // faster, such as a hole number's rows in an index sorted by hole number.
    // Throws std::out_of_range for a row outside the index.
    ZviIndexedBamReader& Filter(ZviFilter filter, const std::vector<size_t>& acceptedRows);

    // The rows the last filter accepted.
    uint32_t NumReads() const;

    // Proves that no record of the file lies between the records of rows
    // row - 1 and row: row 0 must be the file's first record, and a row equal
    // to the row count (the file's end) was proven at opening. Throws "index
    // and BAM file disagree" otherwise. Moves the stream; what the current
    // filter has left to read is read all the same.
    void CheckNothingBefore(size_t row);
    // Reads the whole file against the index, record by record. For callers
    // that cannot otherwise prove that no record hides behind a row that
    // names another one.
    void CheckEveryRow();

    // The file's read index as loaded.
    const ZviRawData& Index() const;

protected:
    int ReadRawData(bam1_t* record) override;

private:
    class ZviIndexedBamReaderPrivate;
    std::unique_ptr<ZviIndexedBamReaderPrivate> d_;
};

}  // namespace Zelvor::BAM
