#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::Test;

namespace {

const std::string demoScript = (std::filesystem::path(TEST_SOURCE_DIR).parent_path() / "scripts/demo.sh").string();

// A build folder as the demo expects it, holding this build's simulator and
// the given program as the tool.
std::string BuildFolder(const TempDir& dir, const std::string& tool)
{
    const auto build = dir.Path() / "build";
    std::filesystem::create_directories(build / "tools");
    std::filesystem::create_symlink(SIMULATE_RUN_BINARY, build / "tools/simulate_run");
    std::filesystem::create_symlink(tool, build / "morvane");
    return build.string();
}

TEST(DemoScript, PassesOnTheToolsOwnOutputs)
{
    TempDir dir;
    const auto r = RunCommand("/bin/bash", {demoScript, BuildFolder(dir, MorvaneBinary())});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("every check passes"), std::string::npos) << r.out;
}

// The tool behind a wrapper that damages what it wrote: the conversion's
// scraps file loses its end-of-file block (as a disk that filled at the end
// would leave it), and the second conversion's subreads file loses one record
// but stays a valid BAM file, which only the check against the truth sees.
TEST(DemoScript, EndsWithStatusOneWhenAnOutputIsDamaged)
{
    TempDir dir;
    const std::string wrapper = dir.File("damaging-morvane");
    WriteFile(wrapper, "#!/bin/sh\n"
                       "\"" + MorvaneBinary() + "\" \"$@\" || exit $?\n"
                       "demo=$(dirname \"$0\")/demo\n"
                       "if [ -e \"$demo/out.scraps.bam\" ] && [ ! -e \"$demo/damaged-out\" ]; then\n"
                       "    truncate -s -28 \"$demo/out.scraps.bam\" && touch \"$demo/damaged-out\"\n"
                       "fi\n"
                       "if [ -e \"$demo/kept.subreads.bam\" ] && [ ! -e \"$demo/damaged-kept\" ]; then\n"
                       "    samtools view -h \"$demo/kept.subreads.bam\" | awk '/^@/ || dropped++' |\n"
                       "        samtools view -b -o \"$demo/short.bam\" - &&\n"
                       "        mv \"$demo/short.bam\" \"$demo/kept.subreads.bam\" && touch \"$demo/damaged-kept\"\n"
                       "fi\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    const std::string build = BuildFolder(dir, wrapper);

    const auto r = RunCommand("/bin/bash", {demoScript, build});
    ASSERT_TRUE(std::filesystem::exists(build + "/demo/damaged-out"));
    ASSERT_TRUE(std::filesystem::exists(build + "/demo/damaged-kept"));
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    const size_t second = r.out.find("The same run from the dataset XML");
    ASSERT_NE(second, std::string::npos) << r.out;
    const std::string first = r.out.substr(0, second);
    const std::string kept = r.out.substr(second);
    EXPECT_NE(first.find("FAIL: samtools quickcheck -u on both BAM files"), std::string::npos) << first;
    EXPECT_NE(kept.find("pass: samtools quickcheck -u on both BAM files"), std::string::npos) << kept;
    EXPECT_NE(kept.find("FAIL: every ZMW is there and its records tile its read"), std::string::npos) << kept;
    EXPECT_NE(r.out.find("check(s) FAILED"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("every check passes"), std::string::npos) << r.out;
}

// A conversion that fails leaves nothing to check: the demo names the
// failure and its reason in a FAIL line, prints the summary and ends with
// status 1 instead of stopping mid-way without a word.
TEST(DemoScript, AFailedConversionIsNamedWithItsReason)
{
    TempDir dir;
    const std::string wrapper = dir.File("failing-morvane");
    WriteFile(wrapper, "#!/bin/sh\n"
                       "case \"$*\" in *--adapters*)\n"
                       "    echo 'Exception caught: Adapter file is not FASTA' >&2; exit 1;;\n"
                       "esac\n"
                       "exec \"" + MorvaneBinary() + "\" \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);

    const auto r = RunCommand("/bin/bash", {demoScript, BuildFolder(dir, wrapper)});
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("ended with status 1: Exception caught: Adapter file is not FASTA"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("FAIL: morvane -o "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 check(s) FAILED"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("The same run from the dataset XML"), std::string::npos) << r.out;
}

}  // namespace
