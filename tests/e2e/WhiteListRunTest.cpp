#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bam/index/ZviIndexIO.h"
#include "bam/index/ZviRawData.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/LyingIndexes.h"
#include "tests/support/AddressSanitizer.h"

using namespace Zelvor::Test;
using Zelvor::BAM::ZviIndexIO;
using Zelvor::BAM::ZviRawData;

namespace {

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

// The hole numbers of a white list of numbers and ranges a-b.
std::function<bool(int32_t)> ParseWhiteListForTest(const std::string& list)
{
    std::vector<std::pair<int32_t, int32_t>> ranges;
    size_t from = 0;
    while (from <= list.size()) {
        const size_t comma = std::min(list.find(',', from), list.size());
        const std::string item = list.substr(from, comma - from);
        const size_t dash = item.find('-');
        const int32_t first = std::stoi(item.substr(0, dash));
        ranges.emplace_back(first, dash == std::string::npos ? first : std::stoi(item.substr(dash + 1)));
        from = comma + 1;
    }
    return [ranges](const int32_t hole) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [hole](const auto& range) { return hole >= range.first && hole <= range.second; });
    };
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
    const std::string limit = addressSanitizer ? "true" : "ulimit -v 2097152";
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
        EXPECT_EQ(r.err,
                  "Exception caught: index and BAM file disagree: " + input.primary + ".zvi lists " +
                      std::to_string(indexed) + " records, but " + input.primary +
                      " holds more (the BAM file may be sound: run without the white list or dataset "
                      "filter, which reads no index, and take the ZMWs wanted from that run's outputs, "
                      "which carry an index of their own)\n");
        EXPECT_EQ(FinalOutputs(dir.Path().string(), name), std::vector<std::string>{});
    }
}

}  // namespace

