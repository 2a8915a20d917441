#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Zelvor::BAM {

// Questions about paths and files, and the resolution of resource paths
// (possibly written as file URIs) against a base directory. Stateless.
class FileUtils
{
public:
    static std::string CurrentWorkingDirectory();

    // The part of the path before its last '/'; "." when there is none.
    static std::string DirectoryName(const std::string& path);

    static bool Exists(const char* path);

    // Modification time in whole seconds; throws std::runtime_error.
    static std::chrono::system_clock::time_point LastModified(const char* path);

    // Size in bytes; throws std::runtime_error.
    static int64_t Size(const char* path);

    // Drops a leading "file://" and one leading "./", then joins a relative
    // path to the base directory; an absolute or empty path is returned as is.
    static std::string ResolvedFilePath(const std::string& path, const std::string& baseDirectory);
};

// Reads a file-of-file-names: every line, unchanged and unresolved; lines
// may end in LF or CRLF.
class FofnReader
{
public:
    static std::vector<std::string> Files(std::istream& in);
};

}  // namespace Zelvor::BAM
