#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "postprimary/application/RunFiles.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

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

// A BAM file of one read group that declares this read type, without records.
std::string WriteBamOfType(const TempDir& dir, const std::string& name, const std::string& readType)
{
    Zelvor::BAM::BamHeader header;
    header.AddReadGroup(Zelvor::BAM::ReadGroupInfo{}.Id("1a2b3c4d").MovieName("m1").ReadType(readType));
    Zelvor::Test::WriteBam(dir.File(name), header, {});
    return dir.File(name);
}

// Only the names of the kind of output the inputs make count: a subreads run
// writes no ".hqregions." file, and its names are the ones checked for length.
TEST(RunFiles, TheNamesAreThoseOfTheOutputKindTheInputsMake)
{
    TempDir dir;
    const std::string subreads = WriteBamOfType(dir, "s.subreads.bam", "SUBREAD");
    const std::string hqRegions = WriteBamOfType(dir, "h.hqregions.bam", "HQREGION");
    const std::string scraps = WriteBamOfType(dir, "s.scraps.bam", "SCRAP");
    struct Case
    {
        std::string primary;
        std::string adapters;
        bool subreadNames;
        bool hqRegionNames;
    };
    const Case cases[] = {
        {subreads, "", true, false},
        {hqRegions, "", false, true},
        // Called adapters cut HQ regions into subreads.
        {hqRegions, "adapters.fasta", true, false},
        // Inputs that cannot be read are refused later; until then both kinds count.
        {dir.File("missing.subreads.bam"), "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primary + " " + c.adapters);
        const char* argv[] = {"morvane"};
        UserParameters user(1, argv);
        user.outputPrefix = dir.File("out");
        user.polymeraseReadMode = false;
        user.adapters = c.adapters;
        user.primaryInputFile = c.primary;
        user.scrapsInputFile = scraps;
        const std::vector<std::string> made = RunFiles::Made(user);
        const auto has = [&made](const std::string& name) {
            return std::find(made.begin(), made.end(), name) != made.end();
        };
        EXPECT_EQ(has(dir.File("out.subreads.bam.zvi.tmp.build")), c.subreadNames);
        EXPECT_EQ(has(dir.File("out.hqregions.bam.zvi.tmp.build")), c.hqRegionNames);
        EXPECT_TRUE(has(dir.File("out.scraps.bam.zvi.tmp.build")));
    }
}

}  // namespace
