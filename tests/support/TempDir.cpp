/*
 * Gives a test its own directory and a way to snapshot a directory tree as a map, so that two
 * states can be compared with ==.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace Zelvor::Test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
    // mkdtemp creates the directory and replaces the X's in place, so pattern holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error_code, remove_all reports failure without throwing, which a destructor must not
    // do; the result is ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::map<std::string, std::string> DirectoryContents(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        // Links are tested first because is_directory and is_regular_file follow them: a link to a
        // folder would otherwise be recorded as "dir".
        if (entry.is_symlink()) {
            contents[name] = "->" + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            contents[name] = "dir";
        } else if (!entry.is_regular_file()) {
            // Never opened: a pipe would block the read.
            contents[name] = "special";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            contents[name] = text.str();
        }
    }
    return contents;
}

}  // namespace Zelvor::Test
