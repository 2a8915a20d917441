// Reading a (primary, scraps) file pair ZMW by ZMW, raw and stitched: 500
// ZMWs of 6 subreads of 1000 bases and 5 adapters, every per-base and
// per-pulse tag present. The files are written once, to a temporary directory.
// MORVANE_BENCH_PRIMARY and MORVANE_BENCH_SCRAPS name another pair to read
// instead, such as a simulated run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bam/file/BamFile.h"
#include "bam/file/BamWriter.h"
#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/BamRecord.h"
#include "bam/index/ZviFile.h"
#include "bam/index/ZviIndexedBamReader.h"
#include "bam/stitch/WhitelistedZmwReadStitcher.h"
#include "bam/stitch/ZmwReadStitcher.h"
#include "bench/BenchPieces.h"

using namespace Zelvor::BAM;
using Zelvor::Bench::Header;
using Zelvor::Bench::Piece;

namespace {

constexpr int numZmws = 500;
constexpr int numSubreads = 6;
constexpr int32_t subreadLength = 1000;
constexpr int32_t adapterLength = 45;

// The pair, written on first use and removed at exit.
class Pair
{
public:
    static const Pair& Get()
    {
        static const Pair pair;
        return pair;
    }

    ~Pair()
    {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string primary_;
    std::string scraps_;

private:
    Pair()
    {
        const char* primaryPath = std::getenv("MORVANE_BENCH_PRIMARY");
        const char* scrapsPath = std::getenv("MORVANE_BENCH_SCRAPS");
        if (primaryPath != nullptr && scrapsPath != nullptr) {
            primary_ = primaryPath;
            scraps_ = scrapsPath;
            return;
        }

        std::string pattern = (std::filesystem::temp_directory_path() / "morvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error{"cannot make a temporary directory"};
        dir_ = pattern;
        primary_ = (dir_ / "bench.subreads.bam").string();
        scraps_ = (dir_ / "bench.scraps.bam").string();

        const BamHeader subreads = Header("1f", "SUBREAD");
        const BamHeader scraps = Header("2e", "SCRAP");
        BamWriter primaryWriter{primary_, subreads};
        BamWriter scrapsWriter{scraps_, scraps};
        for (int32_t hole = 0; hole < numZmws; ++hole) {
            int32_t position = 0;
            for (int i = 0; i < numSubreads; ++i) {
                primaryWriter.Write(Piece(subreads, "1f", hole, position, position + subreadLength, false));
                position += subreadLength;
                if (i + 1 == numSubreads) break;
                scrapsWriter.Write(Piece(scraps, "2e", hole, position, position + adapterLength, true));
                position += adapterLength;
            }
        }
        primaryWriter.Close();
        scrapsWriter.Close();
    }

    std::filesystem::path dir_;
};

// The argument is the number of decompression threads per file.
void ReadRawZmws(benchmark::State& state)
{
    const Pair& pair = Pair::Get();
    const auto threads = static_cast<size_t>(state.range(0));
    int64_t zmws = 0;
    for (auto _ : state) {
        ZmwReadStitcher stitcher{pair.primary_, pair.scraps_, threads};
        while (stitcher.HasNext()) {
            benchmark::DoNotOptimize(stitcher.NextRaw());
            ++zmws;
        }
    }
    state.SetItemsProcessed(zmws);
}
BENCHMARK(ReadRawZmws)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadStitchedZmws(benchmark::State& state)
{
    const Pair& pair = Pair::Get();
    const auto threads = static_cast<size_t>(state.range(0));
    int64_t zmws = 0;
    for (auto _ : state) {
        ZmwReadStitcher stitcher{pair.primary_, pair.scraps_, threads};
        while (stitcher.HasNext()) {
            benchmark::DoNotOptimize(stitcher.Next());
            ++zmws;
        }
    }
    state.SetItemsProcessed(zmws);
}
BENCHMARK(ReadStitchedZmws)->Arg(0)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every ZMW through the white-listed stitcher, in file order: the reader
// never needs to seek.
void ReadWhitelistedZmws(benchmark::State& state)
{
    const Pair& pair = Pair::Get();
    if (!BamFile{pair.primary_}.ZelvorIndexExists()) ZviFile::CreateFrom(BamFile{pair.primary_}, 1, 1);
    if (!BamFile{pair.scraps_}.ZelvorIndexExists()) ZviFile::CreateFrom(BamFile{pair.scraps_}, 1, 1);
    std::vector<int32_t> holes = ZviIndexedBamReader{pair.primary_}.Index().basicData_.holeNumber_;
    holes.erase(std::unique(holes.begin(), holes.end()), holes.end());
    const auto threads = static_cast<size_t>(state.range(0));
    int64_t zmws = 0;
    for (auto _ : state) {
        WhitelistedZmwReadStitcher stitcher{holes, pair.primary_, pair.scraps_, threads};
        while (stitcher.HasNext()) {
            benchmark::DoNotOptimize(stitcher.NextRaw());
            ++zmws;
        }
    }
    state.SetItemsProcessed(zmws);
}
BENCHMARK(ReadWhitelistedZmws)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rebuilds the primary file's read index in place; the argument is the
// number of threads.
void CreateIndex(benchmark::State& state)
{
    const BamFile file{Pair::Get().primary_};
    const auto threads = static_cast<size_t>(state.range(0));
    for (auto _ : state) ZviFile::CreateFrom(file, ZviBuilder::DefaultCompression, threads);
}
BENCHMARK(CreateIndex)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