namespace {

// A read index is made by an earlier program and may lie about the file it
// sits beside. Whatever the lie, a run that reads through it either refuses
// it, naming the index, or converts exactly the ZMWs a run without the white
// list (or dataset filter) converts: never fewer records with status 0.
TEST(WhiteListRun, AnIndexThatLiesAboutItsFileIsRefusedOrChangesNothing)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "12"});
    const std::string all = dir.File("all");
    ASSERT_EQ(Morvane({"-o", all, "--silent", input.primary, input.scraps}).exitStatus, 0);
    const ZviRawData primary = ZviIndexIO::Load(input.primary + ".zvi");
    const ZviRawData scraps = ZviIndexIO::Load(input.scraps + ".zvi");

    // A ZMW of the listed range with at least three subreads, not the first.
    int32_t many = -1;
    for (int32_t hole = 1; hole <= 11 && many < 0; ++hole) {
        if (RowsOf(primary, hole).size() >= 3) many = hole;
    }
    ASSERT_GE(many, 0) << "no ZMW with three subreads";
    const auto manyRows = RowsOf(primary, many);
    const auto without = [](std::vector<size_t> rows, const size_t row) {
        rows.erase(std::find(rows.begin(), rows.end(), row));
        return rows;
    };
    const auto renumbered = [](ZviRawData index, const int32_t from, const int32_t to, const size_t count) {
        size_t changed = 0;
        for (auto& hole : index.basicData_.holeNumber_) {
            if (hole == from && changed < count) hole = to, ++changed;
        }
        return index;
    };

    struct Lie
    {
        std::string name;
        ZviRawData primary;
        ZviRawData scraps;
        std::vector<std::string> lists;
    };
    const auto rows = AllRows(primary);
    const size_t last = manyRows.back();
    std::vector<size_t> moved = without(rows, manyRows[1]);
    moved.push_back(manyRows[1]);
    std::vector<size_t> added = rows;
    added.insert(added.begin() + static_cast<std::ptrdiff_t>(manyRows[1]), manyRows[1]);
    std::vector<size_t> swapped = rows;
    std::swap(swapped[manyRows[0]], swapped[manyRows[1]]);
    ZviRawData elsewhere = primary;
    elsewhere.basicData_.fileOffset_[manyRows[1]] = elsewhere.basicData_.fileOffset_[manyRows[2]];
    const std::vector<Lie> lies = {
        {"a middle row of a ZMW removed", WithRows(primary, without(rows, manyRows[1])), scraps, {"0-12"}},
        {"the row of a ZMW's last subread removed",
         WithRows(primary, without(rows, last)),
         scraps,
         {"0-12", std::to_string(many)}},
        {"the last scraps row of a ZMW removed",
         primary,
         WithRows(scraps, without(AllRows(scraps), RowsOf(scraps, many).back())),
         {"0-12"}},
        {"a row added twice", WithRows(primary, added), scraps, {"0-12"}},
        {"a row moved to the end", WithRows(primary, moved), scraps, {"0-12", std::to_string(many)}},
        {"two rows of a ZMW swapped", WithRows(primary, swapped), scraps, {"0-12"}},
        {"every row of a ZMW renumbered",
         renumbered(primary, 2, 999, 1000),
         renumbered(scraps, 2, 999, 1000),
         {"0-12", "2", "2,5"}},
        // Still in hole-number order: hole 2 is looked for between holes 1 and 3.
        {"every row of a ZMW given the hole number before it",
         renumbered(primary, 2, 1, 1000),
         renumbered(scraps, 2, 1, 1000),
         {"0-12", "2"}},
        {"a ZMW's first row given the hole number before it",
         renumbered(primary, many, many - 1, 1),
         scraps,
         {"0-12", std::to_string(many)}},
        {"a row pointing at another record", elsewhere, scraps, {"0-12"}},
    };

    // The same ZMWs through a dataset filter, which reads through the index too.
    const std::string dataset = ReadFile(input.dataset);
    const std::string resourcesEnd = "</zvbase:ExternalResources>";
    ASSERT_NE(dataset.find(resourcesEnd), std::string::npos);
    const std::string filtered = input.prefix + "-some.subreadset.xml";
    WriteFile(filtered,
              dataset.substr(0, dataset.find(resourcesEnd) + resourcesEnd.size()) +
                  "<zvds:Filters><zvds:Filter><zvds:Properties><zvds:Property Name=\"zm\" "
                  "Operator=\"&lt;=\" Value=\"12\"/></zvds:Properties></zvds:Filter></zvds:Filters>" +
                  dataset.substr(dataset.find(resourcesEnd) + resourcesEnd.size()));

    int k = 0;
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.name);
        ZviIndexIO::Save(lie.primary, input.primary + ".zvi");
        ZviIndexIO::Save(lie.scraps, input.scraps + ".zvi");
        std::vector<std::vector<std::string>> runs;
        for (const auto& list : lie.lists)
            runs.push_back({"--whitelistZmwNum", list, input.primary, input.scraps});
        runs.push_back({filtered});
        for (size_t i = 0; i < runs.size(); ++i) {
            const std::string list = i < lie.lists.size() ? lie.lists[i] : "0-12";
            SCOPED_TRACE(i < lie.lists.size() ? "white list " + list : "dataset filter");
            const std::string out = dir.File("out" + std::to_string(k++));
            std::vector<std::string> args = {"-o", out, "--silent"};
            args.insert(args.end(), runs[i].begin(), runs[i].end());
            const auto r = Morvane(args);
            if (r.exitStatus == 0) {
                const auto parsed = ParseWhiteListForTest(list);
                EXPECT_TRUE(RecordsOf(out, parsed) == RecordsOf(all, parsed)) << "records lost or changed";
                continue;
            }
            EXPECT_EQ(r.exitStatus, 1) << r.err;
            EXPECT_NE(r.err.find("index and BAM file disagree: " + input.prefix), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(".bam.zvi "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("run without the white list or dataset filter"), std::string::npos) << r.err;
        }
    }
}

}  // namespace
