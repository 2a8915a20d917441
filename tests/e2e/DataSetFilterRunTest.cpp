/*
 * Runs Morvane on simulated pairs of primary and scraps BAM files under dataset filters and
 * compares the records it writes with those of a run over true indexes, or with an unfiltered run
 * narrowed in the test. The spoiled indexes are built in memory from loaded true copies and saved
 * over the .zvi files on disk, so each reference output and true copy must be taken before the
 * first spoiled save. A run over a spoiled index passes only if its output is right or, where the
 * test allows or demands it, if it refuses with an error naming the index. Each test simulates its
 * input in its own temporary directory, so no spoiled file carries over to another test.
 */
#include <gtest/gtest.h>
#include <htslib/bgzf.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bam/index/ZviIndexIO.h"
#include "bam/index/ZviRawData.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/LyingIndexes.h"

using namespace Zelvor::Test;
using Zelvor::BAM::ZviIndexIO;
using Zelvor::BAM::ZviRawData;

namespace {

// Looked for in the error text of each refused run, so it must stay word for word what the program
// prints.
const std::string advice = "run without the white list or dataset filter";

struct Property
{
    std::string name;
    std::string op;  // as written in XML
    std::string value;
};

// Several filters are alternatives; the properties of one must all hold.
using Filters = std::vector<std::vector<Property>>;

// A SubreadSet naming the pairs in this order, with the filters.
void WriteFilteredDataSet(const std::string& path, const std::vector<SimulatedInput>& pairs,
                          const Filters& filters)
{
    // Names, operators, values and paths go into the XML as they stand, without escaping. Callers
    // therefore pass operators already escaped, such as "&lt;=" for less than or equal.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SubreadSet><ExternalResources>";
    for (const auto& pair : pairs) {
        xml += "<ExternalResource MetaType=\"Zelvor.SubreadFile.SubreadBamFile\" ResourceId=\"" +
               pair.primary +
               "\"><ExternalResources><ExternalResource MetaType=\"Zelvor.SubreadFile.ScrapsBamFile\" "
               "ResourceId=\"" +
               pair.scraps + "\"/></ExternalResources></ExternalResource>";
    }
    xml += "</ExternalResources><Filters>";
    // An empty list leaves the Filters element empty, which is how a test asks for an unfiltered
    // dataset.
    for (const auto& filter : filters) {
        xml += "<Filter><Properties>";
        for (const auto& p : filter)
            xml += "<Property Name=\"" + p.name + "\" Operator=\"" + p.op + "\" Value=\"" + p.value + "\"/>";
        xml += "</Properties></Filter>";
    }
    WriteFile(path, xml + "</Filters></SubreadSet>\n");
}

// The read accuracy of each ZMW, as its first primary row gives it.
std::map<int32_t, float> AccuracyByZmw(const ZviRawData& index)
{
    std::map<int32_t, float> accuracy;
    // emplace leaves an existing key alone, so later rows of the same ZMW don't replace the first
    // value.
    for (size_t r = 0; r < index.numReads_; ++r)
        accuracy.emplace(index.basicData_.holeNumber_[r], index.basicData_.readQual_[r]);
    return accuracy;
}

// Takes the index by value, so the caller's true index stays as it is and many lies can be derived
// from it.
template <typename Change>
ZviRawData Changed(ZviRawData index, const Change& change)
{
    change(index);
    return index;
}

// If the new number is already in use, the rows of both ZMWs end up under one hole number; one of
// the lies relies on this.
ZviRawData Renumbered(ZviRawData index, const int32_t from, const int32_t to)
{
    for (auto& hole : index.basicData_.holeNumber_) {
        if (hole == from) hole = to;
    }
    return index;
}

ZviRawData WithAccuracy(ZviRawData index, const int32_t hole, const float accuracy)
{
    for (const size_t r : RowsOf(index, hole)) index.basicData_.readQual_[r] = accuracy;
    return index;
}

// Keeps the order of the remaining rows. A row listed more than once goes entirely if it is in
// gone.
std::vector<size_t> Without(std::vector<size_t> rows, const std::vector<size_t>& gone)
{
    rows.erase(std::remove_if(
                   rows.begin(), rows.end(),
                   [&gone](const size_t r) { return std::find(gone.begin(), gone.end(), r) != gone.end(); }),
               rows.end());
    return rows;
}

// The uncompressed bytes of a BGZF file, or the file written anew from them.
std::string InflatedBytes(const std::string& path)
{
    BGZF* in = bgzf_open(path.c_str(), "r");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    std::string bytes;
    char buffer[65536];
    // bgzf_read gives the number of bytes read, 0 at the end and a negative value on error. The
    // error is checked only after the file is closed, so the handle is released before the throw.
    ssize_t got = 0;
    while ((got = bgzf_read(in, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
    bgzf_close(in);
    if (got < 0) throw std::runtime_error("cannot read " + path);
    return bytes;
}

void WriteDeflated(const std::string& path, const std::string& bytes)
{
    BGZF* out = bgzf_open(path.c_str(), "w");
    // bgzf_close flushes what is still buffered, so a failed write may show only in its result.
    if (out == nullptr || bgzf_write(out, bytes.data(), bytes.size()) < 0 || bgzf_close(out) != 0)
        throw std::runtime_error("cannot write " + path);
}

// A dataset filter keeps the ZMWs whose records pass it, whatever the read
// indexes say of them: whatever an index lies about (rows removed, added,
// moved or renumbered, or any column changed), a run under the filter named
// (by its property) either refuses the index, naming it, or converts exactly
// what the same filter converts over the true indexes; over a dataset of the
// lying pair alone, and of two pairs with the lying one listed second.
void CheckEveryLieUnder(const std::string& filterName)
{
    TempDir dir;
    const auto a = Simulate(dir, "a", {"--zmws", "24", "--seed", "31"});
    const auto b = Simulate(dir, "b", {"--zmws", "8", "--seed", "32", "--firstHoleNumber", "1000"});
    // Loaded before any lie is saved over these files; every lie below is a changed copy of these
    // two.
    const ZviRawData primary = ZviIndexIO::Load(a.primary + ".zvi");
    const ZviRawData scraps = ZviIndexIO::Load(a.scraps + ".zvi");

    // A ZMW the hole-number filter picks out alone, and one with three
    // subreads for the lies about single rows.
    const int32_t picked = 12;
    // Takes the first ZMW with at least three rows, since the lies below use its rows 0, 1 and 2.
    // The picked ZMW is passed over so that row lies and ZMW lies hit different ZMWs.
    int32_t many = -1;
    for (int32_t hole = 1; hole < 24 && many < 0; ++hole) {
        if (hole != picked && RowsOf(primary, hole).size() >= 3) many = hole;
    }
    ASSERT_GE(many, 0) << "no ZMW with three subreads";
    const auto manyRows = RowsOf(primary, many);

    // A threshold with ZMWs on both sides of it, and one ZMW of each side.
    std::vector<std::pair<float, int32_t>> accuracies;
    // The accuracy comes first in the pair, so sorting orders by accuracy and uses the hole number
    // only for ties.
    for (const auto& [hole, accuracy] : AccuracyByZmw(primary)) accuracies.emplace_back(accuracy, hole);
    std::sort(accuracies.begin(), accuracies.end());
    ASSERT_GE(accuracies.size(), 10u);
    const size_t middle = accuracies.size() / 2;
    // Halfway between the two middle accuracies: with 24 ZMWs, between entries 11 and 12. The
    // check that follows makes sure they differ, since equal ones would put both on the kept side
    // of "at least the threshold".
    const float threshold = (accuracies[middle - 1].first + accuracies[middle].first) / 2;
    ASSERT_LT(accuracies[middle - 1].first, accuracies[middle].first);
    // The second lowest and second highest. With at least 10 entries the middle is 5 or more, so
    // these two lie on opposite sides of the threshold.
    const int32_t below = accuracies[1].second;
    const int32_t above = accuracies[accuracies.size() - 2].second;
    // Has to match the movie of the simulated reads: a filter that selects nothing would leave the
    // reference output empty, and the check on it would stop the test.
    const std::string movie = "mz0001_260101_120000";

    // The outer braces list alternatives, the inner ones properties that must hold together. Under
    // "zm", holes 0 to 3 and 12 of the first pair pass, and all of the second pair, which starts
    // at 1000. Renumbering 12 to 11 or 999 thus moves it out of the filter as the index tells it.
    const std::map<std::string, Filters> filters = {
        {"zm", {{{"zm", "&lt;=", "3"}}, {{"zm", "=", std::to_string(picked)}}, {{"zm", "&gt;=", "1000"}}}},
        {"rq", {{{"rq", "&gt;=", std::to_string(threshold)}}}},
        {"movie", {{{"movie", "=", movie}}}},
        {"query", {{{"qs", "&gt;=", "0"}, {"qe", "&gt;=", "1"}, {"length", "&gt;=", "1"}}}},
        {"cx", {{{"cx", "!=", "255"}}}},
    };

    // Both indexes are given for each lie, because both are saved each time; a side the lie leaves
    // alone is the true copy.
    struct Lie
    {
        std::string name;
        ZviRawData primary;
        ZviRawData scraps;
    };
    const auto rows = AllRows(primary);
    // Takes the second row of the chosen ZMW out and appends it. With rows 0 to 9 and that row
    // being 4, the order becomes 0, 1, 2, 3, 5 to 9, 4.
    std::vector<size_t> moved = Without(rows, {manyRows[1]});
    moved.push_back(manyRows[1]);
    std::vector<size_t> added = rows;
    // Inserting at the row's own position puts the copy right beside it: 0, 1, 2, 3, 4, 4, 5 and
    // so on. This needs rows to list row numbers in order from 0.
    added.insert(added.begin() + static_cast<std::ptrdiff_t>(manyRows[1]), manyRows[1]);
    const std::vector<Lie> lies = {
        {"a ZMW's rows removed from both indexes", WithRows(primary, Without(rows, RowsOf(primary, picked))),
         WithRows(scraps, Without(AllRows(scraps), RowsOf(scraps, picked)))},
        {"a ZMW's rows removed from the primary index",
         WithRows(primary, Without(rows, RowsOf(primary, picked))), scraps},
        {"a middle row of a ZMW removed", WithRows(primary, Without(rows, {manyRows[1]})), scraps},
        {"a row added twice", WithRows(primary, added), scraps},
        {"a row moved to the end", WithRows(primary, moved), scraps},
        {"a ZMW renumbered", Renumbered(primary, picked, 999), Renumbered(scraps, picked, 999)},
        {"a ZMW given the hole number before it", Renumbered(primary, picked, picked - 1),
         Renumbered(scraps, picked, picked - 1)},
        {"a kept ZMW's read accuracy lowered", WithAccuracy(primary, above, 0.5f),
         WithAccuracy(scraps, above, 0.5f)},
        {"a dropped ZMW's read accuracy raised", WithAccuracy(primary, below, 0.99f),
         WithAccuracy(scraps, below, 0.99f)},
        {"the read group of another run",
         Changed(primary,
                 [](ZviRawData& i) {
                     // Flipping the same bits everywhere changes every id, while rows that shared
                     // an id still share one.
                     for (auto& id : i.basicData_.rgId_) id ^= 0x5a5a;
                 }),
         Changed(scraps,
                 [](ZviRawData& i) {
                     // The same mask as for the primary index, so the two indexes still agree with
                     // each other and differ only from the BAM files.
                     for (auto& id : i.basicData_.rgId_) id ^= 0x5a5a;
                 })},
        {"a row's query start changed",
         Changed(primary, [&](ZviRawData& i) { i.basicData_.qStart_[manyRows[1]] = -7; }), scraps},
        {"a row's query end changed",
         Changed(primary, [&](ZviRawData& i) { i.basicData_.qEnd_[manyRows[0]] += 5000; }), scraps},
        {"a row's context flags changed",
         Changed(primary, [&](ZviRawData& i) { i.basicData_.ctxt_flag_[manyRows[1]] = 255; }), scraps},
        {"a row pointing at another record",
         Changed(primary,
                 [&](ZviRawData& i) {
                     // Two rows now give the same file offset, while the other columns of the
                     // changed row still describe its own record.
                     i.basicData_.fileOffset_[manyRows[1]] = i.basicData_.fileOffset_[manyRows[2]];
                 }),
         scraps},
    };

    // What each filter converts over the true indexes.
    struct Run
    {
        // A label for failure messages that tells how many pairs the dataset lists; the filter
        // itself is the same for both runs.
        std::string filter;
        std::vector<SimulatedInput> pairs;
        std::string dataset;
        std::vector<std::string> truth;
    };
    std::vector<Run> runs;
    // Shared by the reference and the lying runs, so output names never collide: truth0 and truth1
    // come first, then out2 onwards.
    int k = 0;
    // An unknown name makes at() throw, which fails the test instead of running it without a
    // filter.
    const Filters& filter = filters.at(filterName);
    // These reference runs must finish before the loop over the lies, which overwrites the indexes
    // of pair a.
    for (const auto& pairs : {std::vector<SimulatedInput>{a}, std::vector<SimulatedInput>{b, a}}) {
        Run run{pairs.size() == 1 ? "one pair" : "two pairs", pairs,
                dir.File("f" + std::to_string(k) + ".subreadset.xml"), {}};
        WriteFilteredDataSet(run.dataset, pairs, filter);
        const std::string out = dir.File("truth" + std::to_string(k++));
        const auto r = Morvane({"-o", out, "--silent", "-j", "2", run.dataset});
        ASSERT_EQ(r.exitStatus, 0) << run.filter << ": " << r.err;
        run.truth = RecordsOf(out);
        // Without records here, a lying run that lost everything would compare equal and pass.
        ASSERT_FALSE(run.truth.empty()) << run.filter;
        runs.push_back(std::move(run));
    }

    int refused = 0;
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.name);
        // Saving both files each time also wipes out the lie before. The indexes of pair b are
        // never touched.
        ZviIndexIO::Save(lie.primary, a.primary + ".zvi");
        ZviIndexIO::Save(lie.scraps, a.scraps + ".zvi");
        for (const auto& run : runs) {
            SCOPED_TRACE(run.filter);
            const std::string out = dir.File("out" + std::to_string(k++));
            const auto r = Morvane({"-o", out, "--silent", "-j", "2", run.dataset});
            // Success is accepted only with exactly the reference records; any other exit must be
            // the refusal checked below.
            if (r.exitStatus == 0) {
                EXPECT_TRUE(RecordsOf(out) == run.truth) << "records lost, added or changed";
                continue;
            }
            ++refused;
            EXPECT_EQ(r.exitStatus, 1) << r.err;
            // rfind from position 0 finds the text only at the very start. Since it ends with the
            // prefix of pair a, blaming pair b in the run over two pairs fails.
            EXPECT_EQ(r.err.rfind("Exception caught: index and BAM file disagree: " + a.prefix, 0), 0u)
                << r.err;
            // The message has to name an index, not the BAM file beside it; either index of the
            // pair will do.
            EXPECT_NE(r.err.find(".bam.zvi "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(advice), std::string::npos) << r.err;
        }
    }
    // 14 lies over two datasets make 28 runs, of which at least one has to be refused, so the
    // checks on the error text can't go unused.
    EXPECT_GT(refused, 0);
}

}  // namespace

// One test per way of filtering, each on its own fixture: every column a
// filter reads, with the lies about rows, for both ways of deciding (hole
// numbers alone through the index, anything else through every record).
TEST(DataSetFilterRun, AnIndexThatLiesChangesNoRunUnderAHoleNumberFilter)
{
    CheckEveryLieUnder("zm");
}

TEST(DataSetFilterRun, AnIndexThatLiesChangesNoRunUnderAReadAccuracyFilter)
{
    // The lies about accuracy matter most here: they give a ZMW from each side of the threshold
    // 0.5 or 0.99 instead of its own value.
    CheckEveryLieUnder("rq");
}

TEST(DataSetFilterRun, AnIndexThatLiesChangesNoRunUnderAMovieFilter)
{
    CheckEveryLieUnder("movie");
}

TEST(DataSetFilterRun, AnIndexThatLiesChangesNoRunUnderAQueryRangeAndLengthFilter)
{
    // The changed query start of -7 fails "qs at least 0" if the index is believed, so a kept
    // record would be lost.
    CheckEveryLieUnder("query");
}

TEST(DataSetFilterRun, AnIndexThatLiesChangesNoRunUnderAContextFlagFilter)
{
    // The lie sets a row's flags to 255, the one value this filter turns away.
    CheckEveryLieUnder("cx");
}


// Every pair of a dataset is read as the filter says, whichever pairs it
// keeps nothing of, and in whichever order the dataset lists them; a filter
// that keeps nothing at all warns and gives outputs without records.
TEST(DataSetFilterRun, EveryPairConvertsWhateverTheFilterKeepsOfIt)
{
    TempDir dir;
    const auto a = Simulate(dir, "a", {"--zmws", "10", "--seed", "41"});
    const auto b = Simulate(dir, "b", {"--zmws", "10", "--seed", "42", "--firstHoleNumber", "1000"});
    // The unfiltered output of both pairs, from which each case below takes its expected records.
    const std::string all = dir.File("all");
    const std::string both = dir.File("both.subreadset.xml");
    WriteFilteredDataSet(both, {a, b}, {});
    ASSERT_EQ(Morvane({"-o", all, "--silent", both}).exitStatus, 0);

    struct Case
    {
        std::string what;
        std::vector<SimulatedInput> pairs;
        Filters filters;
        // Says again in code what the filters say in XML, so the two must be changed together.
        std::function<bool(int32_t)> kept;
    };
    // The pairs hold holes 0 to 9 and 1000 to 1009. In the mixed case the first filter gives 0 to
    // 4 and the second adds 1003; kept leaves out the accuracy condition, which therefore has to
    // hold for every read.
    const std::vector<Case> cases = {
        {"nothing of the first pair",
         {a, b},
         {{{"zm", "&gt;=", "1000"}}},
         [](int32_t h) { return h >= 1000; }},
        {"nothing of the second pair",
         {a, b},
         {{{"zm", "&lt;", "1000"}}},
         [](int32_t h) { return h < 1000; }},
        {"nothing of the pair listed first",
         {b, a},
         {{{"zm", "&lt;=", "4"}}},
         [](int32_t h) { return h <= 4; }},
        {"some of each, by their records",
         {b, a},
         {{{"zm", "&lt;=", "4"}, {"rq", "&gt;=", "0"}}, {{"zm", "=", "1003"}}},
         [](int32_t h) { return h <= 4 || h == 1003; }},
        {"nothing of either pair", {a, b}, {{{"zm", "&gt;", "5000"}}}, [](int32_t) { return false; }},
        {"nothing of either pair, by their records",
         {a, b},
         {{{"rq", "&gt;", "1"}}},
         [](int32_t) { return false; }},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dataset = dir.File("d" + std::to_string(k) + ".subreadset.xml");
        WriteFilteredDataSet(dataset, c.pairs, c.filters);
        const std::string out = dir.File("out" + std::to_string(k++));
        const auto r = Morvane({"-o", out, "--silent", dataset});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const auto expected = RecordsOf(all, c.kept);
        EXPECT_TRUE(RecordsOf(out) == expected) << "records lost, added or changed";
        // Keeping nothing is still a success with exit status 0, told apart by the warning. The 20
        // ZMWs are 10 from each pair, and 1009 is the last hole of the second.
        if (expected.empty()) {
            EXPECT_NE(r.err.find("WARNING: The filter "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(" selects no ZMW of the input: "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("hold 20 ZMWs, hole numbers 0 to 1009"), std::string::npos) << r.err;
        } else {
            // With --silent, a run that keeps something must leave the error output empty.
            EXPECT_EQ(r.err, "");
        }
    }
}

// An index that lies is named, not the healthy BAM file beside it; an index
// that cannot be read whole is refused naming it, with what a user can do.
TEST(DataSetFilterRun, TheIndexAtFaultIsNamedWithWhatToDo)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "20", "--seed", "43"});
    const std::string dataset = dir.File("picked.subreadset.xml");
    WriteFilteredDataSet(dataset, {input}, {{{"zm", "=", "9"}}});
    const std::string zvi = input.primary + ".zvi";
    const ZviRawData primary = ZviIndexIO::Load(zvi);
    // Kept in memory so the spoiled files can be made from it and the true index put back after
    // each case.
    const std::string trueIndex = InflatedBytes(zvi);
    // Gives everything but the last n bytes: 100 bytes with n as 20 leave the first 80. n must not
    // exceed the size.
    const auto lastBytes = [](const std::string& bytes, const size_t n) {
        return bytes.substr(0, bytes.size() - n);
    };
    // The record count is a little-endian uint32 at byte 10 of the header.
    const auto countPlus = [&trueIndex](const uint8_t more) {
        std::string bytes = trueIndex;
        // Only the lowest byte changes, with no carry into the next: 41 becomes 42, but 255 would
        // wrap to 0, so the low byte must be below 255 for the count to grow.
        bytes[10] = static_cast<char>(static_cast<uint8_t>(bytes[10]) + more);
        return bytes;
    };

    struct Case
    {
        std::string what;
        std::function<void()> spoil;
        // What the error says right after "Exception caught: ".
        std::string start;
    };
    const std::vector<Case> cases = {
        {"the picked ZMW's rows left out of the primary index",
         [&] { ZviIndexIO::Save(WithRows(primary, Without(AllRows(primary), RowsOf(primary, 9))), zvi); },
         "index and BAM file disagree: " + zvi + " "},
        {"cut short", [&] { WriteDeflated(zvi, lastBytes(trueIndex, 20)); }, "truncated ZVI file: "},
        {"a record count one too high", [&] { WriteDeflated(zvi, countPlus(1)); }, "truncated ZVI file: "},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        // Both ways of picking ZMW 9, by dataset filter and by white list, must refuse the same
        // spoiled index in the same way.
        for (const auto& how :
             {std::vector<std::string>{dataset},
              std::vector<std::string>{"--whitelistZmwNum", "9", input.primary, input.scraps}}) {
            std::vector<std::string> args = {"-o", dir.File("out" + std::to_string(k++)), "--silent"};
            args.insert(args.end(), how.begin(), how.end());
            const auto r = Morvane(args);
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_EQ(r.err.rfind("Exception caught: " + c.start, 0), 0u) << r.err;
            EXPECT_NE(r.err.find(zvi), std::string::npos) << r.err;
            // Only the primary index is spoiled, so the scraps file, whose path its index name
            // would also contain, must not appear.
            EXPECT_EQ(r.err.find(input.scraps), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(advice), std::string::npos) << r.err;
        }
        WriteDeflated(zvi, trueIndex);
    }
}
