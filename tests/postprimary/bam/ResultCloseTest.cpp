/*
 * Tests how a writer ends a run: which files stand under which names, and what it reports, after
 * success, failure, abort or cancel. A WriterSetup supplies parameters and a directory, Make
 * starts the writer, batches go in, and CloseAndValidate returns 0 or 1, after which the files
 * found are compared with a full list of names. Outputs are made under temporary names in a
 * staging folder and moved into place at the end, so their final names appear once the whole run
 * has succeeded. The last tests drive BamProducer directly, for the index beside a BAM file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <htslib/bgzf.h>

#include <random>

#include "bam/file/BamFile.h"
#include "bam/index/ZviFile.h"
#include "bam/record/BamRecord.h"
#include "postprimary/bam/BamProducer.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/postprimary/bam/ResultWriterFixture.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace Zelvor::Test {
namespace {

using Names = std::vector<std::string>;

// Lists are compared as vectors, so the order of the names counts too. A good close leaves no
// staging entry.
const Names completeRun = {"run1.scraps.bam",   "run1.scraps.bam.zvi",  "run1.subreads.bam",
                           "run1.subreads.bam.zvi", "run1.subreadset.xml"};

// "AIA" gives one main record and two scraps records, so both BAM files get content from a single
// ZMW.
std::vector<ComplexResult> OneZmw(int32_t hole = 5)
{
    std::vector<ComplexResult> batch;
    batch.push_back(MakeZmw(hole, "AIA"));
    return batch;
}

bool Logged(const CapturingBackend& sink, Logging::LogLevel level, const std::string& text)
{
    for (const auto& r : sink.Records()) {
        if (r.level == level && r.message.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(ResultClose, EmptyRunGivesHeaderOnlyFilesWithIndexesAndDataSet)
{
    WriterSetup setup;
    auto writer = setup.Make();
    // No batch was handed over, so closing must not sit waiting for batch 0. The one-second bound
    // catches such a wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(writer->CloseAndValidate(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(setup.Files(), completeRun);
    EXPECT_TRUE(SamLines(setup.Path(".subreads.bam")).empty());

    // A second close returns the same and touches nothing.
    std::filesystem::remove(setup.Path(".subreadset.xml"));
    EXPECT_EQ(writer->CloseAndValidate(), 0);
    EXPECT_FALSE(std::filesystem::exists(setup.Path(".subreadset.xml")));
}

TEST(ResultClose, DestroyingAnUnclosedWriterClosesIt)
{
    WriterSetup setup;
    {
        auto writer = setup.Make();
        // No close is called: the destructor has to write the buffered batch, index the files and
        // move them into place before the checks below look at them.
        writer->AddResultsToBuffer(0, OneZmw());
    }
    EXPECT_EQ(setup.Files(), completeRun);
    EXPECT_EQ(SamLines(setup.Path(".subreads.bam")).size(), 1u);
}

TEST(ResultClose, InlineIndexGivesTheSameFiles)
{
    WriterSetup setup;
    setup.params->inlineZvi = true;
    auto writer = setup.Make();
    writer->AddResultsToBuffer(0, OneZmw());
    EXPECT_EQ(writer->CloseAndValidate(), 0);
    EXPECT_EQ(setup.Files(), completeRun);
}

// Nothing is presented as complete once one file fails: the main file goes
// back to its temporary name and the others never leave theirs.
TEST(ResultClose, MainIndexFailureLeavesEveryFileUnderItsTemporaryName)
{
    CapturingSink sink;
    WriterSetup setup;
    // A directory where the main file's index must go.
    std::filesystem::create_directory(setup.Path(".subreads.bam.zvi"));
    auto writer = setup.Make();
    writer->AddResultsToBuffer(0, OneZmw());
    EXPECT_EQ(writer->CloseAndValidate(), 1);
    // The first name is the directory planted above, which must still be there. Both BAM files,
    // their indexes and the data set are all staged, so the failure hit the move into place and
    // not the writing.
    EXPECT_EQ(setup.Files(), (Names{"run1.subreads.bam.zvi", "staging/run1.scraps.bam.tmp",
                                    "staging/run1.scraps.bam.zvi.tmp", "staging/run1.subreads.bam.tmp",
                                    "staging/run1.subreads.bam.zvi.tmp", "staging/run1.subreadset.xml.tmp"}));
    EXPECT_TRUE(std::filesystem::is_directory(setup.Path(".subreads.bam.zvi")));
    EXPECT_NE(writer->FailureText().find(setup.Path(".subreads.bam.zvi") + "': File exists"), std::string::npos)
        << writer->FailureText();
    // The BAM files are whole, just not published, so the truncation flag must stay false.
    EXPECT_FALSE(writer->BamTruncated());
    EXPECT_EQ(writer->CloseAndValidate(), 1);
}

TEST(ResultClose, DataSetThatCannotBeWrittenFailsTheClose)
{
    CapturingSink sink;
    WriterSetup setup;
    auto writer = setup.Make();
    // create_directory makes a single level, so the staging folder has to exist by now, and the
    // planting comes after Make. The directory blocks the name the data set is written to.
    std::filesystem::create_directory(setup.StagedPath(".subreadset.xml.tmp"));
    EXPECT_EQ(writer->CloseAndValidate(), 1);
    EXPECT_TRUE(Logged(*sink, Logging::LogLevel::ERROR, "[ResultWriter] Failed writing to " +
                                                            setup.StagedPath(".subreadset.xml.tmp")));
    EXPECT_FALSE(std::filesystem::exists(setup.Path(".subreadset.xml")));
}

// Whatever stands beside the outputs at the names an earlier version made
// its files under (a link, a file left by someone else, a folder) is not
// the writer's: it makes every file in its staging folder, and leaves those
// names, and whatever they lead to, as they are.
TEST(ResultClose, WhatStandsBesideTheOutputsIsNeverTaken)
{
    using Plant = std::function<void(const std::string& at, const TempDir& dir)>;
    // The plants differ in how they would show damage: writing through the symlink or the hard
    // link changes "victim", writing through the dangling link creates "nowhere", and a plain file
    // or a directory could be replaced or removed.
    const std::vector<std::pair<std::string, Plant>> cases = {
        {".subreads.bam.tmp",
         [](const std::string& at, const TempDir& dir) { std::filesystem::create_symlink(dir.File("victim"), at); }},
        {".scraps.bam.zvi.tmp",
         [](const std::string& at, const TempDir& dir) { std::filesystem::create_hard_link(dir.File("victim"), at); }},
        {".subreadset.xml.tmp",
         [](const std::string& at, const TempDir& dir) { std::filesystem::create_symlink(dir.File("nowhere"), at); }},
        {".fasta.gz.tmp", [](const std::string& at, const TempDir&) { WriteFile(at, "the user's"); }},
        {".subreads.bam.zvi.tmp.build",
         [](const std::string& at, const TempDir&) { std::filesystem::create_directory(at); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        WriterSetup setup;
        setup.params->outputFasta = true;
        WriteFile(setup.dir.File("victim"), "keep me");
        plant(setup.Path(name), setup.dir);
        const auto before = DirectoryContents(setup.dir.Path());
        auto writer = setup.Make();
        writer->AddResultsToBuffer(0, OneZmw());
        EXPECT_EQ(writer->CloseAndValidate(), 0);
        auto after = DirectoryContents(setup.dir.Path());
        for (const char* output : {".subreads.bam", ".subreads.bam.zvi", ".scraps.bam", ".scraps.bam.zvi",
                                   ".subreadset.xml", ".fasta.gz"}) {
            // erase returns how many entries it removed, so 1 proves the output is there. What
            // remains must equal the picture taken before the writer was made, which also rules
            // out left-over files.
            EXPECT_EQ(after.erase("run1" + std::string(output)), 1u) << output;
        }
        EXPECT_EQ(after, before);
    }
}

// Whether a stop still counts is decided against the start of the moves into
// place: before it, nothing is published; from it on, the stop is too late
// and every move is made. The guard is around the moves whatever their end.
TEST(ResultClose, AStopIsTooLateOnceTheMovesIntoPlaceHaveBegun)
{
    {
        SCOPED_TRACE("a stop just before the moves");
        CapturingSink sink;
        WriterSetup setup;
        auto writer = setup.Make();
        writer->AddResultsToBuffer(0, OneZmw());
        int released = 0;
        // The first callable runs right before the moves, where Cancel still returns true. The
        // second must run once even though nothing was moved, or whatever the first one holds
        // would stay held.
        writer->GuardPublication([&] { EXPECT_TRUE(writer->Cancel()); }, [&] { ++released; });
        EXPECT_EQ(writer->CloseAndValidate(), 1);
        EXPECT_EQ(released, 1);
        EXPECT_FALSE(writer->Published());
        EXPECT_EQ(setup.Files(), Names{});
    }
    {
        SCOPED_TRACE("a stop once the moves are done");
        WriterSetup setup;
        auto writer = setup.Make();
        writer->AddResultsToBuffer(0, OneZmw());
        int held = 0;
        // Starts as true, so that a release callable that is not run fails the check just as a
        // Cancel that is accepted too late does.
        bool stopped = true;
        writer->GuardPublication([&] { ++held; }, [&] { stopped = writer->Cancel(); });
        EXPECT_EQ(writer->CloseAndValidate(), 0);
        EXPECT_EQ(held, 1);
        EXPECT_FALSE(stopped);
        EXPECT_TRUE(writer->Published());
        EXPECT_EQ(setup.Files(), completeRun);
    }
    {
        SCOPED_TRACE("a move that fails and is undone");
        CapturingSink sink;
        WriterSetup setup;
        // A directory with content stands where the data set must go, so renaming a file onto it
        // fails.
        std::filesystem::create_directories(setup.Path(".subreadset.xml") + "/inside");
        auto writer = setup.Make();
        int held = 0;
        int released = 0;
        writer->GuardPublication([&] { ++held; },
                                 [&] {
                                     ++released;
                                     // The undo belongs inside the guard: by the time of the
                                     // release the main file must be gone from its final name.
                                     EXPECT_FALSE(std::filesystem::exists(setup.Path(".subreads.bam")));
                                 });
        EXPECT_EQ(writer->CloseAndValidate(), 1);
        EXPECT_EQ(held, 1);
        EXPECT_EQ(released, 1);
    }
}

// Every failed run leaves its outputs under temporary names only.
const Names abortedRun = {"staging/run1.fasta.gz.tmp", "staging/run1.scraps.bam.tmp", "staging/run1.subreads.bam.tmp"};

// A run given up for good (a stop asked by the user) leaves nothing behind.
TEST(ResultClose, CancelledRunRemovesItsTemporaryFiles)
{
    for (bool inlineIndex : {false, true}) {
        SCOPED_TRACE(inlineIndex);
        CapturingSink sink;
        WriterSetup setup;
        setup.params->inlineZvi = inlineIndex;
        setup.params->outputFasta = true;
        auto writer = setup.Make();
        writer->AddResultsToBuffer(0, OneZmw());
        writer->Cancel();
        EXPECT_EQ(writer->CloseAndValidate(), 1);
        EXPECT_EQ(setup.Files(), Names{});
    }
}

TEST(ResultClose, AbortedRunLeavesOnlyTemporaryNames)
{
    for (bool inlineIndex : {false, true}) {
        SCOPED_TRACE(inlineIndex);
        WriterSetup setup;
        setup.params->inlineZvi = inlineIndex;
        setup.params->outputFasta = true;
        auto writer = setup.Make();
        writer->AddResultsToBuffer(0, OneZmw());
        writer->Abort();
        EXPECT_EQ(writer->CloseAndValidate(), 1);
        // The list has no index and no data set, whichever index mode is set: an aborted run
        // leaves just the BAM and FASTA files it had begun.
        EXPECT_EQ(setup.Files(), abortedRun);
    }
}

// Statistics that fail on the writer thread, as a failing write would.
class FailingStats : public Primary::Postprimary::ChipStatsSink
{
public:
    void AddData(const Primary::Postprimary::ZmwMetrics&, const Primary::ChipLayout&) override
    {
        throw std::runtime_error("disk full");
    }
    // ADD_FAILURE records a failure and lets the call return normally, so merely reaching this
    // method fails the test.
    void WriteDocument(const std::string&, bool, const FileHeader&, const std::string&) override
    {
        ADD_FAILURE() << "no statistics document after a failed run";
    }
};

// A document beside complete BAM files that cannot be written fails the
// close, and says so: the BAM files were not cut short.
TEST(ResultClose, StatisticsDocumentThatCannotBeWrittenIsNoTruncatedBam)
{
    class UnwritableStats : public Primary::Postprimary::ChipStatsSink
    {
    public:
        void AddData(const Primary::Postprimary::ZmwMetrics&, const Primary::ChipLayout&) override {}
        void WriteDocument(const std::string& fileName, bool, const FileHeader&, const std::string&) override
        {
            throw std::runtime_error("could not write chip statistics document '" + fileName +
                                     "': No space left on device");
        }
    };
    CapturingSink sink;
    WriterSetup setup;
    auto writer = setup.Make(std::make_unique<UnwritableStats>());
    writer->AddResultsToBuffer(0, OneZmw());
    EXPECT_EQ(writer->CloseAndValidate(), 1);
    EXPECT_FALSE(writer->BamTruncated());
    // The exception's text comes back unchanged, with the staged name that WriteDocument was
    // given. The list below has both indexes but no data set.
    EXPECT_EQ(writer->FailureText(), "could not write chip statistics document '" + setup.StagedPath(".sts.xml.tmp") +
                                         "': No space left on device");
    EXPECT_EQ(setup.Files(), (Names{"staging/run1.scraps.bam.tmp", "staging/run1.scraps.bam.zvi.tmp", "staging/run1.subreads.bam.tmp",
                                    "staging/run1.subreads.bam.zvi.tmp"}));
}

TEST(ResultClose, WriterThreadFailureFailsTheRunWithoutHanging)
{
    CapturingSink sink;
    WriterSetup setup;
    setup.params->outputFasta = true;
    auto writer = setup.Make(std::make_unique<FailingStats>());
    // A worker held back by the window is released by the failure.
    std::atomic<bool> returned{false};
    std::thread beyond([&] {
        // Id 1600 is past the window of 1500, so this call waits until the failure on batch 0
        // releases it, or returns at once if the failure came first. Batches 1 to 1599 are not
        // sent, so ordinary progress could not free it.
        writer->AddResultsToBuffer(1600, OneZmw(9));
        returned = true;
    });
    writer->AddResultsToBuffer(0, OneZmw());
    beyond.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(writer->Aborted());
    EXPECT_EQ(writer->CloseAndValidate(), 1);
    EXPECT_TRUE(Logged(*sink, Logging::LogLevel::ERROR, "disk full"));
    // Here the records were cut off in the middle of the run, so the flag is true, unlike after a
    // failed move or document.
    EXPECT_TRUE(writer->BamTruncated());
    EXPECT_EQ(setup.Files(), abortedRun);
}

TEST(ResultClose, BatchThatNeverArrivesFailsTheRun)
{
    CapturingSink sink;
    WriterSetup setup;
    auto writer = setup.Make();
    writer->AddResultsToBuffer(0, OneZmw());
    // Batch 2 stays buffered behind the gap. It takes the close to tell that batch 1 is not just
    // late, and the run then fails instead of skipping on to 2.
    writer->AddResultsToBuffer(2, OneZmw(6));
    EXPECT_EQ(writer->CloseAndValidate(), 1);
    EXPECT_TRUE(Logged(*sink, Logging::LogLevel::ERROR, "Batch 1 never arrived"));
    EXPECT_EQ(setup.Files(), (Names{"staging/run1.scraps.bam.tmp", "staging/run1.subreads.bam.tmp"}));
}

TEST(BamProducerTest, NamesThreadsAndIndexSwitch)
{
    CapturingSink sink;
    TempDir dir;
    std::filesystem::create_directory(dir.File("out"));
    BAM::BamHeader header;
    header.Version("1.5");
    const std::atomic<bool> running{false};
    {
        // The two thread counts are added up for the index: 4 + 8 = 12. The constructor already
        // opens the .tmp file, while bamFileName holds the final name from the start.
        Primary::Postprimary::BamProducer producer(dir.File("out/run1"), "scraps", header, true, false, 4, 8);
        EXPECT_EQ(producer.bamFileName, dir.File("out/run1.scraps.bam"));
        EXPECT_EQ(producer.indexThreads, 12);
        EXPECT_TRUE(std::filesystem::exists(producer.bamFileName + ".tmp"));
        EXPECT_TRUE(producer.Close(running));
        EXPECT_TRUE(std::filesystem::exists(dir.File("out/run1.scraps.bam.zvi")));
        EXPECT_TRUE(Logged(*sink, Logging::LogLevel::INFO,
                           "Creating zvi file " + dir.File("out/run1.scraps.bam") + ".zvi"));
    }
    {
        Primary::Postprimary::BamProducer producer(dir.File("plain"), "subreads", header, false, false, 1, 1);
        EXPECT_TRUE(producer.Close(running));
        EXPECT_TRUE(std::filesystem::exists(dir.File("plain.subreads.bam")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("plain.subreads.bam.zvi")));
        // -u lets quickcheck accept a header without reference sequences, which unaligned reads do
        // not need.
        const auto check = RunCommand(SAMTOOLS_EXECUTABLE, {"quickcheck", "-u", dir.File("plain.subreads.bam")});
        EXPECT_EQ(check.exitStatus, 0) << check.err;
    }
    // A file that cannot be opened where the producer would write it.
    EXPECT_THROW(Primary::Postprimary::BamProducer(dir.File("absent/x"), "scraps", header, true, false, 1, 1),
                 std::runtime_error);
    EXPECT_TRUE(Logged(*sink, Logging::LogLevel::ERROR, dir.File("absent/x.scraps.bam")));
}

// The uncompressed bytes of a BGZF file.
std::string Inflated(const std::string& path)
{
    BGZF* in = bgzf_open(path.c_str(), "r");
    // Comparing uncompressed bytes leaves aside how the data was cut into blocks. A file that
    // cannot be opened yields a text with its path, so two different files that both fail to open
    // still compare unequal.
    if (in == nullptr) return "cannot open " + path;
    std::string content;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = bgzf_read(in, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(got));
    bgzf_close(in);
    return content;
}

TEST(BamProducerTest, IndexIsTakenWhileWritingOrElseFromTheFinishedFile)
{
    const BAM::BamHeader header{
        "@HD\tVN:1.6\tSO:unknown\n"
        "@RG\tID:0a1b2c3d\tPL:UNKNOWN\tPU:movie\tDS:READTYPE=SUBREAD\n"};
    std::mt19937 rng{8};
    const auto subread = [&](int32_t hole) {
        // Lengths run from 1 to 3000, and for every 50th hole from 1 to 100000, so that some
        // records can be larger than one BGZF block, which holds at most 64 KiB.
        std::string bases(1 + rng() % (hole % 50 == 0 ? 100000 : 3000), 'A');
        for (auto& b : bases) b = "ACGT"[rng() % 4];
        const auto length = static_cast<int32_t>(bases.size());
        BAM::BamRecord record{header};
        record.Impl().Name("movie/" + std::to_string(hole) + "/0_" + std::to_string(length));
        record.Impl().SetSequenceAndQualities(bases, "");
        record.Impl().RawRecord()->core.flag = 4;
        record.ReadGroupId("0a1b2c3d").HoleNumber(hole).QueryStart(0).QueryEnd(length);
        return record;
    };
    const std::atomic<bool> running{false};
    // Written the usual way, and once with a record that goes past the index
    // rows: the file is then indexed from its records.
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "a record past the rows" : "every record through the producer");
        CapturingSink sink;
        TempDir dir;
        Primary::Postprimary::BamProducer producer(dir.File("run1"), "subreads", header, true, false, 3, 2);
        for (int32_t hole = 0; hole < 400; ++hole) {
            // In the second round hole 123 goes straight to the BAM writer, so the rows gathered
            // through Writer() lack it. Close must notice that and build the index from the file.
            if (past && hole == 123)
                producer.bamWriter->Write(subread(hole));
            else
                producer.Writer()->Write(subread(hole));
        }
        ASSERT_TRUE(producer.Close(running));
        const std::string bam = dir.File("run1.subreads.bam");
        // The index of the copy is made from the finished file alone and serves as the reference.
        // Working on a copy keeps CreateFrom away from the producer's own index.
        std::filesystem::copy_file(bam, dir.File("copy.bam"));
        BAM::ZviFile::CreateFrom(BAM::BamFile{dir.File("copy.bam")}, 1, 1);
        EXPECT_EQ(Inflated(bam + ".zvi"), Inflated(dir.File("copy.bam.zvi")));
        // The warning must appear in the second round and be absent in the first, or the index
        // could be built the slower way each time without notice.
        EXPECT_EQ(Logged(*sink, Logging::LogLevel::WARN, "indexing it from its records"), past);
        EXPECT_FALSE(std::filesystem::exists(bam + ".zvi.tmp.build"));
    }
}

}  // namespace
}  // namespace Zelvor::Test
