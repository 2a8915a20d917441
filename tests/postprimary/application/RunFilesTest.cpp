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

// A run makes its outputs, its log under the next free number, its lock
// and its staging folder beside the prefix, and every working file, the
// journal and the names earlier outputs are kept under in that folder:
// the names whose length the run checks before it makes any. Nothing else
// beside the prefix is one of them.
TEST(RunFiles, TheNamesARunMakesAreItsOutputsLogLockAndStagingFolder)
{
    TempDir dir;
    const char* argv[] = {"morvane"};
    UserParameters user(1, argv);
    user.outputPrefix = dir.File("out");
    user.adapters = "adapters.fasta";
    user.noBam = false;
    user.saveScraps = true;
    user.polymeraseReadMode = false;
    WriteFile(dir.File("out.trellan_1.log"), "earlier");

    const std::vector<std::string> made = RunFiles::Made(user);
    const auto has = [&made](const std::string& name) {
        return std::find(made.begin(), made.end(), name) != made.end();
    };
    const std::string staged = dir.File("out.staging.XXXXXX/out");
    for (const std::string name : {".subreads.bam.zvi.tmp.build", ".scraps.bam.zvi.tmp.build", ".journal",
                                   ".journal.tmp", ".subreads.bam.prev", ".subreadset.xml.prev",
                                   ".subreadset.xml.tmp", ".subreads.bam.gzi"}) {
        EXPECT_TRUE(has(staged + name)) << name;
    }
    for (const std::string name : {".subreads.bam", ".subreads.bam.zvi", ".scraps.bam", ".subreadset.xml",
                                   ".trellan_2.log", ".lock", ".staging.XXXXXX"}) {
        EXPECT_TRUE(has(dir.File("out" + name))) << name;
    }
    for (const auto& name : made) {
        const bool inFolder = name.rfind(staged, 0) == 0;
        EXPECT_TRUE(inFolder || name.find(".tmp") == std::string::npos) << name;
        EXPECT_TRUE(inFolder || name.find(".prev") == std::string::npos) << name;
        EXPECT_TRUE(inFolder || name.find(".journal") == std::string::npos) << name;
    }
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
        EXPECT_EQ(has(dir.File("out.staging.XXXXXX/out.subreads.bam.zvi.tmp.build")), c.subreadNames);
        EXPECT_EQ(has(dir.File("out.staging.XXXXXX/out.hqregions.bam.zvi.tmp.build")), c.hqRegionNames);
        EXPECT_TRUE(has(dir.File("out.staging.XXXXXX/out.scraps.bam.zvi.tmp.build")));
    }
}

}  // namespace
