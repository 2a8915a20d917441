/*
 * Creates, fills and closes the gzip-compressed FASTA and FASTQ outputs. WriteBatch passes the
 * open handle to WriteFasta or WriteFastq for each read that is not a control; an entry goes out
 * as a chain of pieces that stops at the first failure and then throws. zlib buffers what it is
 * given, so a write error can surface as late as FinishGzFile.
 */
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "bam/file/FileError.h"
#include "bam/file/NewFile.h"
#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"
#include "common/api/logging/ZVLogger.h"
#include "postprimary/bam/ResultWriter.h"

namespace Zelvor::Primary::Postprimary {
namespace {

// The caller passes its own __LINE__, as one taken here would give the same line for every
// failure.
[[noreturn]] void Throw(const std::string& message, int line, const char* function)
{
    throw ZVExceptionEx<std::runtime_error>(message, "postprimary/bam/ResultWriterFastx", line, function,
                                            GetBackTrace(5));
}

// Writes one piece of an entry; an empty piece writes nothing and is no failure.
bool WritePiece(gzFile gz, const char* data, size_t size)
{
    if (size == 0) return true;
    return gzwrite(gz, data, static_cast<unsigned>(size)) > 0;
}

std::string GzError(gzFile gz)
{
    int code = 0;
    // The text belongs to zlib and may vanish with a later call or the close, hence the copy into
    // a string.
    const char* text = gzerror(gz, &code);
    return text ? text : "";
}

}  // namespace

gzFile ResultWriter::CreateGZFile(const char* path) const
{
    // Made new, so that a link planted at the temporary name is never written through.
    const int fd = BAM::CreateNewFile(path);
    // On success gz owns fd, and gzclose closes it. Level 1 favours speed over size.
    gzFile gz = fd < 0 ? nullptr : gzdopen(fd, "wb1");
    if (gz == nullptr) {
        // gzdopen leaves fd open on failure. The file is removed only if it was created here; if
        // creation failed, whatever bears that name is left alone.
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path);
        }
        ZV_LOG(ERROR) << "[ResultWriter] Error opening output gzip file " << path;
        Throw("Error opening output gzip file", __LINE__, "CreateGZFile");
    }
    ZV_LOG(INFO) << "Opening file " << path;
    return gz;
}

void ResultWriter::WriteFasta(const ResultPacket& packet, gzFile* gz)
{
    // Keeps the write within the bases held: a length of 10 with 8 bases writes 8.
    const size_t length = std::min<size_t>(packet.length, packet.bases.size());
    const bool ok = WritePiece(*gz, fastaMark.data(), fastaMark.size()) &&
                    WritePiece(*gz, packet.name.data(), packet.name.size()) &&
                    WritePiece(*gz, lineEnd.data(), lineEnd.size()) &&
                    WritePiece(*gz, packet.bases.data(), length) &&
                    WritePiece(*gz, lineEnd.data(), lineEnd.size());
    if (!ok) {
        ZV_LOG(ERROR) << "[ResultWriter] Error saving a fasta.gz: " << GzError(*gz);
        Throw("fasta.gz output error: could not write '" + fastaTmpFileName + "': " + GzError(*gz), __LINE__,
              "WriteFasta");
    }
}

void ResultWriter::WriteFastq(const ResultPacket& packet, gzFile* gz)
{
    const size_t length = std::min<size_t>(packet.length, packet.bases.size());
    // A read without base qualities still needs one quality per base in
    // FASTQ; the lowest one says that nothing is known.
    const std::string padding =
        packet.qualities.size() < length ? std::string(length - packet.qualities.size(), '!') : std::string();
    // With 10 bases and 7 qualities, padding is 3 long and qualities is 7; with 12 qualities,
    // padding is empty and 10 are written.
    const size_t qualities = length - padding.size();
    const bool ok = WritePiece(*gz, fastqMark.data(), fastqMark.size()) &&
                    WritePiece(*gz, packet.name.data(), packet.name.size()) &&
                    WritePiece(*gz, lineEnd.data(), lineEnd.size()) &&
                    WritePiece(*gz, packet.bases.data(), length) &&
                    WritePiece(*gz, fastqSeparator.data(), fastqSeparator.size()) &&
                    WritePiece(*gz, packet.qualities.data(), qualities) &&
                    WritePiece(*gz, padding.data(), padding.size()) &&
                    WritePiece(*gz, lineEnd.data(), lineEnd.size());
    if (!ok) {
        ZV_LOG(ERROR) << "[ResultWriter] Error saving a fastq.gz: " << GzError(*gz);
        Throw("fastq.gz error: could not write '" + fastqTmpFileName + "': " + GzError(*gz), __LINE__,
              "WriteFastq");
    }
}

// Reports failure through NoteFailure and a false result instead of throwing. gzclose ends the
// handle even when flushing fails, so the pointer is nulled either way.
bool ResultWriter::FinishGzFile(gzFile* gz, const std::string& tmpName)
{
    // Z_ERRNO refers the caller to errno, so an older value must not linger there.
    errno = 0;
    const int closed = gzclose(*gz);
    *gz = nullptr;
    if (closed != Z_OK) {
        const std::string text = BAM::FileError("could not complete", tmpName, closed == Z_ERRNO ? errno : 0);
        ZV_LOG(ERROR) << "[ResultWriter] " << text;
        NoteFailure(text);
        return false;
    }
    return true;
}

}  // namespace Zelvor::Primary::Postprimary
