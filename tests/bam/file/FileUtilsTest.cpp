/*
 * Checks path resolution, file facts and the working directory in FileUtils, and the splitting of
 * file lists into names by FofnReader. Path resolution and directory names work on text alone, so
 * their cases need no files; the other FileUtils tests create real files and directories in a
 * TempDir. Error cases go through ErrorOf, which turns an exception into its message for
 * comparison.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "bam/file/FileUtils.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using Zelvor::Test::TempDir;

namespace {

// Returns the message of a std::runtime_error, or "no error" when the call returns normally, so
// success can be compared like a failure. Other exception types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(FileUtils, ResolvedFilePath)
{
    struct Case
    {
        std::string path;
        std::string base;
        std::string expected;
    };
    // After the scheme is removed, an absolute path is kept and an empty one stays empty.
    // Otherwise a single leading "./" is dropped and the rest is joined to the base with a slash,
    // without normalizing: "./././a" becomes "/data/././a", "../a.bam" keeps its dots, and a base
    // ending in a slash gives a double one.
    const std::vector<Case> cases = {
        {"file:///tmp/a.bam", "/data", "/tmp/a.bam"},
        {"file://a.bam", "/data", "/data/a.bam"},
        {"file://./a.bam", "/data", "/data/a.bam"},
        {"./a.bam", "/data", "/data/a.bam"},
        {"a.bam", "/data", "/data/a.bam"},
        {"../a.bam", "/data", "/data/../a.bam"},
        {"./././a", "/data", "/data/././a"},
        {".a.bam", "/data", "/data/.a.bam"},
        {"", "/data", ""},
        {"file://", "/data", ""},
        {"/abs/a.bam", "/data", "/abs/a.bam"},
        {"sub/a.bam", "/data/", "/data//sub/a.bam"},
        {"a.bam", "", "/a.bam"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUtils::ResolvedFilePath(c.path, c.base), c.expected) << c.path;

    // A scheme found anywhere but at position 0 is an error.
    EXPECT_EQ(ErrorOf([] { FileUtils::ResolvedFilePath("x/file:///a", "/data"); }),
              "Malformed URI: scheme not at beginning");
    EXPECT_EQ(ErrorOf([] { FileUtils::ResolvedFilePath("file://file:///a", "/data"); }),
              "no error");  // only the first occurrence counts
}

TEST(FileUtils, DirectoryName)
{
    // The result is the text before the last slash, or "." without a slash. A file directly under
    // the root therefore gives an empty string, not "/".
    EXPECT_EQ(FileUtils::DirectoryName("a/b/c.bam"), "a/b");
    EXPECT_EQ(FileUtils::DirectoryName("c.bam"), ".");
    EXPECT_EQ(FileUtils::DirectoryName(""), ".");
    EXPECT_EQ(FileUtils::DirectoryName("/c.bam"), "");
    EXPECT_EQ(FileUtils::DirectoryName("dir/"), "dir");
}

TEST(FileUtils, FileFacts)
{
    const TempDir dir;
    const auto file = dir.File("a.bam");
    Zelvor::Test::WriteFile(file, std::string(1234, 'x'));
    EXPECT_TRUE(FileUtils::Exists(file.c_str()));
    EXPECT_TRUE(FileUtils::Exists(dir.Path().c_str()));
    EXPECT_EQ(FileUtils::Size(file.c_str()), 1234);

    // The file is stamped 0.7 seconds after this time, so rounding to the nearest second would
    // give 1700000001 and fail; the fraction has to be cut off.
    const auto stamp = std::chrono::system_clock::from_time_t(1700000000);
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::from_sys(stamp + std::chrono::milliseconds(700)));
    EXPECT_EQ(FileUtils::LastModified(file.c_str()), stamp);  // whole seconds

    const auto missing = dir.File("missing.bam");
    EXPECT_FALSE(FileUtils::Exists(missing.c_str()));
    EXPECT_EQ(ErrorOf([&] { FileUtils::LastModified(missing.c_str()); }), "could not get file timestamp");
    EXPECT_EQ(ErrorOf([&] { FileUtils::Size(missing.c_str()); }), "could not determine file size");
}

TEST(FileUtils, CurrentWorkingDirectoryHandlesLongPaths)
{
    const auto start = std::filesystem::current_path();
    const TempDir dir;
    // Deeper than the first 1024-byte buffer, well short of the last one.
    auto deep = dir.Path();
    // Each level adds a slash and 100 letters, so 30 levels add 3030 characters to the temporary
    // path.
    for (int i = 0; i < 30; ++i) deep /= std::string(100, 'd');
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    const auto deepCwd = FileUtils::CurrentWorkingDirectory();
    // The working directory belongs to the whole process, so it is restored before the checks and
    // before the TempDir goes out of scope; later tests would otherwise start in the deep
    // directory.
    std::filesystem::current_path(start);
    EXPECT_EQ(deepCwd, deep.string());
    EXPECT_EQ(FileUtils::CurrentWorkingDirectory(), start.string());
}

TEST(FofnReader, KeepsEveryLineAsWritten)
{
    // Blank lines stay as empty names and spaces are kept, but a final newline adds no extra
    // entry. One \r is removed from the end of a line, even from a last line without a newline, so
    // "a\r.xml\r\r\n" keeps two of its three.
    const struct
    {
        std::string text;
        std::vector<std::string> files;
    } rows[] = {
        {"a.bam\n\nb.bam", {"a.bam", "", "b.bam"}},
        {" a.bam \n# not a comment\n", {" a.bam ", "# not a comment"}},
        {"", {}},
        // CRLF line ends are line ends; a \r anywhere else is the name's.
        {"a.xml\r\n\r\nb.xml\r\n", {"a.xml", "", "b.xml"}},
        {"a.xml\r\nb.xml\r", {"a.xml", "b.xml"}},
        {"a\r.xml\r\r\n", {"a\r.xml\r"}},
    };
    for (const auto& row : rows) {
        std::istringstream in{row.text};
        EXPECT_EQ(FofnReader::Files(in), row.files) << row.text;
    }
}
