#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"

using namespace Zelvor::Test;

namespace {

void Truncate(const std::string& from, const std::string& to, std::uintmax_t cut)
{
    std::filesystem::copy_file(from, to);
    std::filesystem::resize_file(to, std::filesystem::file_size(to) - cut);
}

// The same with the end-of-file block put back: the damage shows only while
// the run reads, after every thread has started.
void CutInside(const std::string& from, const std::string& to, size_t cut)
{
    std::string bytes = ReadFile(from);
    const std::string eof = bytes.substr(bytes.size() - 28);
    bytes.resize(bytes.size() - 28 - cut);
    WriteFile(to, bytes + eof);
}

// Each bad input ends the run with status 1 and a message naming the fault,
// and leaves no output under a final name.
TEST(BadInput, EndsWithAClearMessageAndNoFinalOutput)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "30", "--seed", "4"});
    const std::string d = dir.Path().string();

    // A BAM file whose last data block is cut short, and one without its
    // end-of-file block (28 bytes).
    Truncate(input.scraps, d + "/truncated.scraps.bam", 2000);
    Truncate(input.scraps, d + "/noeof.scraps.bam", 28);
    CutInside(input.scraps, d + "/cut.scraps.bam", 3000);
    std::filesystem::copy_file(input.scraps, d + "/copy.scraps.bam");
    WriteFile(d + "/empty.fasta", "");
    WriteFile(d + "/garbage.fasta", "not a fasta file\n");
    WriteFile(d + "/bad.subreadset.xml", "<?xml version=\"1.0\"?>\n<SubreadSet><unclosed>\n");

    struct Case
    {
        std::string what;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"truncated BAM", {input.primary, d + "/truncated.scraps.bam"}, ""},
        {"BAM without EOF block", {input.primary, d + "/noeof.scraps.bam"}, ""},
        {"BAM cut short inside", {"-j", "4", input.primary, d + "/cut.scraps.bam"}, ""},
        {"identical inputs", {input.primary, input.primary}, "Input files are identical!"},
        {"two scraps files", {input.scraps, d + "/copy.scraps.bam"}, "Primary BAM file not set"},
        {"missing scraps", {input.primary, d + "/missing.scraps.bam"}, "missing.scraps.bam"},
        {"malformed dataset", {d + "/bad.subreadset.xml"}, ""},
        {"empty adapter FASTA", {"--adapters", d + "/empty.fasta", input.primary, input.scraps}, "Adapter file is empty"},
        {"unreadable adapter FASTA", {"--adapters", d + "/none.fasta", input.primary, input.scraps}, "none.fasta"},
        {"adapter file that is no FASTA", {"--adapters", d + "/garbage.fasta", input.primary, input.scraps}, ""},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string name = "out" + std::to_string(k);
        std::vector<std::string> args = {"-o", d + "/" + name, "--silent"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Morvane(args);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_EQ(r.err.rfind("Exception caught: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(FinalOutputs(d, name), std::vector<std::string>{}) << r.err;
        std::cout << "[ message  ] " << c.what << ": " << r.err;
    }

    // A missing output folder is refused before anything is written.
    const auto r = Morvane({"-o", d + "/nowhere/out", input.primary, input.scraps});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "Exception caught: Output folder does not exist: " + d + "/nowhere\n");
    EXPECT_FALSE(std::filesystem::exists(d + "/nowhere"));

    // A malformed white list is refused by the command line.
    const auto w = Morvane({"-o", d + "/wl", "--whitelistZmwNum", "1-x", input.primary, input.scraps});
    EXPECT_EQ(w.exitStatus, 1);
    EXPECT_EQ(FinalOutputs(d, "wl"), std::vector<std::string>{});
}

}  // namespace
