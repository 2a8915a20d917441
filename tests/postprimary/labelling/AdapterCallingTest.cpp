#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/expressions/message.hpp>

#include "postprimary/labelling/AdapterLabeler.h"
#include "tests/postprimary/labelling/AdapterFixtures.h"
#include "tests/postprimary/labelling/ReadCuttingFixture.h"
#include "tests/support/ErrorOf.h"

using namespace Zelvor;
using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

namespace {

// A hairpin: the adapter reads the same on both strands.
const std::string adapter = "ATCTTCGAATGTGATTCGCCTTTCTCTCAACTAAGGCGAATCACATTCGAAGAT";

std::string RandomBases(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(n, 'A');
    for (auto& c : s) c = "ACGT"[random() % 4];
    return s;
}

// A circular template read from its start: insert, adapter, reverse
// complement, adapter, ... `passes` inserts in all. The adapter of each
// position may be replaced through `adapterAt`.
struct Template
{
    std::string read;
    std::vector<int32_t> adapterBegins;
};

Template Circular(const std::string& insert, int passes, const std::vector<std::string>& adapterAt = {})
{
    Template t;
    const std::string rc = Zelvor::Test::ReverseComplementOf(insert);
    for (int p = 0; p < passes; ++p) {
        t.read += p % 2 == 0 ? insert : rc;
        if (p + 1 == passes) break;
        const size_t index = static_cast<size_t>(p);
        const std::string& a = index < adapterAt.size() && adapterAt[index] != "=" ? adapterAt[index] : adapter;
        t.adapterBegins.push_back(static_cast<int32_t>(t.read.size()));
        t.read += a;
    }
    return t;
}

std::vector<int32_t> Begins(const std::vector<RegionLabel>& labels)
{
    std::vector<int32_t> begins;
    for (const auto& l : labels) begins.push_back(l.begin);
    return begins;
}

RegionLabel Hq(int32_t begin, int32_t end) { return RegionLabel(begin, end, 42, 0, RegionLabelType::HQREGION); }

std::string Fasta(const std::vector<std::string>& sequences)
{
    std::string text;
    for (size_t i = 0; i < sequences.size(); ++i) text += ">adapter" + std::to_string(i) + " some text\n" + sequences[i] + "\n";
    return text;
}

// Collects the text of every log record while it lives.
class LogCapture
{
    struct Backend : boost::log::sinks::basic_formatted_sink_backend<char>
    {
        explicit Backend(std::vector<std::string>* lines) : lines_{lines} {}
        void consume(const boost::log::record_view&, const string_type& text) { lines_->push_back(text); }
        std::vector<std::string>* lines_;
    };
    using Sink = boost::log::sinks::synchronous_sink<Backend>;

public:
    LogCapture() : sink_{boost::make_shared<Sink>(boost::make_shared<Backend>(&lines))}
    {
        sink_->set_formatter([](const boost::log::record_view& rec, boost::log::formatting_ostream& out) {
            out << rec[boost::log::expressions::smessage];
        });
        boost::log::core::get()->add_sink(sink_);
    }
    ~LogCapture() { boost::log::core::get()->remove_sink(sink_); }
    std::vector<std::string> lines;

private:
    boost::shared_ptr<Sink> sink_;
};

}  // namespace

