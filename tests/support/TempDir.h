#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace Zelvor::Test {

// A fresh directory under the system's temporary area, removed with its
// contents when the object goes out of scope.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// What every name below the directory holds, by its path relative to it: a
// file's content, "->target" for a link (never followed), "dir" for a folder.
std::map<std::string, std::string> DirectoryContents(const std::filesystem::path& dir);

}  // namespace Zelvor::Test
