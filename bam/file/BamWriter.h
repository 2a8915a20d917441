#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bam/file/IRecordWriter.h"
#include "bam/header/BamHeader.h"

namespace Zelvor::BAM {

// Writes a BAM file, by default under the temporary name "<file>.tmp" that
// Close moves to the final name once the last block and the end-of-file marker
// are safely written. A file that failed to write never gets its final name:
// after a failed write or flush, Close throws and leaves the data under the
// temporary name (without a temporary name, the file is removed). The
// temporary file is always made new: whatever already stands at its name (a
// file left by someone else, a link) is not the writer's, and the writer
// refuses to start, leaving it as it is and writing through nothing.
//
// A writer belongs to one thread at a time; with more than one thread htslib
// compresses blocks on its own pool.
class BamWriter : public IRecordWriter
{
public:
    // The BGZF level, written into the open mode ("wb1", "wb-1").
    using CompressionLevel = int;
    static constexpr CompressionLevel DefaultCompression = -1;

    enum BinCalculationMode
    {
        // Compute each record's BAI bin from its position and alignment end.
        BinCalculation_ON = 0,
        // Write the bin the record carries.
        BinCalculation_OFF = 1,
    };

    struct Config
    {
        CompressionLevel compressionLevel = DefaultCompression;
        // 0: one per hardware thread; 1: no compression pool.
        size_t numThreads = 4;
        BinCalculationMode binCalculationMode = BinCalculation_ON;
        bool useTempFile = true;
    };

    // Opens the file and writes the header. Throws "null header", "could not
    // open file for writing" or "could not write header to"; failures of the
    // file name it and give the system's reason where there is one.
    BamWriter(const std::string& filename, const BamHeader& header, CompressionLevel compressionLevel,
              size_t numThreads, BinCalculationMode binCalculationMode, bool useTempFile);
    BamWriter(const std::string& filename, const BamHeader& header, const Config& config);
    // The settings of a default Config.
    BamWriter(const std::string& filename, const BamHeader& header);
    ~BamWriter() override;

    BamWriter(const BamWriter&) = delete;
    BamWriter& operator=(const BamWriter&) = delete;

    void TryFlush() override;
    // With bin calculation on, stores the computed bin in the record itself
    // (its raw data is shared). Throws "could not write record" followed by
    // the record's name, and by the file and the system's reason when the
    // file could not be written.
    void Write(const BamRecord& record) override;
    // Writes a copy: the caller's record stays as it is.
    void Write(const BamRecordImpl& record) override;
    // Starts a new BGZF block and stores the record's virtual offset before writing it.
    void Write(const BamRecord& record, int64_t* vOffset);
    void Close() override;

    // Close in two steps, for an owner that publishes the file together with
    // files made from it: Finish completes the file as Close does (throwing on
    // any failure) but leaves it under its temporary name; Commit then gives
    // it its final name. A finished writer that is never committed leaves its
    // data under the temporary name.
    void Finish();
    // Throws when the file was not finished successfully, or when the move fails.
    void Commit();

    // Where the data goes while writing: the temporary name, or the file name itself.
    const std::string& WorkingFilename() const;

private:
    class BamWriterPrivate;
    std::unique_ptr<BamWriterPrivate> d_;
};

}  // namespace Zelvor::BAM
