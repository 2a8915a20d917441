#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "postprimary/bam/OutputFiles.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;
using Primary::Postprimary::OutputFiles;

// Only names a run on the prefix makes for a while count as left behind,
// whichever output kind the earlier run wrote; the outputs, logs, the lock
// and anything of the user's or of another prefix stay.
TEST(OutputFiles, LeftoversAreTheTemporaryNamesOfThePrefixOnly)
{
    TempDir dir;
    const std::vector<std::string> leftovers = {
        "run.subreads.bam.tmp",     "run.hqregions.bam.zvi.tmp", "run.zmws.bam.zvi.tmp.build",
        "run.scraps.bam.zvi.tmp.build", "run.subreadset.xml.tmp",  "run.fasta.gz.tmp",
        "run.sts.xml.tmp",          "run.scraps.bam.prev",       "run.subreads.bam.zvi.prev.3",
        "run.subreadset.xml.prev.1",
    };
    const std::vector<std::string> others = {
        "run.subreads.bam",       "run.subreads.bam.zvi",   "run.subreadset.xml", "run.trellan_1.log",
        "run.lock",               "run.notes.tmp",          "run.subreads.bam.prevx", "run.subreads.bam.prev.0",
        "runx.subreads.bam.tmp",  "other.subreads.bam.tmp", "run.subreads.bam.gzi",   "run.subreads.bam.tmp.tmp",
    };
    for (const auto& name : leftovers) WriteFile(dir.File(name), "x");
    for (const auto& name : others) WriteFile(dir.File(name), "x");
    // A link is listed as itself, never followed; a folder is never listed.
    fs::create_symlink(dir.File("nowhere"), dir.File("run.scraps.bam.tmp"));
    fs::create_directory(dir.File("run.scraps.bam.zvi.tmp"));

    std::vector<std::string> expected;
    for (const auto& name : leftovers) expected.push_back(dir.File(name));
    expected.push_back(dir.File("run.scraps.bam.tmp"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(OutputFiles::Leftovers(dir.File("run")), expected);
    EXPECT_EQ(OutputFiles::Leftovers(dir.File("none")), std::vector<std::string>{});
}

}  // namespace
}  // namespace Zelvor::Test
