#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/EndToEndFixture.h"

using namespace Zelvor::Test;

namespace {

// Record names in file order, read with htslib alone.
std::vector<std::string> NamesOf(const std::string& path)
{
    samFile* in = sam_open(path.c_str(), "r");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    sam_hdr_t* header = sam_hdr_read(in);
    bam1_t* b = bam_init1();
    std::vector<std::string> names;
    while (sam_read1(in, header, b) >= 0) names.emplace_back(bam_get_qname(b));
    bam_destroy1(b);
    sam_hdr_destroy(header);
    sam_close(in);
    return names;
}

// The hole number of a name movie/zmw/qs_qe.
int32_t HoleOf(const std::string& name)
{
    const size_t a = name.find('/');
    return std::stoi(name.substr(a + 1, name.find('/', a + 1) - a - 1));
}

// Appends the records of `from` to the BAM file `to` the way a writer that
// reopens a finished file does: the end-of-file block gives way to new data
// blocks and a new end-of-file block. Everything before stays byte for byte.
void AppendRecords(const std::string& to, const std::string& from)
{
    const std::string eof("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0\x1b\0\x03\0\0\0\0\0\0\0\0\0", 28);
    const auto size = std::filesystem::file_size(to);
    std::string tail(eof.size(), '\0');
    std::ifstream in(to, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - eof.size()));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (!in || tail != eof) throw std::runtime_error(to + " does not end in an end-of-file block");
    in.close();
    std::filesystem::resize_file(to, size - eof.size());

    samFile* source = sam_open(from.c_str(), "r");
    if (source == nullptr) throw std::runtime_error("cannot open " + from);
    sam_hdr_t* header = sam_hdr_read(source);
    BGZF* out = bgzf_open(to.c_str(), "a");
    if (header == nullptr || out == nullptr) throw std::runtime_error("cannot append to " + to);
    bam1_t* b = bam_init1();
    int written = 0;
    while (sam_read1(source, header, b) >= 0) {
        if (bam_write1(out, b) < 0) throw std::runtime_error("cannot append to " + to);
        ++written;
    }
    bam_destroy1(b);
    sam_hdr_destroy(header);
    sam_close(source);
    if (bgzf_close(out) != 0 || written == 0) throw std::runtime_error("cannot append to " + to);
}

std::vector<std::string> RecordsOf(const std::string& prefix)
{
    auto records = RawRecords(prefix + ".subreads.bam");
    const auto scraps = RawRecords(prefix + ".scraps.bam");
    records.insert(records.end(), scraps.begin(), scraps.end());
    return records;
}