TEST(SubreadLabelerSetUp, AdapterFileChecksInTheirOrder)
{
    const std::string a100 = RandomBases(100, 1);
    const std::string a101 = RandomBases(101, 2);
    const auto tooLong = [](const std::string& id, int length) {
        return "Adapter sequence is longer than 100 bp! Please make sure you are using the correct adapter "
               "fasta "
               "file: " +
               id + " of {file} is " + std::to_string(length) + " bp long";
    };
    const auto tooShort = [](const std::string& id, int length) {
        return "Adapter sequence " + id + " of {file} is only " + std::to_string(length) +
               " bp long, shorter than 20 bp! Please make sure you are using the correct adapter fasta file";
    };
    const std::string notBases = "Adapter file {file}: sequence adapter0: expected ";
    struct Case
    {
        const char* what;
        std::string fasta;
        std::string error;  // {file} stands for the adapter file, here and in the warnings
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"one record", Fasta({adapter}), "no error", {}},
        {"two records", Fasta({adapter, a100}), "no error", {}},
        {"empty", "", "Adapter file is empty: {file}", {}},
        {"white space only", " \n\n\t\n", "Adapter file is empty: {file}", {}},
        {"text that is no FASTA",
         "ACGTACGTACGTACGTACGTACGT\nTTTT\n",
         "Adapter file {file} is not FASTA: no line starts with '>' (nor with '@', as in FASTQ)",
         {}},
        // Saved by an editor that marks UTF-8: the mark is no part of the text.
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + Fasta({adapter, a100}), "no error", {}},
        {"a byte-order mark and nothing else", "\xEF\xBB\xBF\n", "Adapter file is empty: {file}", {}},
        {"UTF-16 text",
         std::string("\xFF\xFE>\0a\0\n\0", 8),
         "Adapter file {file} is not FASTA: it is UTF-16 text (it starts with a UTF-16 byte-order mark); save it "
         "as ASCII or UTF-8 text",
         {}},
        {"binary, not text",
         std::string(">adapter0\nACGT\0ACGT\n", 19),
         "Adapter file {file} is not FASTA: it is not text: byte 15 is 0x00",
         {}},
        {"three records, before any length warning",
         Fasta({a101, a101 + "A", a101 + "C"}),
         "Adapter file contains more than two sequences: {file}: expected one or two, found 3 (adapter0, "
         "adapter1, "
         "adapter2)",
         {}},
        {"four records",
         Fasta({a100, a100 + "A", a100 + "C", a100 + "G"}),
         "Adapter file contains more than two sequences: {file}: expected one or two, found 4 (adapter0, "
         "adapter1, "
         "adapter2, ...)",
         {}},
        {"identical after upper-casing",
         ">x\nacgtacgt\n>y\nACGTACGT\n",
         "Adapter file contains identical sequences. Sequences have to be unique. {file}: x and y are the "
         "same",
         {}},
        // Only bases, in either case; N alone matches everywhere alike.
        {"a letter that is no base",
         Fasta({a100.substr(0, 30) + "r" + a100.substr(30, 9)}),
         notBases + "only the bases A, C, G, T and N (either case), found 'R' at base 31",
         {}},
        {"a gap",
         Fasta({a100.substr(0, 10) + "-" + a100.substr(10, 29)}),
         notBases + "only the bases A, C, G, T and N (either case), found '-' at base 11",
         {}},
        {"a byte of another alphabet",
         Fasta({"\xC3\x85" + a100.substr(0, 38)}),
         notBases + "only the bases A, C, G, T and N (either case), found byte 0xC3 at base 1",
         {}},
        {"only N",
         Fasta({std::string(40, 'n')}),
         notBases + "some of the bases A, C, G and T, found only N (40 bases)",
         {}},
        {"N among bases", Fasta({a100.substr(0, 20) + "NNnn" + a100.substr(20, 16)}), "no error", {}},
        {"101 bases: a warning only", Fasta({a101}), "no error", {tooLong("adapter0", 101)}},
        {"100 bases: nothing", Fasta({a100}), "no error", {}},
        {"1 base: a warning only", Fasta({"A"}), "no error", {tooShort("adapter0", 1)}},
        {"19 and 20 bases",
         Fasta({a100.substr(0, 19), a100.substr(0, 20)}),
         "no error",
         {tooShort("adapter0", 19)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Zelvor::Test::LabelerFixture fixture(c.fasta);
        const auto named = [&fixture](std::string text) {
            if (const auto at = text.find("{file}"); at != std::string::npos)
                text.replace(at, 6, fixture.user->adapters);
            return text;
        };
        std::vector<std::string> warnings;
        for (const auto& w : c.warnings) warnings.push_back(named(w));
        LogCapture log;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Zelvor::Test::ErrorOf([&] { fixture.Labeler(); }), named(c.error));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.lines, warnings);
        // The user is told on the terminal too, not only in the log.
        std::string onTerminal;
        for (const auto& w : warnings) onTerminal += "WARNING: " + w + "\n";
        EXPECT_EQ(err, onTerminal);
    }
}

TEST(SubreadLabelerSetUp, UnreadableFileUnknownPlatformAndNoAdapters)
{
    Zelvor::Test::LabelerFixture missing(Fasta({adapter}));
    missing.user->adapters = missing.dir.File("absent.fasta");
    const auto error = Zelvor::Test::ErrorOf([&] { missing.Labeler(); });
    EXPECT_NE(error.find("absent.fasta"), std::string::npos) << error;
    EXPECT_EQ(error.find("empty"), std::string::npos) << error;

    Zelvor::Test::LabelerFixture unknown(Fasta({adapter}), Platform::UNKNOWN);
    EXPECT_EQ(Zelvor::Test::ErrorOf([&] { unknown.Labeler(); }), "Platform not specified!");

    // Without an adapter path nothing is read and no read is searched.
    Zelvor::Test::LabelerFixture none(Fasta({adapter}));
    none.user->adapters.clear();
    const auto t = Circular(RandomBases(400, 5), 3);
    const auto result = none.Labeler().CallAdapters(Zelvor::Test::BasesOnly(t.read), Hq(0, 100), false);
    EXPECT_FALSE(none.Labeler().AdaptersLoaded());
    EXPECT_TRUE(result.adapters.empty());
    EXPECT_EQ(result.hqRegion.end, 100);
}

TEST(AdapterLabeler, PlatformSettings)
{
    auto adapters = std::make_shared<std::vector<FastaEntry>>(1, FastaEntry{"a", adapter, 0});
    struct Case
    {
        Platform platform;
        float flank, soft, hard;
    };
    for (const auto& c : {Case{Platform::VD, 10, 0.66f, 0.60f}, Case{Platform::OSTREL, 110, 0.72f, 0.55f},
                          Case{Platform::OSTRELII, 110, 0.72f, 0.55f}, Case{Platform::PLATFORM4, 10, 0.40f, 0.40f}}) {
        AdapterLabeler labeler(adapters, true, false);
        labeler.Init(c.platform);
        EXPECT_EQ(labeler.minFlankingScore_, c.flank);
        EXPECT_EQ(labeler.minSoftAccuracy_, c.soft);
        EXPECT_EQ(labeler.minHardAccuracy_, c.hard);
        EXPECT_EQ(labeler.spacing_, 40);
        EXPECT_EQ(labeler.flankLength_, 70);
        EXPECT_EQ(labeler.adapterScoring_, (ScoringScheme{4, -13, -7, -7, -4}));
        EXPECT_EQ(labeler.flankScoring_, (ScoringScheme{5, -9, -5, -5, 0}));
    }
    AdapterLabeler labeler(adapters, true, false);
    EXPECT_EQ(Zelvor::Test::ErrorOf([&] { labeler.Init(Platform::UNKNOWN); }), "Platform not specified!");

    // User thresholds reach the main labeller only when positive; the
    // sensitive one keeps its own.
}

TEST(AdapterLabeler, SearchRegionAndHqWidening)
{
    auto adapters45 = std::make_shared<std::vector<FastaEntry>>(1, FastaEntry{"a", adapter.substr(0, 45), 0});
    AdapterLabeler labeler(adapters45, true, false);
    labeler.Init(Platform::OSTREL);
    const std::string read = RandomBases(6000, 9);
    const auto wide = labeler.ExtendHQRegionWithAdapter(read, Hq(1000, 5000), 0);
    EXPECT_EQ(wide.begin, 932);
    EXPECT_EQ(wide.end, 5068);
    EXPECT_EQ(labeler.ExtendHQRegionWithAdapter(read, Hq(30, 5990), 0).begin, 0);
    EXPECT_EQ(labeler.ExtendHQRegionWithAdapter(read, Hq(30, 5990), 0).end, 6000);

    // A hit reaching beyond the HQ region widens it.
    std::string withHit = read;
    withHit.replace(4980, 45, adapter.substr(0, 45));
    RegionLabel hq = Hq(1000, 5000);
    const auto labels = labeler.Label(withHit, hq, true);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].begin, 4980);
    EXPECT_EQ(labels[0].end, 5025);
    EXPECT_EQ(hq.begin, 1000);
    EXPECT_EQ(hq.end, 5025);

    // No hit: the HQ region stays as it is.
    RegionLabel plain = Hq(1000, 5000);
    EXPECT_TRUE(labeler.Label(read, plain, true).empty());
    EXPECT_EQ(plain.end, 5000);
}

