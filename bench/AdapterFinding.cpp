// Adapter finding on one core: simulated 10 kb reads of 5 to 10 passes with
// about one error in ten bases, mostly insertions. The per-base benchmarks
// take the read length as argument and the same total bases at every
// length, so that their figures show how the cost grows with the read.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/zelvor/primary/PacketFieldName.h"
#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/bam/EventData.h"
#include "postprimary/labelling/AdapterCallResult.h"
#include "postprimary/labelling/AdapterLabeler.h"
#include "postprimary/labelling/DiagonalScoreMatrix.h"
#include "postprimary/labelling/KmerMatches.h"
#include "postprimary/labelling/PairwiseAligner.h"
#include "postprimary/labelling/PalindromeSearch.h"
#include "postprimary/labelling/SubreadLabeler.h"
#include "tools/simulate_run/Sequences.h"
#include "tools/simulate_run/ZmwSimulator.h"

namespace {

using namespace Zelvor;
using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;

struct Read
{
    std::string bases;
    RegionLabel hq;
};

// Reads of about `length` bases (5 % spread), 640 kb in all.
std::vector<Read> SimulateReads(int64_t length)
{
    Simulation::SimulationSettings settings;
    settings.seed = 2024;
    settings.readLengthMean = static_cast<double>(length);
    settings.readLengthSd = static_cast<double>(length) / 20;
    // 5 to 10 adapters in 10 kb.
    settings.insertLengthMean = 1300;
    settings.insertLengthSd = 250;
    settings.substitutionRate = 0.015;
    settings.insertionRate = 0.06;
    settings.deletionRate = 0.025;
    settings.noHqFraction = 0.0;
    settings.lqFraction = 0.0;
    settings.threads = 1;
    const Simulation::ZmwSimulator simulator(settings);
    std::vector<Read> out;
    const auto count = static_cast<size_t>(640000 / length);
    for (int hole = 0; out.size() < count; ++hole) {
        auto zmw = simulator.Simulate(hole);
        if (zmw.isControl) continue;
        out.push_back({std::move(zmw.bases), RegionLabel(zmw.hqBegin, zmw.hqEnd, 42, 0, RegionLabelType::HQREGION)});
    }
    return out;
}

const std::vector<Read>& Reads(int64_t length = 10000)
{
    static std::map<int64_t, std::vector<Read>> reads;
    auto found = reads.find(length);
    if (found == reads.end()) found = reads.emplace(length, SimulateReads(length)).first;
    return found->second;
}

EventData BasesOnly(const std::string& bases)
{
    std::vector<std::vector<uint32_t>> packets(PacketFieldName::count);
    packets[PacketFieldName::READOUT].assign(bases.begin(), bases.end());
    EventDataParent parent{RawEventData{std::move(packets)}};
    std::vector<InsertState> states(parent.NumEvents(), InsertState::BASE);
    return EventData{0, 0, false, std::move(parent), std::move(states)};
}

struct Labeller
{
    Labeller()
    {
        path = (std::filesystem::temp_directory_path() / ("bench_adapters_" + std::to_string(getpid()) + ".fasta"))
                   .string();
        std::ofstream(path) << Simulation::FastaText({{"adapter", Simulation::AdapterSequence(0)}});
        auto user = std::make_shared<UserParameters>(0, nullptr);
        user->adapters = path;
        user->localAlnFlanking = true;
        user->minPolymeraseReadLength = 1;
        auto rmd = std::make_shared<RuntimeMetaData>();
        rmd->platform = Platform::OSTRELII;
        labeler = std::make_unique<SubreadLabeler>(user, rmd);
    }
    ~Labeller() { std::filesystem::remove(path); }

