// Writing a BAM file with its read index built inline, against the plain
// writer: whole files of subread-sized records (2000 bases, per-base tags) or
// adapter-sized scraps (45 bases), at level 1 with four compression threads,
// as the result writer writes them. Also the index row alone, per record.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bam/file/BamWriter.h"
#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/index/IndexedBamWriter.h"
#include "bam/index/ZviBuilder.h"
#include "bam/record/BamRecord.h"
#include "bam/record/QualityValues.h"

using namespace Zelvor::BAM;

namespace {

constexpr int recordsPerFile = 4000;

BamHeader Header()
{
    BamHeader header;
    header.AddReadGroup(ReadGroupInfo{}.Id("1f").MovieName("m1").ReadType("SUBREAD"));
    return header;
}

std::vector<BamRecord> Records(const BamHeader& header, int32_t length)
{
    std::vector<BamRecord> records;
    const auto bases = static_cast<size_t>(length);
    std::string sequence(bases, 'A');
    for (size_t i = 0; i < bases; ++i) sequence[i] = "ACGT"[(i * 7 + i / 3) % 4];
    std::vector<uint16_t> frames(bases);
    for (size_t i = 0; i < bases; ++i) frames[i] = static_cast<uint16_t>((i * 13) % 500);
    const QualityValues qvs(bases, 12);
    for (int i = 0; i < 64; ++i) {
        BamRecord record{header};
        record.Impl().SetSequenceAndQualities(sequence, std::string(bases, '+'));
        record.HoleNumber(i).ReadGroupId("1f").QueryStart(0).QueryEnd(length);
        record.LocalContextFlags(ADAPTER_BEFORE | ADAPTER_AFTER).ReadAccuracy(0.9F);
        record.DeletionQV(qvs).InsertionQV(qvs).MergeQV(qvs).SubstitutionQV(qvs);
        record.DeletionTag(sequence).SubstitutionTag(sequence);
        record.IPD(Frames{frames}, FrameEncodingType::LOSSY)
            .PulseWidth(Frames{frames}, FrameEncodingType::LOSSY);
        records.push_back(record);
    }
    return records;
}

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
    const BamHeader header = Header();
    const auto records = Records(header, static_cast<int32_t>(state.range(0)));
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
    const BamHeader header = Header();
    const auto records = Records(header, static_cast<int32_t>(state.range(0)));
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
