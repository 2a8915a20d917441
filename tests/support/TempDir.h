#pragma once

#include <filesystem>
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

}  // namespace Zelvor::Test