    std::string path;
    std::unique_ptr<SubreadLabeler> labeler;
};

// The whole per-ZMW call: first search, corrections, palindrome search where
// adapters seem missing.
void CallAdapters(benchmark::State& state)
{
    const Labeller labeller;
    std::vector<EventData> events;
    for (const auto& read : Reads()) events.push_back(BasesOnly(read.bases));
    size_t i = 0;
    int64_t adapters = 0;
    for (auto _ : state) {
        const auto& read = Reads()[i];
        const auto result = labeller.labeler->CallAdapters(events[i], read.hq, false);
        adapters += static_cast<int64_t>(result.adapters.size());
        benchmark::DoNotOptimize(result);
        i = (i + 1) % events.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ZMWs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["adapters/ZMW"] = static_cast<double>(adapters) / static_cast<double>(state.iterations());
}
BENCHMARK(CallAdapters)->Unit(benchmark::kMicrosecond);
// One pass over the 64 reads, for instruction counts that repeat from run to
// run: valgrind --tool=callgrind --toggle-collect='*SubreadLabeler::CallAdapters*'
//   bench_AdapterFinding --benchmark_filter=CallAdapters/iterations
BENCHMARK(CallAdapters)->Iterations(64)->Unit(benchmark::kMicrosecond);

// The first search alone: the adapter against the whole extended HQ region.
void FirstSearch(benchmark::State& state)
{
    auto adapters = std::make_shared<std::vector<FastaEntry>>();
    adapters->push_back({"adapter", Simulation::AdapterSequence(0), 0});
    AdapterLabeler labeler(adapters, true, false);
    labeler.Init(Platform::OSTRELII);
    size_t i = 0;
    for (auto _ : state) {
        RegionLabel hq = Reads()[i].hq;
        benchmark::DoNotOptimize(labeler.Label(Reads()[i].bases, hq, true));
        i = (i + 1) % Reads().size();
    }
    state.counters["ZMWs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FirstSearch)->Unit(benchmark::kMicrosecond);

// The score matrix kernel: 55 rows against a 10 kb stretch.
void ScoreMatrix(benchmark::State& state)
{
    const std::string adapter = Simulation::AdapterSequence(0);
    const std::string& read = Reads()[0].bases;
    const auto rows = static_cast<int32_t>(adapter.size()) + 1;
    const auto columns = static_cast<int32_t>(read.size()) + 1;
    std::vector<int32_t> matrix(static_cast<size_t>(rows) * columns);
    int32_t* m = matrix.data();
    for (auto _ : state) {
        PairwiseAligner::SWComputeMatrix(adapter.data(), rows, read.data(), columns, {4, -13, -7, -7, -4}, true, m);
        benchmark::ClobberMemory();
    }
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * rows * columns, benchmark::Counter::kIsRate);
}
BENCHMARK(ScoreMatrix)->Unit(benchmark::kMicrosecond);

// The kernel the search uses: the same matrix filled one anti-diagonal at a
// time, with (argument 1) or without vector instructions.
void DiagonalMatrix(benchmark::State& state)
{
    const std::string adapter = Simulation::AdapterSequence(0);
    const std::string& read = Reads()[0].bases;
    const auto rows = static_cast<int32_t>(adapter.size()) + 1;
    const auto columns = static_cast<int32_t>(read.size()) + 1;
    DiagonalScoreMatrix matrix;
    DiagonalScoreMatrix::UseVectorInstructions(state.range(0) != 0);
    for (auto _ : state) {
        matrix.Fill(adapter.data(), rows, read.data(), columns, {4, -13, -7, -7, -4}, 0);
        benchmark::DoNotOptimize(matrix(rows - 1, columns - 1));
    }
    DiagonalScoreMatrix::UseVectorInstructions(true);
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * rows * columns, benchmark::Counter::kIsRate);
}
BENCHMARK(DiagonalMatrix)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The palindrome search on its own, for reads that need it.
void Palindromes(benchmark::State& state)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PalindromeSearch(Reads()[i].bases, {}, Reads()[i].hq));
        i = (i + 1) % Reads().size();
    }
    state.counters["ZMWs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Palindromes)->Unit(benchmark::kMicrosecond);

// The palindrome search per base, with the first search's adapters as the
// corrections hand them over, at 10 kb and 50 kb reads.
void PalindromesPerBase(benchmark::State& state)
{
    const auto& reads = Reads(state.range(0));
    auto adapterList = std::make_shared<std::vector<FastaEntry>>();
    adapterList->push_back({"adapter", Simulation::AdapterSequence(0), 0});
    AdapterLabeler labeler(adapterList, true, false);
    labeler.Init(Platform::OSTRELII);
    std::vector<std::vector<RegionLabel>> adapters;
    std::vector<RegionLabel> hqs;
    for (const auto& read : reads) {
        RegionLabel hq = read.hq;
        adapters.push_back(labeler.Label(read.bases, hq, true));
        hqs.push_back(hq);
    }
    size_t i = 0;
    int64_t bases = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PalindromeSearch(reads[i].bases, adapters[i], hqs[i]));
        bases += static_cast<int64_t>(reads[i].bases.size());
        i = (i + 1) % reads.size();
    }
    state.counters["bases/s"] = benchmark::Counter(static_cast<double>(bases), benchmark::Counter::kIsRate);
    state.counters["bases/ZMW"] = static_cast<double>(bases) / static_cast<double>(state.iterations());
}
BENCHMARK(PalindromesPerBase)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
// One pass over each read set (640 kb), for instruction counts: valgrind
// --tool=callgrind --toggle-collect='*PalindromeSearch*'
//   bench_AdapterFinding --benchmark_filter=PalindromesPerBase/50000/iterations
BENCHMARK(PalindromesPerBase)->Arg(10000)->Iterations(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(PalindromesPerBase)->Arg(50000)->Iterations(12)->Unit(benchmark::kMicrosecond);

// The k-mer matches alone per base, on the HQ regions the palindrome search
// is given: the part of the search whose table outgrows the cache first.
void KmerMatchesPerBase(benchmark::State& state)
{
    std::vector<std::string> regions;
    for (const auto& read : Reads(state.range(0)))
        regions.push_back(read.bases.substr(static_cast<size_t>(read.hq.begin),
                                            static_cast<size_t>(read.hq.end - read.hq.begin)));
    std::vector<PositionPair> palindromes;
    std::vector<PositionPair> repeats;
    size_t i = 0;
    int64_t bases = 0;
    int64_t pairs = 0;
    for (auto _ : state) {
        palindromes.clear();
        repeats.clear();
        FindKmerMatches(regions[i], 15, palindromes, repeats);
        benchmark::DoNotOptimize(palindromes.data());
        benchmark::DoNotOptimize(repeats.data());
        bases += static_cast<int64_t>(regions[i].size());
        pairs += static_cast<int64_t>(palindromes.size() + repeats.size());
        i = (i + 1) % regions.size();
    }
    state.counters["bases/s"] = benchmark::Counter(static_cast<double>(bases), benchmark::Counter::kIsRate);
    state.counters["pairs/base"] = static_cast<double>(pairs) / static_cast<double>(bases);
}
BENCHMARK(KmerMatchesPerBase)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

// The whole call per base at 10 kb and 50 kb reads.
void CallAdaptersPerBase(benchmark::State& state)
{
    const Labeller labeller;
    const auto& reads = Reads(state.range(0));
    std::vector<EventData> events;
    for (const auto& read : reads) events.push_back(BasesOnly(read.bases));
    size_t i = 0;
    int64_t bases = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(labeller.labeler->CallAdapters(events[i], reads[i].hq, false));
        bases += static_cast<int64_t>(reads[i].bases.size());
        i = (i + 1) % events.size();
    }
    state.counters["bases/s"] = benchmark::Counter(static_cast<double>(bases), benchmark::Counter::kIsRate);
    state.counters["bases/ZMW"] = static_cast<double>(bases) / static_cast<double>(state.iterations());
}
BENCHMARK(CallAdaptersPerBase)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(CallAdaptersPerBase)->Arg(10000)->Iterations(64)->Unit(benchmark::kMillisecond);
BENCHMARK(CallAdaptersPerBase)->Arg(50000)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace
