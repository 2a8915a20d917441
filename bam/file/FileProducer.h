#pragma once

#include <string>

namespace Zelvor::BAM {

// Lets a file be written under a temporary name and appear under its final
// name only once it is known to be complete, so that a reader never mistakes a
// half-written file for a finished one.
//
// The move is explicit: the owner calls Commit after it has flushed and closed
// the file successfully. A producer that is never committed (the write failed,
// or an exception unwound its owner) leaves the data under the temporary name.
class FileProducer
{
public:
    // The temporary name is the target followed by ".tmp".
    explicit FileProducer(std::string targetFilename);
    // For the target "-" (standard output) the temporary name is "-" as well.
    FileProducer(std::string targetFilename, std::string tempFilename);

    FileProducer(const FileProducer&) = delete;
    FileProducer& operator=(const FileProducer&) = delete;

    const std::string& TargetFilename() const { return targetFilename_; }
    const std::string& TempFilename() const { return tempFilename_; }

    // Moves the temporary file to the target name; throws std::runtime_error
    // when the move fails. Nothing to move for "-"; a second call does nothing.
    void Commit();
    bool IsCommitted() const { return committed_; }

private:
    std::string targetFilename_;
    std::string tempFilename_;
    bool committed_ = false;
};

}  // namespace Zelvor::BAM
