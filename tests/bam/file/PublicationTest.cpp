#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bam/file/Publication.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;

// Three new files replace an earlier file (a), fill an empty name (b) and
// replace an earlier link (c). Whatever step fails or stops the moves, the
// final names end as they began and the new files under their temporary
// names; only a complete publication changes the final names, and it leaves
// no kept copy behind.
TEST(Publication, MovesAllFilesOrNone)
{
    using Contents = std::map<std::string, std::string>;
    const Contents earlier = {{"a", "old a"}, {"c", "->a"}, {"a.tmp", "new a"}, {"b.tmp", "new b"}, {"c.tmp", "new c"}};
    struct Case
    {
        std::string what;
        std::function<void(const TempDir&)> setup;
        // Stop after this many moves; 0: never.
        int stopAfter;
        std::string error;
        Contents expected;
    };
    const std::vector<Case> cases = {
        {"every move succeeds", [](const TempDir&) {}, 0, "no error",
         {{"a", "new a"}, {"b", "new b"}, {"c", "new c"}}},
        {"the second name is held by a folder",
         [](const TempDir& dir) { fs::create_directories(dir.File("b/inside")); }, 0,
         "could not move '{dir}/b.tmp' to '{dir}/b': Is a directory",
         {{"a", "old a"},
          {"b", "dir"},
          {"b/inside", "dir"},
          {"c", "->a"},
          {"a.tmp", "new a"},
          {"b.tmp", "new b"},
          {"c.tmp", "new c"}}},
        {"the last file is missing", [](const TempDir& dir) { fs::remove(dir.File("c.tmp")); }, 0,
         "could not move '{dir}/c.tmp' to '{dir}/c': No such file or directory",
         {{"a", "old a"}, {"c", "->a"}, {"a.tmp", "new a"}, {"b.tmp", "new b"}}},
        {"stopped after two moves", [](const TempDir&) {}, 2, "stopped", earlier},
        {"stopped after the last move", [](const TempDir&) {}, 3, "stopped", earlier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir.File("a"), "old a");
        fs::create_symlink("a", dir.File("c"));
        for (const std::string name : {"a", "b", "c"}) WriteFile(dir.File(name + ".tmp"), "new " + name);
        c.setup(dir);

        BAM::Publication publication;
        for (const std::string name : {"a", "b", "c"}) publication.Add(dir.File(name + ".tmp"), dir.File(name));
        int moves = 0;
        bool published = false;
        const std::string error = ErrorOf([&] {
            published = publication.Publish([&] { return ++moves == c.stopAfter; });
            if (!published) throw std::runtime_error("stopped");
        });
        std::string expectedError = c.error;
        for (size_t at; (at = expectedError.find("{dir}")) != std::string::npos;)
            expectedError.replace(at, 5, dir.Path().string());
        EXPECT_EQ(error, expectedError);
        EXPECT_EQ(DirectoryContents(dir.Path()), c.expected);
    }
}

// What a publication cut short may leave beside a final name, and nothing else.
TEST(Publication, KeptNames)
{
    struct Case
    {
        std::string name;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"out.bam.prev", true},       {"out.bam.prev.1", true},     {"out.bam.prev.12", true},
        {"out.bam", false},           {"out.bam.prev.", false},     {"out.bam.prev.0", false},
        {"out.bam.prev.01", false},   {"out.bam.prev.1x", false},   {"out.bam.prevx", false},
        {"out.bam.prev.tmp", false},  {"out.bam.zvi.prev", false},  {"xout.bam.prev", false},
    };
    for (const auto& c : cases) EXPECT_EQ(BAM::Publication::IsKeptName(c.name, "out.bam"), c.kept) << c.name;
}

}  // namespace
}  // namespace Zelvor::Test
