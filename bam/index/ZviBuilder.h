#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bam/index/ZviRawBarcodeData.h"
#include "bam/index/ZviRawBasicData.h"
#include "bam/index/ZviRawMappedData.h"

namespace Zelvor::BAM {

class BamRecord;

// Writes a ".zvi" read index from rows handed over one record at a time, in
// BAM file order. Memory stays fixed: each column fills a 64 KiB buffer, full
// buffers are parked in the spill file "<index>.build", and Close writes the
// header and copies each column's pieces into the index. The index is made
// as a new file: a file or link already at its name is replaced, never
// written through.
//
// Call Close to finish the index and learn of failures: a failed close
// removes the partial index file. The destructor of a builder that was not
// closed finishes the index quietly, unless an exception is unwinding through
// it, it is destroyed inside a handler or an earlier step failed: then no
// index is written, since its rows may not describe the whole BAM file. The
// spill file is removed either way.
class ZviBuilder
{
public:
    // BGZF level of the index file: -1 for the library default, or 0 to 9.
    using CompressionLevel = int;
    static constexpr CompressionLevel DefaultCompression = -1;

    // The reference section is collected only with references and the sorted flag.
    ZviBuilder(const std::string& zviFilename, size_t numReferenceSequences, bool isCoordinateSorted,
               CompressionLevel level, size_t numThreads);
    // No references.
    ZviBuilder(const std::string& zviFilename, CompressionLevel level, size_t numThreads);
    // Sorted exactly when there are references.
    ZviBuilder(const std::string& zviFilename, size_t numReferenceSequences, CompressionLevel level,
               size_t numThreads);
    // With column buffers of the given byte size instead of 64 KiB.
    ZviBuilder(const std::string& zviFilename, size_t numReferenceSequences, bool isCoordinateSorted,
               CompressionLevel level, size_t numThreads, size_t columnBufferBytes);
    ~ZviBuilder();

    ZviBuilder(const ZviBuilder&) = delete;
    ZviBuilder& operator=(const ZviBuilder&) = delete;

    // Appends the row of a record found at the given BGZF virtual offset.
    void AddRecord(const BamRecord& record, int64_t virtualOffset);

    // The barcode values the builders store: with both barcode tags present,
    // forward, reverse and the quality read as int8 (200 becomes -56);
    // otherwise the no-barcode row. AddRow then keeps a row only when one of
    // its values is not negative.
    static ZviBarcodeRow BarcodeRowOf(const BamRecord& record);

    // Appends the row of one record. A barcode row whose three values are all
    // negative is stored as the no-barcode row (-1, -1, -1). Either the whole
    // row is added or, on an exception, nothing (a failure of the spill file
    // leaves the builder unusable, and it then writes no index).
    void AddRow(const ZviBasicRow& basic, const ZviMappedRow& mapped, const ZviBarcodeRow& barcode);

    // Writes and closes the index file. Throws on failure, after removing the
    // partial index; a later call does nothing after success and throws again
    // after a failure.
    void Close();

    // Turns the fileOffset values, handed over in row order a run at a time,
    // into the virtual offsets the index stores; throws when it cannot.
    using FileOffsetTranslator = std::function<void(int64_t* fileOffsets, size_t count)>;

    // Close for rows whose fileOffset was not yet a virtual offset when they
    // were added (a writer that indexes its records before their blocks exist).
    void Close(const FileOffsetTranslator& translate);

    // Gives up: no index is written (a partial one this builder wrote is
    // removed), the spill file goes, and every later call fails.
    void Abandon() noexcept;

private:
    class ZviBuilderPrivate;
    std::unique_ptr<ZviBuilderPrivate> d_;
};

}  // namespace Zelvor::BAM