TEST(AdapterLabeler, AcceptanceByAccuracyAndFlanks)
{
    auto adapters = std::make_shared<std::vector<FastaEntry>>(1, FastaEntry{"a", adapter, 0});
    // Three substitutions spread over the adapter.
    std::string damaged = adapter;
    for (const size_t i : {10, 27, 44}) damaged[i] = damaged[i] == 'A' ? 'C' : 'A';
    const std::string insert = RandomBases(300, 4);
    const auto hairpin = Circular(insert, 2, {damaged});  // flanks are reverse complements
    const std::string unrelated = insert + damaged + RandomBases(300, 8);

    struct Case
    {
        const char* what;
        const std::string* read;
        float soft, hard;
        bool adpqc;
        bool accepted;
        bool flankScored;
    };
    const std::vector<Case> cases = {
        {"above the soft threshold: no flank test", &unrelated, 0.9f, 0.5f, false, true, false},
        {"with adpqc the flank is scored anyway", &hairpin.read, 0.9f, 0.5f, true, true, true},
        {"borderline with hairpin flanks", &hairpin.read, 0.99f, 0.5f, false, true, true},
        {"borderline with unrelated flanks", &unrelated, 0.99f, 0.5f, false, false, false},
        {"below the hard threshold", &hairpin.read, 0.99f, 0.98f, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AdapterLabeler labeler(adapters, true, c.adpqc);
        labeler.Init(Platform::OSTRELII);
        labeler.minSoftAccuracy_ = c.soft;
        labeler.minHardAccuracy_ = c.hard;
        RegionLabel hq = Hq(0, static_cast<int32_t>(c.read->size()));
        const auto labels = labeler.Label(*c.read, hq, false);
        ASSERT_EQ(labels.size(), c.accepted ? 1u : 0u);
        if (!c.accepted) continue;
        EXPECT_EQ(labels[0].begin, 300);
        EXPECT_EQ(labels[0].end, 354);
        // A mismatch (-13) costs more than a stutter insertion and a deletion
        // (-4 - 7), so the alignment shows more errors than were made.
        EXPECT_LT(labels[0].accuracy, 1.0f);
        EXPECT_GT(labels[0].accuracy, 0.9f);
        if (c.flankScored) {
            EXPECT_GE(labels[0].flankScore, 300);  // 70 matching bases of 5
        } else {
            EXPECT_EQ(labels[0].flankScore, 0);
        }
    }
}

TEST(AdapterLabeler, OverlappingHitsOfTwoAdapters)
{
    const auto label = [](int32_t b, int32_t e, double score) {
        return RegionLabel(b, e, score, 0, RegionLabelType::ADAPTER);
    };
    struct Case
    {
        const char* what;
        std::vector<RegionLabel> first, second;
        size_t wantFirst, wantSecond;
    };
    const std::vector<Case> cases = {
        {"the lower score goes", {label(100, 150, 90)}, {label(140, 190, 100)}, 0, 1},
        {"a tie drops the second adapter's hit", {label(100, 150, 90)}, {label(140, 190, 90)}, 1, 0},
        {"touching counts as overlapping", {label(100, 150, 90)}, {label(150, 190, 80)}, 1, 0},
        {"apart: both stay", {label(100, 150, 90), label(400, 450, 1)}, {label(151, 190, 80)}, 2, 1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        AdapterLabeler::SimplifyOverlappingIntervals(&c.first, &c.second);
        EXPECT_EQ(c.first.size(), c.wantFirst);
        EXPECT_EQ(c.second.size(), c.wantSecond);
    }
}

TEST(AdapterCalling, CraftedReadsThroughEachPath)
{
    const std::string insert = RandomBases(600, 21);
    std::string damaged = adapter;
    for (const size_t i : {10, 27, 44}) damaged[i] = damaged[i] == 'A' ? 'C' : 'A';

    // All adapters clean.
    const auto clean = Circular(insert, 6);
    // The third adapter has three errors: below a strict main labeller's
    // hard threshold, well above the sensitive labeller's.
    const auto weak = Circular(insert, 6, {"=", "=", damaged});
    // The third adapter is gone altogether: the insert runs straight into
    // its reverse complement, a palindrome with nothing in the middle.
    const auto missing = Circular(insert, 6, {"=", "=", ""});
    // A stray adapter inside the fourth pass, 200 bases in.
    auto stray = clean;
    const auto strayAt = static_cast<size_t>(stray.adapterBegins[2]) + adapter.size() + 200;
    stray.read.insert(strayAt, adapter);
    std::vector<int32_t> strayBegins = clean.adapterBegins;
    for (auto& b : strayBegins)
        if (static_cast<size_t>(b) > strayAt) b += static_cast<int32_t>(adapter.size());

    Zelvor::Test::LabelerFixture fixture(Fasta({adapter}));
    fixture.user->minHardAccuracy = 0.98f;
    const auto& labeler = fixture.Labeler();
    const auto call = [&](const std::string& read, bool control = false) {
        return labeler.CallAdapters(Zelvor::Test::BasesOnly(read), Hq(0, static_cast<int32_t>(read.size())), control);
    };

    EXPECT_EQ(Begins(call(clean.read).adapters), clean.adapterBegins);

    // The main search misses the weak adapter; its subread is twice as long
    // as the others and the sensitive search finds it.
    EXPECT_EQ(Begins(call(weak.read).adapters), weak.adapterBegins);

    // Nothing to find by alignment: the palindrome search puts a zero-length
    // adapter at the junction.
    const auto rescued = call(missing.read).adapters;
    ASSERT_EQ(rescued.size(), missing.adapterBegins.size());
    for (size_t i = 0; i < rescued.size(); ++i) EXPECT_NEAR(rescued[i].begin, missing.adapterBegins[i], 5) << i;
    EXPECT_EQ(rescued[2].Length(), 0);

    // The stray adapter breaks the regular spacing and is removed.
    const auto pruned = call(stray.read).adapters;
    EXPECT_EQ(Begins(pruned), strayBegins);

    // A control read is never searched.
    const auto control = call(clean.read, true);
    EXPECT_TRUE(control.adapters.empty());
    EXPECT_EQ(control.hqRegion.end, static_cast<int32_t>(clean.read.size()));

    // Without corrections the first search's list stands, stray included.
    Zelvor::Test::LabelerFixture raw(Fasta({adapter}));
    raw.user->correctAdapters = false;
    const auto uncorrected = raw.Labeler().CallAdapters(Zelvor::Test::BasesOnly(stray.read),
                                                        Hq(0, static_cast<int32_t>(stray.read.size())), false);
    EXPECT_EQ(uncorrected.adapters.size(), strayBegins.size() + 1);
}

TEST(AdapterCalling, CutPiecesTileTheReadWhenTheFirstAdapterIsUnreadable)
{
    // Every second base of the first adapter is wrong, so no alignment finds
    // it and only its palindrome centre marks it; a clean adapter copy 150
    // bases into the next pass is called instead, and the leading-adapter
    // rule puts that copy in front of the centre. The calls must still come
    // out in read order and cut the read into pieces that neither overlap
    // nor leave gaps.
    Zelvor::Test::LabelerFixture fixture(Fasta({adapter}));
    const auto& labeler = fixture.Labeler();
    const Zelvor::Test::Cutter cutter;
    int unordered = 0;
    for (unsigned seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string insert = RandomBases(300 + seed * 10, 1000 + seed);
        std::string unreadable = adapter;
        for (size_t i = 1; i < unreadable.size(); i += 2)
            unreadable[i] = unreadable[i] == 'A' ? 'C' : unreadable[i] == 'C' ? 'G' : unreadable[i] == 'G' ? 'T' : 'A';
        auto t = Circular(insert, 5, {unreadable});
        const auto strayAt = static_cast<size_t>(t.adapterBegins[0]) + unreadable.size() + 150;
        t.read.insert(strayAt, adapter);
        const auto n = static_cast<int32_t>(t.read.size());

        const auto called = labeler.CallAdapters(Zelvor::Test::BasesOnly(t.read), Hq(0, n), false);
        ASSERT_FALSE(called.adapters.empty());
        if (!std::is_sorted(called.adapters.begin(), called.adapters.end(),
                            [](const RegionLabel& a, const RegionLabel& b) { return a.begin < b.begin; }))
            ++unordered;

        Zelvor::Test::RegionLabels labels;
        labels.adapters = called.adapters;
        labels.hqRegion = called.hqRegion;
        const auto packets = cutter.Cut(labels, Zelvor::Test::BaseRead(t.read.size()));
        int64_t covered = 0;
        bool tiles = true;
        for (const auto& p : packets) {
            tiles = tiles && p.startIndex == covered;
            covered += static_cast<int64_t>(p.length);
        }
        EXPECT_TRUE(tiles && covered == n) << Zelvor::Test::Describe(packets);
    }
    EXPECT_EQ(unordered, 0);
}

TEST(AdapterCalling, ReadWithoutHqRegionStaysAsItIs)
{
    // An empty HQ region means the ZMW has none. The search window around
    // it reaches the adapters next to it, but a hit there must not make up
    // an HQ region: the read stays one low-quality piece.
    const auto t = Circular(RandomBases(500, 31), 4);
    const auto n = static_cast<int32_t>(t.read.size());
    const int32_t a = t.adapterBegins[1];
    Zelvor::Test::LabelerFixture fixture(Fasta({adapter}));
    const auto& labeler = fixture.Labeler();
    const Zelvor::Test::Cutter cutter;
    for (const int32_t at : {0, a - 20, a + 27, a + 60, n}) {
        SCOPED_TRACE("empty HQ region at " + std::to_string(at));
        const auto called = labeler.CallAdapters(Zelvor::Test::BasesOnly(t.read), Hq(at, at), false);
        EXPECT_TRUE(called.adapters.empty());
        EXPECT_EQ(called.hqRegion.begin, at);
        EXPECT_EQ(called.hqRegion.end, at);

        Zelvor::Test::RegionLabels labels;
        labels.adapters = called.adapters;
        labels.hqRegion = called.hqRegion;
        EXPECT_EQ(Zelvor::Test::Describe(cutter.Cut(labels, Zelvor::Test::BaseRead(t.read.size()))),
                  "L[0," + std::to_string(n) + ")");
    }
}
