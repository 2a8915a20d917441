#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bam/record/StringUtilities.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tools/simulate_run/TruthTable.h"

using namespace Zelvor::Test;

namespace {

// Tags that each output record carries afresh: its read group, its cut,
// its pass count and the read accuracy the labelling gave the ZMW.
const std::set<std::string> recordTags = {"RG", "qs", "qe", "np", "rq", "cx", "sc", "sz", "zm", "bc", "bq", "sn"};

struct Outputs
{
    std::string primary;
    std::string scraps;
    std::string dataset;
};

Outputs OutputsOf(const std::string& prefix, const std::string& kind = "subreads")
{
    return {prefix + "." + kind + ".bam", prefix + ".scraps.bam", prefix + ".subreadset.xml"};
}

// The whole read's values of one tag, piece after piece.
std::vector<std::string> Whole(const RawZmw& zmw, const std::string& tag)
{
    std::vector<std::string> values;
    for (const auto& piece : zmw.pieces) {
        const auto it = piece.values.find(tag);
        if (it != piece.values.end()) values.insert(values.end(), it->second.begin(), it->second.end());
    }
    return values;
}

std::set<std::string> TagNames(const RawZmw& zmw)
{
    std::set<std::string> names;
    for (const auto& piece : zmw.pieces)
        for (const auto& [name, values] : piece.values) names.insert(name);
    return names;
}

// The pieces follow one another from the first base without gap or overlap.
bool Tiles(const RawZmw& zmw)
{
    int32_t next = 0;
    for (const auto& piece : zmw.pieces) {
        if (piece.begin != next || piece.end < piece.begin) return false;
        next = piece.end;
    }
    return true;
}

// What every completed run must give: readable, indexed outputs named by the
// dataset, and for every input ZMW, in input order, one output ZMW whose
// pieces tile its whole read and rebuild it with every per-base and per-pulse
// value. Returns both sides for the caller's own checks.
std::pair<std::vector<RawZmw>, std::vector<RawZmw>> ExpectCompleteRun(const std::string& inPrimary,
                                                                      const std::string& inScraps,
                                                                      const Outputs& out)
{
    for (const auto& bam : {out.primary, out.scraps}) {
        const auto check = RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", "-u", bam});
        EXPECT_EQ(check.exitStatus, 0) << bam << ": " << check.err;
        ExpectIndexAgreesWithRecords(bam);
    }
    const auto lint = RunCommand(XMLLINT_EXECUTABLE, {"--noout", out.dataset});
    EXPECT_EQ(lint.exitStatus, 0) << lint.err;
    const std::string xml = ReadFile(out.dataset);
    for (const auto& bam : {out.primary, out.scraps}) {
        const std::string name = bam.substr(bam.rfind('/') + 1);
        EXPECT_NE(xml.find("ResourceId=\"" + name + "\""), std::string::npos) << name;
        EXPECT_NE(xml.find("ResourceId=\"" + name + ".zvi\""), std::string::npos) << name;
    }

    auto in = ReadZmws(inPrimary, inScraps);
    auto rebuilt = ReadZmws(out.primary, out.scraps);
    EXPECT_FALSE(in.empty());
    EXPECT_EQ(in.size(), rebuilt.size());
    int failures = 0;
    for (size_t i = 0; i < std::min(in.size(), rebuilt.size()) && failures < 5; ++i) {
        const auto& a = in[i];
        const auto& b = rebuilt[i];
        if (a.holeNumber != b.holeNumber) {
            ADD_FAILURE() << "ZMW " << b.holeNumber << " where " << a.holeNumber << " was expected";
            break;
        }
        SCOPED_TRACE("ZMW " + std::to_string(a.holeNumber));
        const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        EXPECT_TRUE(Tiles(a));
        EXPECT_TRUE(Tiles(b));
        std::string basesA, basesB, qualsA, qualsB;
        for (const auto& p : a.pieces) basesA += p.bases, qualsA += p.qualities;
        for (const auto& p : b.pieces) basesB += p.bases, qualsB += p.qualities;
        EXPECT_EQ(basesA, basesB);
        EXPECT_EQ(qualsA, qualsB);
        for (const auto& tag : readTags) EXPECT_EQ(Whole(a, tag), Whole(b, tag)) << "tag " << tag;
        const auto namesA = TagNames(a);
        const auto namesB = TagNames(b);
        for (const auto& name : namesA)
            EXPECT_TRUE(namesB.count(name) || recordTags.count(name)) << "tag " << name << " lost";
        for (const auto& name : namesB)
            EXPECT_TRUE(namesA.count(name) || recordTags.count(name)) << "tag " << name << " invented";
        // The per-ZMW signal-to-noise travels on every record unchanged.
        if (!a.pieces.empty() && a.pieces.front().values.count("sn")) {
            for (const auto& piece : b.pieces) EXPECT_EQ(piece.values.at("sn"), a.pieces.front().values.at("sn"));
        }
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before)
            ++failures;
    }
    return {std::move(in), std::move(rebuilt)};
}

