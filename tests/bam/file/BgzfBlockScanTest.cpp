/*
 * Writes a real BGZF file through htslib, then cuts, extends or damages its bytes and checks which
 * results BgzfBlocksAreWhole accepts. Each variant goes to disk before the check, because the
 * function under test takes a path. A file passes when it is a run of complete blocks up to its
 * last byte; an end-of-file block at the end does not make up for a broken block before it.
 */
#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <stdexcept>
#include <string>

#include "bam/file/BgzfBlockScan.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::BAM;
using namespace Zelvor::Test;

namespace {

// Several blocks of data and the end-of-file block, as htslib writes them.
std::string WholeFile(const std::string& path)
{
    BGZF* out = bgzf_open(path.c_str(), "w");
    // A BGZF block holds at most 64 KiB of uncompressed data, so 300000 bytes need at least five
    // blocks.
    std::string data(300000, 'x');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + (i * i) % 26);
    // The order matters: a null handle stops the chain before the write, and bgzf_close flushes
    // pending data and appends the end-of-file block, so the bytes are complete only once it
    // returns 0.
    if (out == nullptr || bgzf_write(out, data.data(), data.size()) < 0 || bgzf_close(out) != 0) {
        throw std::runtime_error{"cannot write " + path};
    }
    return ReadFile(path);
}

}  // namespace

TEST(BgzfBlockScan, OnlyAChainOfWholeBlocksPasses)
{
    TempDir dir;
    const std::string whole = WholeFile(dir.File("whole.gz"));
    // The BGZF end-of-file marker is a fixed empty block of 28 bytes.
    const std::string eof = whole.substr(whole.size() - 28);
    ASSERT_GT(whole.size(), 3 * 28U);

    struct Case
    {
        const char* what;
        std::string bytes;
        bool whole;
    };
    const Case cases[] = {
        {"whole", whole, true},
        {"end-of-file block alone", eof, true},
        {"last data block cut short, end-of-file block kept",
         whole.substr(0, whole.size() - 28 - 100) + eof, false},
        {"cut inside the end-of-file block", whole.substr(0, whole.size() - 5), false},
        {"cut inside a block header", whole.substr(0, whole.size() - 20), false},
        {"bytes after the last block", whole + "junk", false},
        {"a block header damaged", "\x1f\x8b\x08\x00" + whole.substr(4), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir.File("case.gz");
        WriteFile(path, c.bytes);
        EXPECT_EQ(BgzfBlocksAreWhole(path), c.whole);
    }
    // A file that cannot be found gives false, not an exception.
    EXPECT_FALSE(BgzfBlocksAreWhole(dir.File("missing.gz")));
}
