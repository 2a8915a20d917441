#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bam/file/LockFile.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;
using BAM::LockFile;

// One holder at a time; the holder's end removes the file and frees the name
// for the next, and a file left by a holder that was killed is no obstacle.
TEST(LockFile, OneHolderAtATime)
{
    TempDir dir;
    const auto path = dir.File("out.lock");
    {
        const auto held = LockFile::TryTake(path);
        ASSERT_TRUE(held);
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_FALSE(LockFile::TryTake(path)) << "taken twice";
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(LockFile::TryTake(path));

    WriteFile(path, "left by a killed run");
    {
        const auto taken = LockFile::TryTake(path);
        ASSERT_TRUE(taken);
        EXPECT_EQ(ReadFile(path), "left by a killed run");
    }
    EXPECT_FALSE(fs::exists(path));
}

// A lock file is only ever a regular file the holders made: a link is never
// followed (its target stays as it was), a folder is not taken over, and a
// pipe planted at the name is refused at once rather than waited on.
TEST(LockFile, RefusesWhatIsNoLockFile)
{
    TempDir dir;
    const auto victim = dir.File("victim");
    WriteFile(victim, "keep me");
    const auto linked = dir.File("linked.lock");
    fs::create_symlink(victim, linked);
    EXPECT_EQ(ErrorOf([&] { LockFile::TryTake(linked); }), "lock file is a symbolic link '" + linked + "'");
    EXPECT_EQ(ReadFile(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(linked));

    const auto folder = dir.File("folder.lock");
    fs::create_directory(folder);
    EXPECT_EQ(ErrorOf([&] { LockFile::TryTake(folder); }), "lock file is not a regular file '" + folder + "'");
    EXPECT_TRUE(fs::is_directory(folder));

    const auto pipe = dir.File("pipe.lock");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    EXPECT_EQ(ErrorOf([&] { LockFile::TryTake(pipe); }), "lock file is not a regular file '" + pipe + "'");
    EXPECT_TRUE(fs::is_fifo(pipe));

    EXPECT_EQ(ErrorOf([&] { LockFile::TryTake(dir.File("no/such/dir.lock")); }),
              "could not open lock file '" + dir.File("no/such/dir.lock") + "': No such file or directory");
}

}  // namespace
}  // namespace Zelvor::Test