struct Tally
{
    int truth = 0;
    int found = 0;
    int calls = 0;
    int correct = 0;
};

// Adapter calls of the output against the simulator's adapters inside the HQ
// region of ZMWs that have one; a call matches when it overlaps the true
// adapter once widened by a few bases.
Tally CompareWithTruth(const std::vector<RawZmw>& zmws, const std::string& truthPath)
{
    std::map<int32_t, Zelvor::Simulation::TruthRecord> truth;
    const auto lines = Zelvor::BAM::Split(ReadFile(truthPath), '\n');
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        auto row = Zelvor::Simulation::ParseTruthRow(lines[i]);
        truth.emplace(row.holeNumber, std::move(row));
    }
    constexpr int32_t slack = 20;
    Tally tally;
    for (const auto& zmw : zmws) {
        const auto& t = truth.at(zmw.holeNumber);
        if (t.isControl || t.hqEnd <= t.hqBegin) continue;
        std::vector<const Zelvor::Simulation::TrueRegion*> adapters;
        for (const auto& r : t.regions)
            if (r.kind == Zelvor::Simulation::RegionKind::ADAPTER && r.begin >= t.hqBegin && r.end <= t.hqEnd)
                adapters.push_back(&r);
        std::vector<bool> used(adapters.size(), false);
        for (const auto& call : zmw.Spans('A')) {
            ++tally.calls;
            for (size_t k = 0; k < adapters.size(); ++k) {
                if (!used[k] && call.first - slack < adapters[k]->end && adapters[k]->begin < call.second + slack) {
                    used[k] = true;
                    ++tally.correct;
                    break;
                }
            }
        }
        tally.truth += static_cast<int>(adapters.size());
        for (const bool u : used) tally.found += u;
    }
    return tally;
}

struct Convention
{
    std::string what;
    std::vector<std::string> simulation;
    // The kind of the main output without an adapter FASTA.
    std::string keptKind;
};

const std::vector<Convention> conventions = {
    {"subreads with base QVs", {"--zmws", "80", "--seed", "11", "--baseQVs"}, "subreads"},
    {"subreads with pulses, lossless frames, barcodes, two adapters and ZMWs without HQ region",
     {"--zmws", "80", "--seed", "12", "--pulses", "--losslessFrames", "--barcodes", "4", "--twoAdapters",
      "--noHqFraction", "0.15"},
     "subreads"},
    {"HQ regions with pulses", {"--zmws", "80", "--seed", "13", "--hqRegions", "--pulses", "--baseQVs"},
     "hqregions"},
};

// The inputs of the conventions, simulated once for the tests that share them.
const SimulatedInput& InputOf(const Convention& c)
{
    static TempDir dir;
    static std::map<std::string, SimulatedInput> inputs;
    auto it = inputs.find(c.what);
    if (it == inputs.end()) it = inputs.emplace(c.what, Simulate(dir, "in" + c.simulation[3], c.simulation)).first;
    return it->second;
}

TEST(Conversion, WithoutAdaptersEveryZmwComesBackWithItsAdapterCalls)
{
    TempDir dir;
    for (const auto& c : conventions) {
        SCOPED_TRACE(c.what);
        const auto& input = InputOf(c);
        const std::string prefix = dir.File("kept" + c.simulation[3]);
        const auto r = Morvane({"-o", prefix, "--silent", "-j", "3", input.primary, input.scraps});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, "");
        const auto [in, out] = ExpectCompleteRun(input.primary, input.scraps, OutputsOf(prefix, c.keptKind));
        for (size_t i = 0; i < std::min(in.size(), out.size()); ++i) {
            // Adapters, barcodes and the low-quality ends that bound the HQ region.
            for (const char kind : {'A', 'B', 'L'})
                EXPECT_EQ(in[i].Spans(kind), out[i].Spans(kind)) << "ZMW " << in[i].holeNumber << " " << kind;
        }
    }
}

