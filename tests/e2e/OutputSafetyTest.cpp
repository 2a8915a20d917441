#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"

namespace Zelvor::Test {
namespace {

namespace fs = std::filesystem;

// An output prefix that puts an output on an input is refused before
// anything is created: no log, no temporary file, every input as it was.
TEST(OutputOverInput, IsRefusedBeforeAnythingIsCreated)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "10", "--seed", "5"});
    const std::string folder = (dir.Path() / "in").string();
    // Another name for the scraps file, a dataset whose own name is an output
    // name, and the input folder reached through a link.
    fs::create_hard_link(input.scraps, folder + "/other.scraps.bam");
    fs::copy_file(input.dataset, folder + "/x.subreadset.xml");
    fs::create_directory_symlink(folder, dir.File("alias"));

    struct Case
    {
        std::string what;
        std::vector<std::string> args;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"the prefix of the input BAM files", {"-o", input.prefix, input.primary, input.scraps}, input.primary},
        {"the prefix of the input dataset", {"-o", input.prefix, input.dataset}, input.primary},
        {"the same files through a linked folder",
         {"-o", dir.File("alias/movie"), input.primary, input.scraps},
         input.primary},
        {"a second name of an input", {"-o", folder + "/other", input.primary, input.scraps}, input.scraps},
        {"the dataset XML itself", {"-o", folder + "/x", folder + "/x.subreadset.xml"}, "x.subreadset.xml"},
        {"adapters given", {"-o", input.prefix, "--adapters", input.adapters, input.primary, input.scraps},
         input.primary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = DirectoryContents(dir.Path());
        std::vector<std::string> args = c.args;
        args.push_back("--silent");
        const auto r = Morvane(args);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err.rfind("Exception caught: The output file ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_TRUE(DirectoryContents(dir.Path()) == before) << "files changed: " << r.err;
    }
}

// The final names of a run's outputs with their content (the log and the
// staging folder aside).
std::map<std::string, std::string> FinalFiles(const fs::path& dir, const std::string& name)
{
    std::map<std::string, std::string> files;
    for (const auto& [file, content] : DirectoryContents(dir)) {
        if (file.rfind(name + ".", 0) == 0 && file.find(".trellan_") == std::string::npos &&
            file.find(".staging.") == std::string::npos && file.find('/') == std::string::npos) {
            files[file] = content;
        }
    }
    return files;
}

// A run that fails at any step of completing its outputs, with an earlier
// run's outputs under the same names, leaves every final name as the earlier
// run left it: none of its own files, no earlier file changed or missing, and
// a message that names the file and the reason.
TEST(Publication, AFailedRunLeavesAnEarlierRunsOutputsAsTheyWere)
{
    TempDir dir;
    const auto earlier = Simulate(dir, "a", {"--zmws", "30", "--seed", "11"});
    const auto later = Simulate(dir, "b", {"--zmws", "30", "--seed", "12"});
    const std::string d = dir.Path().string();

    const auto blockWithFolder = [](const std::string& path) {
        fs::remove(path);
        fs::create_directories(path + "/inside");
    };
    struct Case
    {
        std::string what;
        std::map<std::string, std::string> env;
        std::function<void(const std::string& prefix)> setup;
        // What the message says, and whether it speaks of a truncated BAM file.
        std::string says;
        bool truncated;
    };
    const auto none = [](const std::string&) {};
    const std::vector<Case> cases = {
        {"disk full at the main BAM file", WithFailingFiles({{"FAIL_WRITES_TO", ".subreads.bam"}}), none,
         ".subreads.bam.tmp': No space left on device", true},
        {"disk full at the scraps index", WithFailingFiles({{"FAIL_WRITES_TO", ".scraps.bam.zvi"}}), none,
         ".scraps.bam.zvi.tmp': No space left on device", false},
        {"disk full at the dataset XML", WithFailingFiles({{"FAIL_WRITES_TO", ".subreadset.xml"}}), none,
         ".subreadset.xml.tmp': No space left on device", false},
        {"scraps name held by a folder", {},
         [&](const std::string& prefix) { blockWithFolder(prefix + ".scraps.bam"); }, ".scraps.bam'", false},
        {"dataset name held by a folder, the last move", {},
         [&](const std::string& prefix) { blockWithFolder(prefix + ".subreadset.xml"); }, ".subreadset.xml'",
         false},
        {"a move that fails midway", WithFailingFiles({{"FAIL_RENAMES_TO", ".scraps.bam"}}), none,
         ".scraps.bam': Input/output error", false},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string name = "out" + std::to_string(k);
        const std::string prefix = d + "/" + name;
        ASSERT_EQ(Morvane({"-o", prefix, "--silent", earlier.primary, earlier.scraps}).exitStatus, 0);
        c.setup(prefix);
        const auto before = FinalFiles(dir.Path(), name);
        ASSERT_FALSE(before.empty());

        const auto r = RunCommand(MorvaneBinary(), {"-o", prefix, "--silent", later.primary, later.scraps}, c.env);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("TRUNCATED_BAM") != std::string::npos, c.truncated) << r.err;
        // The log tells what was done instead of the steps of a completed
        // run: the read indexes are written once both BAM files are whole.
        const std::string log = ReadFile(prefix + ".trellan_2.log");
        EXPECT_EQ(log.find("Writing ZVI files") == std::string::npos, c.truncated) << log;
        EXPECT_EQ(log.find("ZVIs written"), std::string::npos) << log;
        EXPECT_NE(log.find("BAM files closed; no output was published"), std::string::npos) << log;
        const auto after = FinalFiles(dir.Path(), name);
        EXPECT_EQ(after.size(), before.size()) << r.err;
        for (const auto& [file, content] : before) {
            const auto it = after.find(file);
            EXPECT_TRUE(it != after.end() && it->second == content) << file << " changed: " << r.err;
        }
    }
}

}  // namespace
}  // namespace Zelvor::Test
