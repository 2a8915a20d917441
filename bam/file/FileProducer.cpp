/*
 * Keeps a pair of names and moves one to the other on request; writing and closing the file is
 * left to the owner.
 */
#include "bam/file/FileProducer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Zelvor::BAM {

FileProducer::FileProducer(std::string targetFilename) : FileProducer{targetFilename, targetFilename + ".tmp"}
{
}

FileProducer::FileProducer(std::string targetFilename, std::string tempFilename)
    : targetFilename_{std::move(targetFilename)}, tempFilename_{std::move(tempFilename)}
{
    // Also undoes the "-.tmp" that the one-argument constructor passes in.
    if (targetFilename_ == "-") tempFilename_ = targetFilename_;
}

void FileProducer::Commit()
{
    if (committed_) return;
    // rename replaces an existing target and cannot cross file systems.
    if (tempFilename_ != "-" && std::rename(tempFilename_.c_str(), targetFilename_.c_str()) != 0) {
        throw std::runtime_error{"could not move '" + tempFilename_ + "' to '" + targetFilename_ +
                                 "': " + std::strerror(errno)};
    }
    // Set only after a successful move, so a failed Commit can be called again.
    committed_ = true;
}

}  // namespace Zelvor::BAM