TEST(Conversion, WithAdaptersTheCallsAgreeWithTheTruth)
{
    TempDir dir;
    for (const auto& c : conventions) {
        SCOPED_TRACE(c.what);
        const auto& input = InputOf(c);
        const std::string prefix = dir.File("called" + c.simulation[3]);
        const auto r = Morvane(
            {"-o", prefix, "--silent", "-j", "3", "--adapters", input.adapters, input.primary, input.scraps});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        // Calling adapters always gives subreads, whatever the input's convention.
        const auto [in, out] = ExpectCompleteRun(input.primary, input.scraps, OutputsOf(prefix));
        const auto tally = CompareWithTruth(out, input.truth);
        std::cout << "[ adapters ] " << c.what << ": " << tally.found << " of " << tally.truth
                  << " true adapters found, " << tally.correct << " of " << tally.calls << " calls correct" << std::endl;
        EXPECT_GT(tally.truth, 150);
        // Every adapter of the HQ region counts here, those cut by its ends
        // included, hence a lower floor than on reads of whole passes alone.
        EXPECT_GE(tally.found, tally.truth * 0.95) << tally.found << " of " << tally.truth << " true adapters";
        EXPECT_GE(tally.correct, tally.calls * 0.95) << tally.correct << " of " << tally.calls << " calls";
    }
}

TEST(Conversion, AdapterDimersAreCutWithEveryAdapterWhole)
{
    // Libraries hold adapter and primer dimers: inserts of a few bases, the
    // adapters of a read 0 to 25 bases apart, ten passes a read. The run
    // completes, every ZMW is rebuilt exactly, and the calls are the whole
    // adapters: none turned into an empty call with its bases left in a
    // subread.
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "120", "--seed", "60", "--insertLengthMean", "12",
                                            "--insertLengthSd", "7", "--readLengthMean", "660",
                                            "--readLengthSd", "130", "--noHqFraction", "0"});
    // The widest gap between two adapters of each ZMW.
    std::map<int32_t, int32_t> widestGap;
    const auto lines = Zelvor::BAM::Split(ReadFile(input.truth), '\n');
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const auto row = Zelvor::Simulation::ParseTruthRow(lines[i]);
        int32_t end = -1;
        for (const auto& r : row.regions) {
            if (r.kind != Zelvor::Simulation::RegionKind::ADAPTER) continue;
            if (end >= 0 && (!widestGap.count(row.holeNumber) || r.begin - end > widestGap[row.holeNumber]))
                widestGap[row.holeNumber] = r.begin - end;
            end = r.end;
        }
    }
    // Some ZMW has every adapter within 25 bases of the next.
    const auto tightest = std::min_element(widestGap.begin(), widestGap.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_NE(tightest, widestGap.end());
    EXPECT_LE(tightest->second, 25);

    const std::string prefix = dir.File("out");
    const auto r =
        Morvane({"-o", prefix, "--silent", "-j", "3", "--adapters", input.adapters, input.primary, input.scraps});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto [in, out] = ExpectCompleteRun(input.primary, input.scraps, OutputsOf(prefix));

    // Adapters 10 bases apart are matched without slack: a true adapter is
    // found by a call that covers half of it or more, and a call is right
    // when it overlaps a true adapter (an empty call overlaps none). Pieces
    // of adapters cut by the read's ends are too short to be found.
    std::map<int32_t, Zelvor::Simulation::TruthRecord> truth;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        auto row = Zelvor::Simulation::ParseTruthRow(lines[i]);
        truth.emplace(row.holeNumber, std::move(row));
    }
    int64_t trueAdapters = 0, found = 0, calls = 0, right = 0;
    for (const auto& zmw : out) {
        const auto& t = truth.at(zmw.holeNumber);
        const auto spans = zmw.Spans('A');
        for (const auto& [b, e] : spans) {
            ++calls;
            right += std::any_of(t.regions.begin(), t.regions.end(), [&, b = b, e = e](const auto& r) {
                return r.kind == Zelvor::Simulation::RegionKind::ADAPTER && b < r.end && r.begin < e;
            });
        }
        for (const auto& r : t.regions) {
            if (r.kind != Zelvor::Simulation::RegionKind::ADAPTER || r.begin < t.hqBegin || r.end > t.hqEnd ||
                r.begin == 0 || r.end == t.readLength)
                continue;
            ++trueAdapters;
            found += std::any_of(spans.begin(), spans.end(), [&](const auto& call) {
                return 2 * (std::min(call.second, r.end) - std::max(call.first, r.begin)) >= r.end - r.begin;
            });
        }
    }
    std::cout << "[ adapters ] dimers: " << found << " of " << trueAdapters << " true adapters found, " << right
              << " of " << calls << " calls right" << std::endl;
    EXPECT_GT(trueAdapters, 800);
    EXPECT_GE(found, trueAdapters * 0.95) << found << " of " << trueAdapters << " true adapters";
    EXPECT_GE(right, calls * 0.99) << right << " of " << calls << " calls";
}

