/*
 * Answers path and file questions through getcwd and stat, resolves resource paths by text alone,
 * and reads lists of file names. Resolving never touches the disk, so a resolved path need not
 * exist.
 */
#include "bam/file/FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace Zelvor::BAM {

std::string FileUtils::CurrentWorkingDirectory()
{
    const auto failed = [] {
        throw std::runtime_error{"could not determine current working directory path"};
    };

    char small[1024];
    if (::getcwd(small, sizeof small) != nullptr) return small;
    // ERANGE means only that the buffer was too small; any other error would not go away with a
    // larger one.
    if (errno != ERANGE) failed();

    // Tries 2048, 3072 and so on up to 19456 bytes.
    for (std::size_t size = 2048; size < 20480; size += 1024) {
        std::string buffer(size, '\0');
        // Going through c_str() cuts the result at the terminator, dropping the buffer's zero
        // padding.
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.c_str();
        if (errno != ERANGE) failed();
    }
    throw std::runtime_error{"could determine current working directory - extremely long path"};
}

std::string FileUtils::DirectoryName(const std::string& path)
{
    const auto slash = path.rfind('/');
    // The slash itself is dropped: "a/b.bam" gives "a", and "/b.bam" gives an empty string, not
    // "/".
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool FileUtils::Exists(const char* path)
{
    struct stat info;
    // Follows symbolic links, so a dangling link counts as missing, as does a path that stat
    // cannot reach.
    return ::stat(path, &info) == 0;
}

std::chrono::system_clock::time_point FileUtils::LastModified(const char* path)
{
    struct stat info;
    if (::stat(path, &info) != 0) throw std::runtime_error{"could not get file timestamp"};
    return std::chrono::system_clock::from_time_t(info.st_mtime);
}

int64_t FileUtils::Size(const char* path)
{
    struct stat info;
    if (::stat(path, &info) != 0) throw std::runtime_error{"could not determine file size"};
    return static_cast<int64_t>(info.st_size);
}

std::string FileUtils::ResolvedFilePath(const std::string& path, const std::string& baseDirectory)
{
    static const std::string scheme{"file://"};
    std::string resolved = path;
    const auto schemeAt = resolved.find(scheme);
    if (schemeAt != std::string::npos) {
        if (schemeAt != 0) throw std::runtime_error{"Malformed URI: scheme not at beginning"};
        resolved.erase(0, scheme.size());
    }
    if (resolved.empty() || resolved.front() == '/') return resolved;
    if (resolved.starts_with("./")) resolved.erase(0, 2);
    return baseDirectory + '/' + resolved;
}

std::vector<std::string> FofnReader::Files(std::istream& in)
{
    std::vector<std::string> files;
    for (std::string line; std::getline(in, line);) {
        // A list saved with CRLF line ends names the same files: the \r is
        // the line end's, not the name's.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Empty lines are kept as empty names.
        files.push_back(std::move(line));
    }
    return files;
}

}  // namespace Zelvor::BAM
