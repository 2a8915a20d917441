// Writing a BAM file with its read index built inline, against the plain
// writer: whole files of subreads (2000 bases) or adapter scraps (45 bases)
// with every per-base and per-pulse tag, at level 1 with four compression
// threads, as the result writer writes them. Also the index row alone.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bam/file/BamWriter.h"
#include "bam/index/IndexedBamWriter.h"
#include "bam/index/ZviBuilder.h"
#include "bench/BenchPieces.h"

using namespace Zelvor::BAM;
using Zelvor::Bench::Header;
using Zelvor::Bench::Piece;

namespace {

constexpr int recordsPerFile = 4000;

// Subreads of the given length, or adapter scraps for a length below 100.
struct Pieces
{
    explicit Pieces(int32_t length)
        : scraps{length < 100}, header{scraps ? Header("2e", "SCRAP") : Header("1f", "SUBREAD")}
    {
        for (int32_t hole = 0; hole < 64; ++hole) {
            records.push_back(Piece(header, scraps ? "2e" : "1f", hole, 100, 100 + length, scraps));
        }
    }
    bool scraps;
    BamHeader header;
    std::vector<BamRecord> records;
};

class Directory
{
public:
    Directory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Directory() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

template <bool Indexed>
void WriteFile(benchmark::State& state)
{
    const Pieces pieces{static_cast<int32_t>(state.range(0))};
    const auto& header = pieces.header;
    const auto& records = pieces.records;
    Directory dir;
    const std::string output = dir.File("out.bam");
    for (auto _ : state) {
        std::unique_ptr<IRecordWriter> writer;
        if constexpr (Indexed) {
            writer = std::make_unique<IndexedBamWriter>(output, header, 1, 4, 1, 4, 4, 65536);
        } else {
            writer = std::make_unique<BamWriter>(output, header, 1, 4, BamWriter::BinCalculation_ON, true);
        }
        for (int i = 0; i < recordsPerFile; ++i)
            writer->Write(records[static_cast<size_t>(i) % records.size()]);
        writer->Close();
        std::filesystem::remove(output);
        std::filesystem::remove(output + ".zvi");
    }
    state.SetItemsProcessed(state.iterations() * recordsPerFile);
}

void IndexRowOnly(benchmark::State& state)
{
    const Pieces pieces{static_cast<int32_t>(state.range(0))};
    const auto& records = pieces.records;
    Directory dir;
    ZviBuilder builder{dir.File("rows.zvi"), ZviBuilder::DefaultCompression, 1};
    int64_t offset = 0;
    size_t i = 0;
    for (auto _ : state) {
        builder.AddRecord(records[i++ % records.size()], offset);
        offset += 1 << 16;
    }
    builder.Abandon();
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(WriteFile<false>)->Name("PlainBamWriter")->Arg(45)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteFile<true>)->Name("IndexedBamWriter")->Arg(45)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(IndexRowOnly)->Arg(45)->Arg(2000);
