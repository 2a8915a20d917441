/*
 * Drives a ResultWriter through WriterSetup and checks the gzipped FASTA and FASTQ files it leaves
 * on disk, and what is reported when they cannot be made. Two tests take the working path: set the
 * switches in params, Make() the writer, optionally add a batch, then CloseAndValidate(), and only
 * then unpack the files under their final names. The other two make construction itself fail and
 * compare the exception text, one of them also the log record and the files left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/api/logging/CapturingSink.h"
#include "tests/postprimary/bam/ResultWriterFixture.h"
#include "tests/support/ErrorOf.h"
#include "bam/file/Publication.h"
#include "postprimary/bam/OutputFiles.h"

namespace Zelvor::Test {
namespace {

// The length follows bases alone, so qualities may be left empty without changing it. The 42 given
// to MakePacket stays the same whatever the name says.
ResultPacket Read(const std::string& name, const std::string& bases, const std::string& qualities,
                  RegionLabelType type = RegionLabelType::INSERT, bool control = false)
{
    ResultPacket packet = MakePacket(type, 42, 0, static_cast<int32_t>(bases.size()), control);
    packet.name = name;
    packet.bases = bases;
    packet.qualities = qualities;
    packet.length = bases.size();
    return packet;
}

TEST(FastxOutput, EntriesAreWrittenWholeAndOnlyForReads)
{
    WriterSetup setup;
    setup.params->outputFasta = true;
    setup.params->outputFastq = true;
    auto writer = setup.Make();

    // Long enough to show an entry that is cut short or wrapped: the expected text has all 20000
    // bases on one line.
    const std::string longRead(20000, 'G');
    std::vector<ResultPacket> packets;
    packets.push_back(Read("m/42/0_5", "ACGTA", "IIIII"));
    // The ADAPTER packet must be missing from both files, while INSERT and POLYMERASEREAD packets
    // are written in the order they were added.
    packets.push_back(Read("m/42/5_10", "CCCCC", "#####", RegionLabelType::ADAPTER));
    packets.push_back(Read("m/42/10_20010", longRead, std::string(20000, '5'), RegionLabelType::POLYMERASEREAD));
    // An empty read still gets its entry: a header and a blank line in FASTA, and all four lines
    // in FASTQ, two of them blank.
    packets.push_back(Read("m/42/0_0", "", ""));
    // No base qualities in the input: FASTQ still needs one per base.
    packets.push_back(Read("m/42/1_3", "TT", ""));
    std::vector<ComplexResult> batch;
    batch.push_back(MakeResult(std::move(packets)));
    std::vector<ResultPacket> control;
    // The type is INSERT, which is written elsewhere in this batch, so only the control flag can
    // keep this read out.
    control.push_back(Read("m/43/0_4", "AAAA", "IIII", RegionLabelType::INSERT, true));
    batch.push_back(MakeResult(std::move(control)));

    writer->AddResultsToBuffer(0, std::move(batch));
    // Until the close, only the temporary names exist.
    EXPECT_TRUE(std::filesystem::exists(setup.StagedPath(".fasta.gz.tmp")));
    EXPECT_FALSE(std::filesystem::exists(setup.Path(".fasta.gz")));
    ASSERT_EQ(writer->CloseAndValidate(), 0);

    EXPECT_EQ(Gunzip(setup.Path(".fasta.gz")),
              ">m/42/0_5\nACGTA\n>m/42/10_20010\n" + longRead + "\n>m/42/0_0\n\n>m/42/1_3\nTT\n");
    // The read without qualities gets one '!' for each base, so "TT" is followed by "!!".
    EXPECT_EQ(Gunzip(setup.Path(".fastq.gz")), "@m/42/0_5\nACGTA\n+\nIIIII\n@m/42/10_20010\n" + longRead +
                                                   "\n+\n" + std::string(20000, '5') +
                                                   "\n@m/42/0_0\n\n+\n\n@m/42/1_3\nTT\n+\n!!\n");
    // Nothing is left in a staging folder: it is gone.
    EXPECT_EQ(setup.StagedPath(".fasta.gz.tmp"), "");
}

TEST(FastxOutput, OnlyTheSwitchedOnFileIsMade)
{
    WriterSetup setup;
    setup.params->outputFasta = true;
    auto writer = setup.Make();
    ASSERT_EQ(writer->CloseAndValidate(), 0);
    EXPECT_TRUE(std::filesystem::exists(setup.Path(".fasta.gz")));
    // With no results added the file is still made, and it unpacks to nothing.
    EXPECT_EQ(Gunzip(setup.Path(".fasta.gz")), "");
    for (const auto& name : setup.Files()) EXPECT_EQ(name.find("fastq"), std::string::npos) << name;
}

TEST(FastxOutput, AFileThatCannotBeMadeFailsConstructionAfterLoggingThePath)
{
    CapturingSink sink;
    WriterSetup setup;
    setup.params->noBam = true;
    setup.params->outputFastq = true;
    // The staging folder could not be written: a folder at the file's name.
    setup.params->outputPrefix = setup.dir.File("run1");
    std::string staged;
    const std::string error = ErrorOf([&] {
        std::unique_ptr<ResultWriter> writer;
        auto user = setup.params.get();
        // The publication is begun by hand because the staged path is known only after Begin(),
        // and the obstacle must be in place before the writer opens its file.
        BAM::Publication publication(user->outputPrefix,
                                     Primary::Postprimary::OutputFiles::JournalNames(user->outputPrefix), false);
        publication.Begin();
        staged = publication.StagedPrefix() + ".fastq.gz.tmp";
        // A folder blocks the open for every user, including root, whom file permissions would not
        // stop.
        std::filesystem::create_directory(staged);
        writer = std::make_unique<ResultWriter>(user, setup.rmd, setup.header, setup.programs, false, nullptr,
                                                &publication);
    });
    EXPECT_NE(error.find("\"Error opening output gzip file\""), std::string::npos) << error;
    EXPECT_TRUE(sink->WaitFor([&](const CapturedRecord& r) {
        return r.message == "[ResultWriter] Error opening output gzip file " + staged;
    }));
    // The writer leaves nothing behind but what it could not remove.
    EXPECT_EQ(setup.Files(), std::vector<std::string>{"staging/run1.fastq.gz.tmp"});
}

TEST(FastxOutput, AMissingOutputFolderFailsConstructionNamingIt)
{
    WriterSetup setup;
    setup.params->outputPrefix = setup.dir.File("absent/run1");
    setup.params->noBam = true;
    setup.params->outputFastq = true;
    // The six X's are expected literally: the message holds the unfilled name pattern, so it can
    // be compared as a fixed string.
    EXPECT_EQ(ErrorOf([&] { setup.Make(); }), "could not make the staging folder '" + setup.dir.File("absent/run1") +
                                                  ".staging.XXXXXX': No such file or directory");
}

}  // namespace
}  // namespace Zelvor::Test
