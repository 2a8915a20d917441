#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "postprimary/application/RunFiles.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using Zelvor::Primary::Postprimary::RunFiles;
using Zelvor::Primary::Postprimary::UserParameters;
using Zelvor::Test::TempDir;
using Zelvor::Test::WriteFile;

namespace {

// Beside the outputs, a run makes the log under the next free number and,
// for each final name an earlier run's file holds now, the name that file is
// kept under while the new one takes its place: the names whose length the
// run checks before it makes any.
TEST(RunFiles, TheNamesARunMakesIncludeItsLogAndWhereEarlierOutputsAreKept)
{
    TempDir dir;
    const char* argv[] = {"morvane"};
    UserParameters user(1, argv);
    user.outputPrefix = dir.File("out");
    user.adapters = "adapters.fasta";
    user.noBam = false;
    user.saveScraps = true;
    user.polymeraseReadMode = false;
    for (const char* taken : {"out.subreads.bam", "out.subreads.bam.prev", "out.subreadset.xml", "out.trellan_1.log"})
        WriteFile(dir.File(taken), "earlier");

    const std::vector<std::string> made = RunFiles::Made(user);
    const auto has = [&made](const std::string& name) {
        return std::find(made.begin(), made.end(), name) != made.end();
    };
    EXPECT_TRUE(has(dir.File("out.subreads.bam.zvi.tmp.build")));
    EXPECT_TRUE(has(dir.File("out.journal")));
    EXPECT_TRUE(has(dir.File("out.subreads.bam.prev.1")));
    EXPECT_TRUE(has(dir.File("out.subreadset.xml.prev")));
    EXPECT_TRUE(has(dir.File("out.trellan_2.log")));
    // Nothing is kept of a name that holds nothing, nor of a temporary one.
    EXPECT_FALSE(has(dir.File("out.scraps.bam.prev")));
    EXPECT_FALSE(has(dir.File("out.subreads.bam.prev")));
    for (const auto& name : made) EXPECT_EQ(name.find(".tmp.prev"), std::string::npos) << name;
}

}  // namespace
