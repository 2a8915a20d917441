#pragma once

#include <cstddef>
#include <functional>

namespace Zelvor::BAM {

class BamFile;
class ZviRawData;

// Reads every record of a BAM file in file order against the file's loaded
// read index, and compares each record with its row in every column the
// index holds (read group, query range, hole number, read accuracy, context
// flags, position, and the alignment and barcode columns when the index has
// them), each computed from the record as the index builder computes it. An
// index without barcode or alignment columns must come from a file whose
// records have none. Calls onRow(row) for each row, in file order, once its
// record has been found to be the one it describes.
//
// For callers that decide by the index which records to read and cannot
// otherwise tell a row that lies about its record from a true one: after the
// last call of onRow the index is the file's own, column for column.
//
// Throws "index and BAM file disagree" (ZviDisagreement) at the first row
// that differs, naming the index, the row, the column, the record and the
// two values; a file with more or fewer records than rows the same way.
// Errors of reading the file, and of computing a row (a record without a
// read group of the header), pass as they are. numThreads as for BamReader.
void CheckEveryColumn(const BamFile& file, const ZviRawData& index, size_t numThreads,
                      const std::function<void(size_t row)>& onRow);

}  // namespace Zelvor::BAM
