/*
 * Runs ChipStats inside the result writer instead of alone: ZMWs go into the writer's buffer,
 * closing it produces the statistics document, and the test reads that document and the dataset
 * that refers to it from disk. The second test calls WriteDocument directly to see how a failure
 * to write reaches its caller.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "postprimary/bam/ChipStats.h"
#include "tests/postprimary/bam/ResultWriterFixture.h"
#include "tests/support/RunCommand.h"

using Zelvor::Primary::Postprimary::ChipStats;
using Zelvor::Test::ComplexResult;
using Zelvor::Test::MakeZmw;
using Zelvor::Test::RunCommand;
using Zelvor::Test::WriterSetup;

TEST(ChipStatsRun, WriterGathersTheStatisticsAndWritesTheDocument)
{
    WriterSetup setup;
    setup.header.movieName_ = setup.rmd->movieName;
    setup.header.movieLengthFrames_ = 864000;  // 3 hours at 80 frames per second
    setup.rmd->datasetVersion = "3.0.1";
    auto writer = setup.Make(std::make_unique<ChipStats>(3));
    std::vector<ComplexResult> batch;
    batch.push_back(MakeZmw(1, "AIAIA"));
    batch.push_back(MakeZmw(2, "I"));
    batch.push_back(MakeZmw(3, "I"));
    writer->AddResultsToBuffer(0, std::move(batch));
    // Close comes before any reading: the assertions below look at finished files, and a nonzero
    // result ends the test here.
    ASSERT_EQ(writer->CloseAndValidate(), 0);

    const std::string path = setup.Path(".sts.xml");
    const auto lint = RunCommand(XMLLINT_EXECUTABLE, {"--noout", path});
    ASSERT_EQ(lint.exitStatus, 0) << lint.err;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    const pugi::xml_node root = doc.child("PipeStats");
    EXPECT_STREQ(root.attribute("Version").value(), "3.0.1");
    EXPECT_STREQ(root.child_value("MovieName"), Zelvor::Test::testMovie);
    // In minutes: 864000 frames / 80 per second = 10800 s = 180.
    EXPECT_STREQ(root.child_value("MovieLength"), "180");
    // The fixture's ZMWs carry undefined classes: all three count as Undefined.
    const pugi::xml_node prod = root.child("ProdDist");
    std::vector<std::string> counts;
    for (const auto& count : prod.child("ns:BinCounts").children()) counts.emplace_back(count.child_value());
    EXPECT_EQ(counts, (std::vector<std::string>{"0", "0", "0", "3"}));

    pugi::xml_document dataset;
    ASSERT_TRUE(dataset.load_file(setup.Path(".subreadset.xml").c_str()));
    // The dataset must name the statistics file as a resource, wherever in the tree that entry
    // stands.
    bool listed = false;
    for (const auto& node : dataset.select_nodes("//*[@ResourceId='run1.sts.xml']")) listed |= bool(node.node());
    EXPECT_TRUE(listed);
}

TEST(ChipStatsRun, DocumentThatCannotBeWrittenIsReportedToTheWriter)
{
    WriterSetup setup;
    ChipStats stats;
    // The directory "missing" is never created, so the file cannot be opened.
    const std::string document = setup.dir.File("missing/run1.sts.xml.tmp");
    EXPECT_THROW(stats.WriteDocument(document, false, setup.header, "3.0.1"), std::runtime_error);
    EXPECT_TRUE(setup.Files().empty());
}
