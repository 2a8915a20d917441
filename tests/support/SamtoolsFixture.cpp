/*
 * Makes small alignment files by piping SAM text into samtools through RunCommand.
 */
#include "tests/support/SamtoolsFixture.h"

#include <stdexcept>

#include "tests/support/RunCommand.h"

namespace Zelvor::Test {

std::string MinimalSamText()
{
    return "@HD\tVN:1.6\tSO:unknown\n"
           "@RG\tID:rg1\tPL:UNKNOWN\n"
           "m/1/0_4\t4\t*\t0\t255\t*\t*\t0\t0\tACGT\t!!!!\tRG:Z:rg1\n"
           "m/2/0_3\t4\t*\t0\t255\t*\t*\t0\t0\tGGA\t###\tRG:Z:rg1\n";
}

void WriteWithSamtools(const std::string& samText, const std::string& path, const std::string& format)
{
    // The final "-" makes samtools read standard input, and --no-PG keeps it from adding its own
    // @PG line, so the header stays as given.
    const auto result =
        RunCommand(SAMTOOLS_EXECUTABLE, {"view", "--no-PG", "-O", format, "-o", path, "-"}, {}, samText);
    if (result.exitStatus != 0)
        throw std::runtime_error("samtools failed to write " + path + ": " + result.err);
}

}  // namespace Zelvor::Test
