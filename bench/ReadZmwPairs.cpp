// Reading a (primary, scraps) file pair ZMW by ZMW, raw and stitched: 500
// ZMWs of 6 subreads of 1000 bases and 5 adapters, every per-base and
// per-pulse tag present. The files are written once, to a temporary directory.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bam/file/BamWriter.h"
#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/BamRecord.h"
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

    ~Pair() { std::filesystem::remove_all(dir_); }

    std::string primary_;
    std::string scraps_;

private:
    Pair()
    {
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

void ReadRawZmws(benchmark::State& state)
{
    const Pair& pair = Pair::Get();
    for (auto _ : state) {
        ZmwReadStitcher stitcher{pair.primary_, pair.scraps_};
        while (stitcher.HasNext()) benchmark::DoNotOptimize(stitcher.NextRaw());
    }
    state.SetItemsProcessed(state.iterations() * numZmws);
}
BENCHMARK(ReadRawZmws)->Unit(benchmark::kMillisecond);

void ReadStitchedZmws(benchmark::State& state)
{
    const Pair& pair = Pair::Get();
    for (auto _ : state) {
        ZmwReadStitcher stitcher{pair.primary_, pair.scraps_};
        while (stitcher.HasNext()) benchmark::DoNotOptimize(stitcher.Next());
    }
    state.SetItemsProcessed(state.iterations() * numZmws);
}
BENCHMARK(ReadStitchedZmws)->Unit(benchmark::kMillisecond);

}  // namespace
