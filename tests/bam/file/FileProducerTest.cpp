/*
 * Follows an output file from its temporary name to its final one. Data is written to
 * TempFilename(), and Commit() moves it to the target; destroying a producer without a commit
 * leaves the temporary file where it is. The name "-" stands for standard output, which has
 * nothing to move.
 */
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bam/file/FileProducer.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using Zelvor::Test::ReadFile;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteFile;

TEST(FileProducer, NamesTheTemporaryFile)
{
    EXPECT_EQ(FileProducer{"out.bam"}.TempFilename(), "out.bam.tmp");
    EXPECT_EQ(FileProducer("a/out.bam", "a/other").TempFilename(), "a/other");
    EXPECT_EQ(FileProducer{"-"}.TempFilename(), "-");
    // For "-" an explicit temporary name is ignored too.
    EXPECT_EQ(FileProducer("-", "x.tmp").TempFilename(), "-");
}

TEST(FileProducer, OnlyACommitMovesTheFile)
{
    TempDir dir;
    const auto target = dir.File("out.bam");
    {
        // The scope ends this producer without a commit, so the data stays in out.bam.tmp.
        FileProducer producer{target};
        WriteFile(producer.TempFilename(), "data");
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(ReadFile(target + ".tmp"), "data");

    // A second producer for the same target derives the same temporary name, so its commit moves
    // the file the first one left behind.
    FileProducer producer{target};
    producer.Commit();
    EXPECT_EQ(ReadFile(target), "data");
    EXPECT_FALSE(std::filesystem::exists(target + ".tmp"));
    EXPECT_TRUE(producer.IsCommitted());
    producer.Commit();  // nothing left to move, and no error

    FileProducer standardOutput{"-"};
    standardOutput.Commit();
    EXPECT_TRUE(standardOutput.IsCommitted());
}

TEST(FileProducer, FailedMoveIsReported)
{
    TempDir dir;
    FileProducer missing{dir.File("never-written.bam")};
    EXPECT_THROW(missing.Commit(), std::runtime_error);
    EXPECT_FALSE(missing.IsCommitted());

    // The target is a directory that is not empty.
    const auto target = dir.File("busy");
    // A file cannot be renamed over a directory, which makes the move fail although the temporary
    // file exists.
    std::filesystem::create_directories(target + "/inside");
    FileProducer producer{target};
    WriteFile(producer.TempFilename(), "data");
    try {
        producer.Commit();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("'" + producer.TempFilename() + "'"));
    }
    // A failed commit must not lose the written data.
    EXPECT_EQ(ReadFile(producer.TempFilename()), "data");
}
