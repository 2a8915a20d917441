#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"

using namespace Zelvor::Test;

namespace {

bool HoldsControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](const char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Bytes for a file name: any but NUL, which no argument holds, and '/',
// which would make a folder of part of it; one in three is an ASCII control.
std::string RandomBytes(std::mt19937& random, size_t count)
{
    std::string bytes;
    while (bytes.size() < count) {
        const auto value = random() % 3 == 0 ? random() % 32 : random() % 256;
        if (value != 0 && value != '/') bytes += static_cast<char>(value);
    }
    return bytes;
}

// The output prefix and the adapter FASTA's name end up in the dataset XML
// (as the output files' names and the adapter file's). Whatever bytes they
// hold, the run either refuses them on the command line, before it makes
// anything, or writes outputs that other readers take: the dataset through
// xmllint, the BAM files through samtools. A control character is always
// refused. Some names are fixed, the others random (the seed is printed).
TEST(ArgumentBytes, ANameIsRefusedOrGivesOutputsOtherReadersTake)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "3", "--seed", "9"});
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    struct Names
    {
        std::string prefix;
        std::string fasta;
        const char* outcome;  // "taken", "refused", or "either" for random bytes
    };
    std::vector<Names> names = {
        {"caf\xC3\xA9", "adapters", "taken"},
        {"\xF0\x9F\xA7\xAC", "\xE2\x88\x9E", "taken"},
        {"a\x01"
         "b",
         "adapters", "refused"},
        {"a\x1B[1mb", "adapters", "refused"},  // an escape sequence
        {"latin\xE9", "adapters", "refused"},  // Latin-1, no UTF-8
        {"out", "adapters\x7F", "refused"},    // DEL in the FASTA's name
        {"out", "ad\xEF\xBF\xBF", "refused"},  // U+FFFF, which XML refuses
    };
    for (int k = 0; k < 10; ++k)
        names.push_back({"r" + RandomBytes(random, 3), "a" + RandomBytes(random, 2), "either"});

    for (size_t k = 0; k < names.size(); ++k) {
        const auto& [prefixName, fastaName, outcome] = names[k];
        SCOPED_TRACE("case " + std::to_string(k) + ", " + outcome);
        const std::filesystem::path folder = dir.Path() / ("run" + std::to_string(k));
        std::filesystem::create_directories(folder);
        const std::string prefix = (folder / prefixName).string();
        const std::string fasta = (folder / (fastaName + ".fasta")).string();
        std::filesystem::copy_file(input.adapters, fasta);

        const auto r = Morvane({"-o", prefix, "--silent", "--adapters", fasta, input.primary, input.scraps});
        if (std::string{outcome} != "either") {
            EXPECT_EQ(r.exitStatus == 0, std::string{outcome} == "taken") << r.err;
        }
        if (r.exitStatus != 0) {
            EXPECT_EQ(r.exitStatus, 1) << r.err;
            EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
            EXPECT_EQ(FinalOutputs(folder.string(), prefixName), std::vector<std::string>{});
            continue;
        }
        EXPECT_FALSE(HoldsControlCharacter(prefix + fasta)) << "a control character was taken";
        const auto lint = RunCommand(XMLLINT_EXECUTABLE, {"--noout", prefix + ".subreadset.xml"});
        EXPECT_EQ(lint.exitStatus, 0) << lint.err;
        const auto check = RunCommand(SAMTOOLS_EXECUTABLE,
                                      {"quickcheck", "-u", prefix + ".subreads.bam", prefix + ".scraps.bam"});
        EXPECT_EQ(check.exitStatus, 0) << check.err;
    }
}

}  // namespace