TEST(Conversion, TheRecordsDoNotDependOnTheNumberOfWorkersOrTheInputForm)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "200", "--seed", "21", "--pulses", "--barcodes", "4"});
    std::vector<std::vector<std::string>> runs;
    const std::vector<std::vector<std::string>> forms = {
        {"-j", "1", input.primary, input.scraps},
        {"-j", "8", input.scraps, input.primary},
        {"-j", "8", "--inlineZvi", input.dataset},
    };
    for (size_t k = 0; k < forms.size(); ++k) {
        const std::string prefix = dir.File("out" + std::to_string(k));
        std::vector<std::string> args = {"-o", prefix, "--silent", "--adapters", input.adapters};
        args.insert(args.end(), forms[k].begin(), forms[k].end());
        const auto r = Morvane(args);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        auto records = RawRecords(prefix + ".subreads.bam");
        const auto scraps = RawRecords(prefix + ".scraps.bam");
        records.insert(records.end(), scraps.begin(), scraps.end());
        runs.push_back(std::move(records));
        if (k == 2) ExpectCompleteRun(input.primary, input.scraps, OutputsOf(prefix));
    }
    EXPECT_GT(runs[0].size(), 700u);
    EXPECT_TRUE(runs[0] == runs[1]) << "-j 1 and -j 8 differ";
    EXPECT_TRUE(runs[0] == runs[2]) << "the dataset input differs from the BAM pair";
}

TEST(Conversion, AWhiteListKeepsOnlyItsZmws)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "40", "--seed", "5"});
    const std::string prefix = dir.File("out");
    const auto r = Morvane({"-o", prefix, "--silent", "-j", "2", "--whitelistZmwNum", "3-5,17,39,1000",
                            input.primary, input.scraps});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::vector<int32_t> holes;
    for (const auto& zmw : ReadZmws(prefix + ".subreads.bam", prefix + ".scraps.bam"))
        holes.push_back(zmw.holeNumber);
    EXPECT_EQ(holes, (std::vector<int32_t>{3, 4, 5, 17, 39}));
}

// The input gives a barcode cut by an HQ end clipped to the HQ region: its
// bases belong to the barcode scrap alone, not to the subread it borders.
TEST(Conversion, ABarcodeCutByTheHqEndIsWrittenOnce)
{
    TempDir dir;
    const auto input = Simulate(dir, "in", {"--zmws", "80", "--seed", "12", "--barcodes", "4"});
    const std::string prefix = dir.File("out");
    const auto r = Morvane({"-o", prefix, "--silent", input.primary, input.scraps});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ExpectCompleteRun(input.primary, input.scraps, OutputsOf(prefix));
}

// cx of a stretch from the records around it in the input: an adapter next
// to it, or past a barcode next to it, and that barcode when its index is
// known. An HQ end or a read end bounds it without an adapter.
int FlagsFromNeighbours(const std::vector<Piece>& pieces, size_t at, bool barcodesKnown)
{
    int flags = 0;
    const auto side = [&](long step, int adapterBit, int barcodeBit) {
        const auto kindAt = [&pieces](long i) {
            return i >= 0 && i < static_cast<long>(pieces.size()) ? pieces[i].kind : '-';
        };
        long k = static_cast<long>(at) + step;
        if (kindAt(k) == 'B') {
            if (barcodesKnown) flags |= barcodeBit;
            k += step;
        }
        if (kindAt(k) == 'A') flags |= adapterBit;
    };
    side(-1, 1, 4);
    side(+1, 2, 8);
    return flags;
}

