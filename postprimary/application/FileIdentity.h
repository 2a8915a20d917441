#pragma once

#include <sys/types.h>

#include <string>

namespace Zelvor::Primary::Postprimary {

// What makes two paths one file: device and inode of an existing file (so a
// hard link, a symlink or another spelling of the path is the same file),
// else the canonical path.
class FileIdentity
{
public:
    explicit FileIdentity(const std::string& path);

    bool operator==(const FileIdentity& other) const;

private:
    bool exists_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::string canonical_;
};

}  // namespace Zelvor::Primary::Postprimary
