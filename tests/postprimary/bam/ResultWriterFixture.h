#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bam/header/ProgramInfo.h"
#include "common/zelvor/primary/FileHeader.h"
#include "postprimary/application/RuntimeMetaData.h"
#include "postprimary/application/UserParameters.h"
#include "postprimary/bam/ComplexResult.h"
#include "postprimary/bam/ResultWriter.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {

using Primary::FileHeader;
using Primary::RegionLabelType;
using Primary::Postprimary::ComplexResult;
using Primary::Postprimary::ResultPacket;
using Primary::Postprimary::ResultWriter;
using Primary::Postprimary::RuntimeMetaData;
using Primary::Postprimary::UserParameters;

inline constexpr const char* testMovie = "m54006_190101_000000";

// One packet as read cutting leaves it: name, bases, qualities and a record
// that already carries its per-record tags (zm, qs, qe, rq, and cx on reads).
ResultPacket MakePacket(RegionLabelType type, int32_t hole, int32_t begin, int32_t end, bool isControl = false);

// One ZMW's result with empty metrics.
ComplexResult MakeResult(std::vector<ResultPacket>&& packets);

// A ZMW whose packets have these letters, laid end to end, 10 bases each.
ComplexResult MakeZmw(int32_t hole, const std::string& letters, bool isControl = false);

// Everything a result writer is built from, in a fresh directory; the
// defaults are those of a run of the tool: subread output, scraps saved,
// indexes built after closing, no FASTA/FASTQ.
struct WriterSetup
{
    WriterSetup();

    std::unique_ptr<ResultWriter> Make(std::unique_ptr<Primary::Postprimary::ChipStatsSink> stats = nullptr);

    std::string Prefix() const { return params->outputPrefix; }
    std::string Path(const std::string& suffix) const { return params->outputPrefix + suffix; }
    // The names of every file in the directory, sorted; those in the
    // writer's staging folder as "staging/<name>".
    std::vector<std::string> Files() const;
    // Where the file of the prefix ending in `suffix` is in the writer's
    // staging folder; empty when there is none.
    std::string StagedPath(const std::string& suffix) const;

    TempDir dir;
    std::unique_ptr<UserParameters> params;
    std::shared_ptr<RuntimeMetaData> rmd;
    FileHeader header;
    std::vector<BAM::ProgramInfo> programs;
};

// samtools view of a BAM file (records, or the header with "-H"); throws when samtools fails.
std::string SamtoolsView(const std::string& bamFile, bool headerOnly = false);
// The records of a BAM file as SAM lines without the header.
std::vector<std::string> SamLines(const std::string& bamFile);
// One field of a SAM line: a column (QNAME, FLAG...) by index, or an aux tag
// "XX:T:value" by its name; empty when absent.
std::string SamTag(const std::string& samLine, const std::string& tagName);
std::string SamColumn(const std::string& samLine, size_t column);

// The whole decompressed content of a gzip file.
std::string Gunzip(const std::string& path);

}  // namespace Zelvor::Test