// A run cut with a minimum subread length of 150 has most of its short
// inserts as filtered scraps, which carry no cx. Given a lower minimum, they
// are subreads again, with the flags their place among the adapters and
// barcodes gives; every other record is the one the same run cut with the
// lower minimum from the start gives.
TEST(Conversion, ALowerMinimumSubreadLengthTurnsFilteredStretchesIntoSubreads)
{
    TempDir dir;
    const std::vector<std::string> run = {"--zmws", "40", "--seed", "3", "--readLengthMean", "2500",
                                          "--readLengthSd", "500", "--insertLengthMean", "150",
                                          "--insertLengthSd", "80", "--barcodes", "4"};
    const auto withMinimum = [&](const std::string& minimum) {
        auto args = run;
        args.insert(args.end(), {"--minSubreadLength", minimum});
        return Simulate(dir, "cut" + minimum, args);
    };
    const auto cutLong = withMinimum("150");
    const auto cutShort = withMinimum("0");
    const auto inputZmws = ReadZmws(cutLong.primary, cutLong.scraps);

    for (const std::string minimum : {"0", "100"}) {
        SCOPED_TRACE("--minSubLength " + minimum);
        std::vector<std::vector<RawZmw>> outputs;
        for (const auto* input : {&cutLong, &cutShort}) {
            const std::string prefix = dir.File("out" + minimum + "-" + std::to_string(outputs.size()));
            const auto r = Morvane({"-o", prefix, "--silent", "-j", "2", "--minSubLength", minimum, input->primary,
                                    input->scraps});
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            outputs.push_back(ReadZmws(prefix + ".subreads.bam", prefix + ".scraps.bam"));
        }
        const auto& got = outputs[0];
        const auto& want = outputs[1];
        ASSERT_EQ(got.size(), inputZmws.size());
        ASSERT_EQ(got.size(), want.size());
        int subreadsFromFiltered = 0;
        for (size_t z = 0; z < want.size(); ++z) {
            SCOPED_TRACE("ZMW " + std::to_string(want[z].holeNumber));
            const auto& input = inputZmws[z].pieces;
            ASSERT_EQ(got[z].holeNumber, want[z].holeNumber);
            ASSERT_EQ(got[z].pieces.size(), want[z].pieces.size());
            // Only subreads carry the ZMW's barcode pair: without one in the
            // input it is unknown, and so are the barcode bits of cx.
            const bool barcodesKnown = !inputZmws[z].Spans('S').empty();
            for (size_t i = 0; i < want[z].pieces.size(); ++i) {
                const Piece& a = got[z].pieces[i];
                Piece b = want[z].pieces[i];
                SCOPED_TRACE("piece [" + std::to_string(b.begin) + ", " + std::to_string(b.end) + ")");
                ASSERT_EQ(std::make_tuple(a.begin, a.end, a.kind), std::make_tuple(b.begin, b.end, b.kind));
                const auto in = std::find_if(input.begin(), input.end(),
                                             [&](const Piece& p) { return p.begin == a.begin && p.end == a.end; });
                if (a.kind == 'S' && in != input.end() && in->kind == 'F') {
                    ++subreadsFromFiltered;
                    b.values["cx"] = {std::to_string(FlagsFromNeighbours(input, in - input.begin(), barcodesKnown))};
                }
                if (!barcodesKnown && b.kind == 'S') {
                    b.values.erase("bc");
                    b.values.erase("bq");
                    b.values["cx"] = {std::to_string(std::stoi(b.values.at("cx").at(0)) & ~(4 | 8))};
                }
                EXPECT_EQ(a.values, b.values);
            }
        }
        EXPECT_GT(subreadsFromFiltered, 50);
    }
}

// What the tool writes at pulse level is an input it reads: converting its
// own outputs again gives the same records, values and bytes.
TEST(Conversion, ItsOwnPulseOutputsConvertToTheSameRecords)
{
    TempDir dir;
    const auto input =
        Simulate(dir, "in", {"--zmws", "60", "--seed", "31", "--pulses", "--baseQVs", "--barcodes", "4"});
    const std::string firstPrefix = dir.File("first");
    const auto first = Morvane({"-o", firstPrefix, "--silent", input.primary, input.scraps});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const auto once = OutputsOf(firstPrefix);
    const std::string againPrefix = dir.File("again");
    const auto again = Morvane({"-o", againPrefix, "--silent", once.primary, once.scraps});
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    const auto twice = OutputsOf(againPrefix);

    const auto [a, b] = ExpectCompleteRun(once.primary, once.scraps, twice);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("ZMW " + std::to_string(a[i].holeNumber));
        ASSERT_EQ(a[i].pieces.size(), b[i].pieces.size());
        for (size_t k = 0; k < a[i].pieces.size(); ++k) {
            const auto& x = a[i].pieces[k];
            const auto& y = b[i].pieces[k];
            EXPECT_EQ(std::make_tuple(x.begin, x.end, x.kind), std::make_tuple(y.begin, y.end, y.kind));
            EXPECT_EQ(x.values, y.values) << "piece " << x.begin << "_" << x.end;
        }
    }
    EXPECT_TRUE(RawRecords(once.primary) == RawRecords(twice.primary));
    EXPECT_TRUE(RawRecords(once.scraps) == RawRecords(twice.scraps));
}

}  // namespace