// A white list is a set of ZMWs, however it is written: repeated and
// unordered hole numbers give each ZMW once, in hole-number order, so the
// outputs are what the same list written in order gives, and they read back
// in with the tool.
TEST(WhiteListRun, EachListedZmwComesOnceInHoleNumberOrder)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "30", "--seed", "8"});
    const std::string mixed = dir.File("mixed");
    const std::string ordered = dir.File("ordered");
    for (const auto& [prefix, list] :
         {std::pair{mixed, "15,7,7,3-5,4-6,28-100000,15"}, {ordered, "3-7,15,28-100000"}}) {
        const auto r = Morvane(
            {"-o", prefix, "--silent", "-j", "3", "--whitelistZmwNum", list, input.primary, input.scraps});
        ASSERT_EQ(r.exitStatus, 0) << list << ": " << r.err;
    }
    for (const std::string kind : {".subreads.bam", ".scraps.bam"}) {
        SCOPED_TRACE(kind);
        const auto names = NamesOf(mixed + kind);
        EXPECT_FALSE(names.empty());
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a record twice";
        std::vector<int32_t> holes;
        for (const auto& name : names) holes.push_back(HoleOf(name));
        EXPECT_TRUE(std::is_sorted(holes.begin(), holes.end()));
        for (const int32_t hole : holes)
            EXPECT_TRUE((hole >= 3 && hole <= 7) || hole == 15 || hole >= 28) << hole;
    }
    EXPECT_TRUE(RecordsOf(mixed) == RecordsOf(ordered)) << "the list's order or repeats changed the records";

    // Read back in, whole and through the outputs' own read indexes.
    const std::string again = dir.File("again");
    const auto r = Morvane({"-o", again, "--silent", mixed + ".subreads.bam", mixed + ".scraps.bam"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(RecordsOf(again) == RecordsOf(mixed));
    std::vector<int32_t> kept;
    for (const auto& zmw : ReadZmws(mixed + ".subreads.bam", mixed + ".scraps.bam"))
        kept.push_back(zmw.holeNumber);
    ASSERT_GE(kept.size(), 3u);
    const auto text = [&kept](size_t i) { return std::to_string(kept[i]); };
    const std::string some = dir.File("some");
    const auto w = Morvane({"-o", some, "--silent", "--whitelistZmwNum",
                            text(2) + "," + text(0) + "-" + text(1) + "," + text(1), mixed + ".subreads.bam",
                            mixed + ".scraps.bam"});
    ASSERT_EQ(w.exitStatus, 0) << w.err;
    std::vector<int32_t> holes;
    for (const auto& zmw : ReadZmws(some + ".subreads.bam", some + ".scraps.bam"))
        holes.push_back(zmw.holeNumber);
    EXPECT_EQ(holes, (std::vector<int32_t>{kept[0], kept[1], kept[2]}));
}

// The width of a range costs nothing: a list naming every possible hole
// number runs in the memory of a run over the input's own ZMWs, and converts
// exactly what a run without a list converts.
TEST(WhiteListRun, ARangeOfEveryHoleNumberRunsInSmallMemory)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "9"});
    const std::string all = dir.File("all");
    const std::string listed = dir.File("listed");
    ASSERT_EQ(Morvane({"-o", all, "--silent", input.primary, input.scraps}).exitStatus, 0);

    // 2 GiB of address space; the run itself needs well under half of it
    // with few malloc arenas, while the expanded list alone would take 8 GiB.
    // The address sanitizer reserves terabytes for its own books, so there
    // the run goes without the limit and the plain build checks the bound.
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit = "true";
#else
    const std::string limit = "ulimit -v 2097152";
#endif
    const auto r =
        RunCommand("/bin/sh",
                   {"-c", limit + " && exec /usr/bin/timeout 120 \"$@\"", "sh", MorvaneBinary(), "-o", listed,
                    "--silent", "-j", "2", "--whitelistZmwNum", "0-2147483647", input.primary, input.scraps},
                   {{"MALLOC_ARENA_MAX", "2"}});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(RecordsOf(listed) == RecordsOf(all));
}

// Records appended to a BAM file after its read index was made leave the
// index a faithful description of the file's first part. A white list must
// not quietly lose the ZMWs of the rest: the run refuses such an index as it
// refuses any other that does not describe its file.
TEST(WhiteListRun, AnIndexThatStopsShortOfItsFileIsRefused)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "5"});
    const auto later = Simulate(dir, "later", {"--zmws", "10", "--seed", "6", "--firstHoleNumber", "1000"});
    const size_t indexed = NamesOf(input.primary).size();
    AppendRecords(input.primary, later.primary);
    AppendRecords(input.scraps, later.scraps);
    ASSERT_GT(NamesOf(input.primary).size(), indexed);

    const std::vector<std::string> lists = {"1000-1009", "3,1005", "0-2147483647"};
    for (size_t k = 0; k < lists.size(); ++k) {
        const std::string& list = lists[k];
        SCOPED_TRACE(list);
        const std::string name = "out" + std::to_string(k);
        const auto r = Morvane({"-o", dir.File(name), "--silent", "--whitelistZmwNum", list, input.primary,
                                input.scraps});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, "Exception caught: index and BAM file disagree: " + input.primary + ".zvi lists " +
                             std::to_string(indexed) + " records, but " + input.primary + " holds more\n");
        EXPECT_EQ(FinalOutputs(dir.Path().string(), name), std::vector<std::string>{});
    }
}

}  // namespace
