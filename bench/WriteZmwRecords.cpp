// Routing and serialising ZMWs' records: the result writer takes the packets
// of ZMWs (those of BenchZmw.h, 20 subreads and 19 adapters each), routes
// them to the subreads and scraps files and writes them, one batch per ZMW,
// then closes and indexes its outputs. The argument is the number of ZMWs
// per run: the difference between the two figures is the cost of the ZMWs
// without that of opening and closing.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bam/header/ProgramInfo.h"
#include "bench/BenchZmw.h"
#include "common/zelvor/primary/FileHeader.h"
#include "postprimary/bam/ComplexResult.h"
#include "postprimary/bam/ResultWriter.h"
#include "postprimary/bam/ZmwMetrics.h"

namespace {

using namespace Zelvor::Bench;

ComplexResult Zmw(const Labelling& labelling)
{
    ZmwMetrics metrics(labelling.labels.hqRegion, labelling.labels.adapters, labelling.info, labelling.control,
                       false);
    return ComplexResult(labelling.Cut(), std::move(metrics));
}

void WriteZmwRecords(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error{"cannot make a temporary directory"};
    const std::filesystem::path dir = pattern;

    const Labelling labelling;
    const char* argv[] = {"morvane"};
    UserParameters params(1, argv);
    params.polymeraseReadMode = false;
    params.outputPrefix = (dir / "run").string();
    params.threads = 1;
    params.bamThreads = 1;
    auto rmd = labelling.rmd;
    FileHeader header;
    header.chipLayoutName_ = "OstrEL_4.0_KBX2";
    header.frameRateHz_ = 80.0;
    header.basecallerVersion_ = "5.0.0";
    Zelvor::BAM::ProgramInfo program;
    program.Id("morvane").Name("morvane").Version("1").CommandLine("morvane");
    const std::vector<Zelvor::BAM::ProgramInfo> programs{program};

    const auto numZmws = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<ComplexResult>> batches(numZmws);
        for (auto& batch : batches) batch.push_back(Zmw(labelling));
        for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry);
        state.ResumeTiming();

        ResultWriter writer(&params, rmd, header, programs, false);
        for (uint32_t i = 0; i < numZmws; ++i) writer.AddResultsToBuffer(i, std::move(batches[i]));
        if (writer.CloseAndValidate() != 0) throw std::runtime_error{"the writer failed"};
    }
    state.SetItemsProcessed(state.iterations() * numZmws);
    std::filesystem::remove_all(dir);
}
BENCHMARK(WriteZmwRecords)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
