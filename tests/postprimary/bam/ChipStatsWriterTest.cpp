/*
 * Checks the statistics XML that ChipStatsWriter makes from a filled ChipStats. The writer streams
 * into a temporary file beside the target and renames it when destroyed, so most tests let it go
 * out of scope before they read the result. An empty run is compared as literal text, while a
 * filled one is parsed and checked for element order, derived fractions and channel routing.
 * Further tests cover movie length, runs of controls only, a path that cannot be written, and
 * exact counting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "postprimary/bam/ChipStatsWriter.h"
#include "tests/common/api/logging/CapturingSink.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

using namespace Zelvor::Primary;
using namespace Zelvor::Primary::Postprimary;
using Zelvor::Logging::LogLevel;
using Zelvor::Test::CapturingSink;
using Zelvor::Test::ReadFile;
using Zelvor::Test::RunCommand;
using Zelvor::Test::TempDir;

namespace {

// The default movie is 1080000 frames at 100 per second, which is 10800 seconds or 180 minutes.
FileHeader Movie(int32_t frames = 1080000, double rate = 100.0, const std::string& name = "m64012_200101_000000")
{
    FileHeader header;
    header.movieName_ = name;
    header.movieLengthFrames_ = frames;
    header.frameRateHz_ = rate;
    return header;
}

// Writes the document and returns it as it lies under its final name.
std::string Document(const TempDir& dir, const ChipStats& stats, bool hasControls,
                     const FileHeader& header = Movie(), const std::string& version = "3.0.1")
{
    const std::string path = dir.File("run.sts.xml");
    {
        // The inner block matters: the writer's destructor puts the document under its final name,
        // so reading before the closing brace would find no file there.
        ChipStatsWriter writer(path, hasControls);
        writer.WriteChip(stats, header, version);
    }
    return ReadFile(path);
}

std::string ZeroCounts(size_t numBins)
{
    std::string xml = "<ns:BinCounts>";
    for (size_t i = 0; i < numBins; ++i) xml += "<ns:BinCount>0</ns:BinCount>";
    return xml + "</ns:BinCounts>";
}

// The text of a class distribution that counted nothing. The number of bins follows from the
// labels, so each class keeps its bin and label even with a count of 0.
std::string NoClasses(const std::string& description, const std::vector<std::string>& labels)
{
    std::string xml = "<ns:NumBins>" + std::to_string(labels.size()) + "</ns:NumBins>" + ZeroCounts(labels.size()) +
                      "<ns:MetricDescription>" + description + "</ns:MetricDescription><ns:BinLabels>";
    for (const auto& label : labels) xml += "<ns:BinLabel>" + label + "</ns:BinLabel>";
    return xml + "</ns:BinLabels>";
}

// The text of a distribution without samples: every statistic and bound is 0, but the bin count
// and width keep their configured values. The width is passed as text because it has to match the
// writer's number format exactly.
std::string Placeholder(const std::string& width, size_t numBins, const std::string& description)
{
    return "<ns:SampleSize>0</ns:SampleSize><ns:SampleMean>0</ns:SampleMean><ns:SampleMed>0</ns:SampleMed>"
           "<ns:SampleMode>0</ns:SampleMode><ns:SampleStd>0</ns:SampleStd><ns:Sample95thPct>0</ns:Sample95thPct>"
           "<ns:NumBins>" +
           std::to_string(numBins) + "</ns:NumBins>" + ZeroCounts(numBins) + "<ns:BinWidth>" + width +
           "</ns:BinWidth><ns:MinOutlierValue>0</ns:MinOutlierValue><ns:MinBinValue>0</ns:MinBinValue>"
           "<ns:MaxBinValue>0</ns:MaxBinValue><ns:MaxOutlierValue>0</ns:MaxOutlierValue><ns:MetricDescription>" +
           description + "</ns:MetricDescription>";
}

// A few values in every series, as a small run would leave them.
ChipStats SmallRun()
{
    ChipStats s;
    const auto fill = [](ChipStats::Series& series, std::vector<float> values) { series = std::move(values); };
    const auto fillAnalogs = [&fill](ChipStats::AnalogSeries& g, std::vector<float> values) {
        fill(g.A, values);
        fill(g.C, values);
        fill(g.G, values);
        fill(g.T, values);
    };
    for (auto* g : {&s.hqPkmid, &s.angleEstimate, &s.snr, &s.hqSnr}) fillAnalogs(*g, {10, 12, 14});
    // Summed over both ZMWs this gives A 400, C 200, G 200 and T 0 out of 800, the fractions 0.5,
    // 0.25, 0.25 and 0 checked below.
    s.numBasesByAnalog.A = {100, 300};
    s.numBasesByAnalog.C = {100, 100};
    s.numBasesByAnalog.G = {200, 0};
    s.numBasesByAnalog.T = {0, 0};
    s.baselineLevel.A = s.baselineLevel.C = {5, 6, 7};
    s.baselineLevel.G = s.baselineLevel.T = {50, 60, 70};
    // Copies the levels, so it has to follow the two lines that fill them.
    s.baselineSd = s.baselineLevel;
    s.sequencingBaseline.red = {5, 6, 7};
    s.sequencingBaseline.green = {50, 60, 70};
    // Red and green are kept apart in both filter groups so that the means reveal which one a
    // channel was given: 2 for scattering red, 12 for scattering green.
    s.scatteringMetrologyBaseline.red = {1, 2, 3};
    s.scatteringMetrologyBaseline.green = {11, 12, 13};
    for (auto* series : {&s.pulseWidth, &s.baseWidth, &s.pulseRate, &s.baseRate, &s.localBaseRate, &s.baseIpd,
                         &s.hqBaseFraction, &s.pausiness})
        fill(*series, {0.1f, 0.2f, 0.3f});
    fill(s.hqReadLength, {700, 900, 12000});
    fill(s.numUnfilteredBases, {800, 1000, 13000});
    fill(s.insertReadLength, {600, 800});
    fill(s.insertReadQuality, {0.0f, 0.0f});
    // Four values for four sequencing ZMWs, out of order on purpose of the fractions: 5 and 9 give
    // 2 of 4, and 50 gives 1 of 4.
    fill(s.medianInsertLength, {5, 50, 500, 9});
    fill(s.readAccuracy, {0.8f, 0.85f, 0.9f});
    fill(s.controlReadLength, {1500});
    fill(s.controlReadScore, {0.9f});
    // The flag series hold five entries, one for each ZMW that is not a control. Their sums are
    // the expected counts: 4 sequencing, 2 failed SNR, 1 failed DME.
    fill(s.isSequencing, {1, 1, 1, 1, 0});
    fill(s.failedSnr, {0, 0, 0, 1, 1});
    fill(s.failedDme, {0, 0, 0, 0, 1});
    fill(s.internalMode, {1, 1, 1, 1, 1});
    fill(s.isRead, {1, 0, 1, 0, 0});
    // Six entries against five flags: the class series also count the control ZMW, whose length
    // and score stand alone in the control series.
    fill(s.productivity, {1, 1, 1, 0, 2, 1});
    fill(s.loading, {1, 1, 1, 0, 255, 1});
    fill(s.readType, {1, 2, 6, 0, 255, 1});
    return s;
}

// Keeps repeats and document order, so comparing the list checks both the sequence of the groups
// and how often each occurs.
std::vector<std::string> ChildNames(const pugi::xml_node& root)
{
    std::vector<std::string> names;
    for (const auto& child : root.children()) names.emplace_back(child.name());
    return names;
}

}  // namespace

TEST(ChipStatsWriter, EmptyRunDocument)
{
    TempDir dir;
    const std::string classes =
        "<ProdDist>" + NoClasses("Productivity", {"Empty", "Productive", "Other", "Undefined"}) + "</ProdDist>" +
        "<LoadingDist>" + NoClasses("Loading", {"Empty", "Single", "Multi", "Indeterminate", "Undefined"}) +
        "</LoadingDist>" + "<ReadTypeDist>" +
        NoClasses("ReadTypeDist", {"Empty", "FullHqRead0", "FullHqRead1", "PartialHqRead0", "PartialHqRead1",
                                   "PartialHqRead2", "Indeterminate", "Undefined"}) +
        "</ReadTypeDist>";
    // With no ZMW at all the two insert fractions are written as 0, but the fraction of reads
    // comes out as nan. Readers of the document have to accept both forms.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<PipeStats xmlns=\"http://schemas.morvane.example/ZelvorPipelineStats.xsd\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:ns=\"http://schemas.morvane.example/ZelvorBaseDataModel.xsd\" Version=\"3.0.1\">"
        "<MovieName>m64012_200101_000000</MovieName><MovieLength>180</MovieLength>"
        "<NumSequencingZmws>0</NumSequencingZmws><NumFailedSnrFilterZmws>0</NumFailedSnrFilterZmws>"
        "<NumFailedDmeZmws>0</NumFailedDmeZmws><AdapterDimerFraction>0</AdapterDimerFraction>"
        "<ShortInsertFraction>0</ShortInsertFraction><IsReadsFraction>nan</IsReadsFraction>";
    const std::string controls = "<ControlReadLenDist>" + Placeholder("500", 200, "Control Read Length") +
                                 "</ControlReadLenDist><ControlReadQualDist>" +
                                 Placeholder("0.02", 50, "Control Read Quality") + "</ControlReadQualDist>";

    // Having controls adds two placeholders between the scalar values and the class distributions,
    // even when no control was seen. Without controls they are absent altogether, and so are the
    // signal and read distributions in both documents.
    EXPECT_EQ(Document(dir, ChipStats{}, true), head + controls + classes + "</PipeStats>");
    EXPECT_EQ(Document(dir, ChipStats{}, false), head + classes + "</PipeStats>");
}

TEST(ChipStatsWriter, MovieLengthAndReadLengthCap)
{
    struct Case
    {
        int32_t frames;
        double rate;
        const char* minutes;
        uint32_t maxReadLength;
    };
    // Minutes are frames / rate / 60, and the cap is three bases per second. For 360000 frames at
    // 80 that is 4500 seconds, thus 75 minutes and 13500 bases. A rate of 0 or below yields 0 for
    // both, whatever the frame count.
    const std::vector<Case> cases = {
        {1080000, 100.0, "180", 32400},
        {360000, 80.0, "75", 13500},
        {0, -1.0, "0", 0},        // no frame count or rate in the run header
        {1080000, 0.0, "0", 0},   // a rate of 0 would make the movie endless
        {1080000, -1.0, "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.rate);
        TempDir dir;
        ChipStats stats;
        stats.hqReadLength = {700, 900};
        ChipStatsWriter writer(dir.File("run.sts.xml"), false);
        writer.WriteChip(stats, Movie(c.frames, c.rate), "3.0.1");
        EXPECT_EQ(writer.maxReadLength, c.maxReadLength);
        // The writer is still alive, so the document lies under its temporary name and part of it
        // may sit in the stream buffer. Without the flush the search could run on a truncated
        // text.
        writer.out.flush();
        const std::string xml = ReadFile(writer.tmpFileName);
        EXPECT_NE(xml.find(std::string{"<MovieLength>"} + c.minutes + "</MovieLength>"), std::string::npos);
        // For the samples 700 and 900 the mean is 800, and the median is the upper of the two
        // middle values, 900, not their average.
        if (c.maxReadLength == 0) {
            // Nothing to bin into: the first sample stands for the mode.
            EXPECT_NE(xml.find("<ReadLenDist><ns:SampleSize>2</ns:SampleSize><ns:SampleMean>800</ns:SampleMean>"
                               "<ns:SampleMed>900</ns:SampleMed><ns:SampleMode>700</ns:SampleMode>"),
                      std::string::npos);
            // A cap of 0 leaves no bins, which must show as an empty list and a width of 0, not as
            // a division by zero.
            EXPECT_NE(xml.find("<ns:NumBins>0</ns:NumBins><ns:BinCounts></ns:BinCounts><ns:BinWidth>0</ns:BinWidth>"),
                      std::string::npos);
        }
    }
}

TEST(ChipStatsWriter, DocumentOfARunIsValidXmlWithEveryGroupInOrder)
{
    TempDir dir;
    CapturingSink sink;
    // The movie name has markup characters and the version a quote. One is written as element
    // text, the other inside an attribute, so both kinds of escaping are exercised.
    const std::string xml = Document(dir, SmallRun(), true, Movie(1080000, 100.0, "movie <1> & co"), "3.0.1\"x");
    // The whole document is a single line, with no break even after the XML declaration.
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("run.sts.xml.tmp")));

    // xmllint is a second opinion beside pugixml: with --noout it prints nothing but errors, and
    // its exit status tells whether the text parsed.
    const auto lint = RunCommand(XMLLINT_EXECUTABLE, {"--noout", dir.File("run.sts.xml")});
    EXPECT_EQ(lint.exitStatus, 0) << lint.err;

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    const pugi::xml_node root = doc.child("PipeStats");
    EXPECT_STREQ(root.attribute("Version").value(), "3.0.1\"x");
    EXPECT_STREQ(root.child_value("MovieName"), "movie <1> & co");
    EXPECT_STREQ(root.child_value("NumSequencingZmws"), "4");
    EXPECT_STREQ(root.child_value("NumFailedSnrFilterZmws"), "2");
    EXPECT_STREQ(root.child_value("NumFailedDmeZmws"), "1");
    // Median inserts 5 and 9 are adapter dimers, 50 a short insert, of four sequencing ZMWs.
    EXPECT_STREQ(root.child_value("AdapterDimerFraction"), "0.5");
    EXPECT_STREQ(root.child_value("ShortInsertFraction"), "0.25");
    // Two reads among the five entries of isRead. The control ZMW is not part of the base.
    EXPECT_STREQ(root.child_value("IsReadsFraction"), "0.4");

    std::vector<std::string> expected = {"MovieName", "MovieLength", "NumSequencingZmws", "NumFailedSnrFilterZmws",
                                         "NumFailedDmeZmws"};
    // Channel groups come as four neighbours of the same name, not as A, C, G and T sets across
    // names. Changing the order in which the writer emits groups fails the comparison below.
    const auto add = [&expected](const std::string& name, int times) { expected.insert(expected.end(), times, name); };
    add("TotalBaseFractionPerChannel", 4);
    for (const char* name : {"BaselineLevelDist", "BaselineStdDist", "SnrDist", "HqRegionSnrDist", "HqBasPkMidDist"})
        add(name, 4);
    for (const char* name : {"PausinessDist", "AdapterDimerFraction", "ShortInsertFraction", "IsReadsFraction",
                             "ControlReadLenDist", "ControlReadQualDist", "ProdDist", "LoadingDist", "ReadTypeDist",
                             "PulseRateDist", "PulseWidthDist", "BaseRateDist", "BaseWidthDist", "BaseIpdDist",
                             "LocalBaseRateDist", "NumUnfilteredBasecallsDist", "ReadLenDist", "ReadQualDist",
                             "MovieReadQualDist", "InsertReadLenDist", "InsertReadQualDist", "MedianInsertDist",
                             "HqBaseFractionDist"})
        add(name, 1);
    add("BaselineLevelSequencingDist", 4);
    add("BaselineLevelScatteringMetrologyDist", 4);
    add("DmeAngleEstDist", 4);
    EXPECT_EQ(ChildNames(root), expected);

    const std::vector<std::pair<std::string, std::string>> fractions = {
        {"A", "0.5"}, {"C", "0.25"}, {"G", "0.25"}, {"T", "0"}};
    // Stepping to the next sibling of the same name follows document order, so the channels have
    // to appear as A, C, G, T.
    auto fraction = root.child("TotalBaseFractionPerChannel");
    for (const auto& [channel, value] : fractions) {
        EXPECT_STREQ(fraction.attribute("Channel").value(), channel.c_str());
        EXPECT_STREQ(fraction.child_value("TotalBaseFractionValue"), value.c_str());
        fraction = fraction.next_sibling("TotalBaseFractionPerChannel");
    }

    // Channels A and C of the per-filter baselines are the red channel, G and T the green one.
    std::vector<std::string> channels;
    std::vector<std::string> means;
    for (const auto& dist : root.children("BaselineLevelScatteringMetrologyDist")) {
        channels.emplace_back(dist.attribute("Channel").value());
        means.emplace_back(dist.child_value("ns:SampleMean"));
    }
    EXPECT_EQ(channels, (std::vector<std::string>{"A", "C", "G", "T"}));
    EXPECT_EQ(means, (std::vector<std::string>{"2", "2", "12", "12"}));
    EXPECT_STREQ(root.child("SnrDist").child_value("ns:MetricDescription"), "Signal to Noise Ratio: Channel A");
    EXPECT_STREQ(root.child("DmeAngleEstDist").child_value("ns:MetricDescription"),
                 "DME Angle Estimation: Analog A");

    // The read-length distributions are capped at three bases a second: 3 hours give 32400.
    const pugi::xml_node readLength = root.child("ReadLenDist");
    // The bins end at the longest sample, 12000, well below the cap of 32400: the cap limits the
    // range but does not stretch it.
    EXPECT_STREQ(readLength.child_value("ns:NumBins"), "24");
    EXPECT_STREQ(readLength.child_value("ns:MaxBinValue"), "12000");
    // The undefined class (255) counts in the last bin.
    EXPECT_STREQ(root.child("LoadingDist").child("ns:BinCounts").last_child().child_value(), "1");
    EXPECT_STREQ(root.child("ControlReadLenDist").child_value("ns:SampleSize"), "1");

    // The read-quality distribution is written twice, under two names.
    const pugi::xml_node quality = root.child("ReadQualDist");
    const pugi::xml_node movieQuality = root.child("MovieReadQualDist");
    EXPECT_STREQ(movieQuality.child_value("ns:MetricDescription"), "Movie Read Quality");
    // Same samples, same mean; only the element name and the description differ.
    EXPECT_STREQ(quality.child_value("ns:SampleMean"), movieQuality.child_value("ns:SampleMean"));
    EXPECT_STREQ(quality.child_value("ns:BinWidth"), "0.02");

    bool opened = false;
    bool renamed = false;
    // The sink may hold other records too, so each expected message is searched for, with its
    // level, instead of comparing the full list.
    for (const auto& record : sink->Records()) {
        opened |= record.level == LogLevel::INFO && record.message == "Opening file " + dir.File("run.sts.xml.tmp");
        renamed |= record.level == LogLevel::INFO && record.message == "Renaming file " +
                                                                           dir.File("run.sts.xml.tmp") + " -> " +
                                                                           dir.File("run.sts.xml");
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(renamed);
}

TEST(ChipStatsWriter, OnlyControlZmws)
{
    TempDir dir;
    ChipStats stats;
    // Both ZMWs are controls, so they appear in the class and control series and nowhere else. The
    // sequencing count is then 0, and the insert fractions must come out as 0 without dividing by
    // it.
    stats.productivity = {1, 0};
    stats.loading = {1, 0};
    stats.readType = {1, 0};
    stats.controlReadLength = {1500, 2600};
    stats.controlReadScore = {0.81f, 0.93f};
    pugi::xml_document doc;
    const std::string xml = Document(dir, stats, true);
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    const pugi::xml_node root = doc.child("PipeStats");
    EXPECT_STREQ(root.child_value("NumSequencingZmws"), "0");
    EXPECT_STREQ(root.child_value("AdapterDimerFraction"), "0");
    EXPECT_STREQ(root.child_value("ShortInsertFraction"), "0");
    const pugi::xml_node length = root.child("ControlReadLenDist");
    EXPECT_STREQ(length.child_value("ns:SampleSize"), "2");
    // At 500 bases a bin, the longest control of 2600 needs 5.2 bins, rounded up to 6.
    EXPECT_STREQ(length.child_value("ns:NumBins"), "6");
    const pugi::xml_node quality = root.child("ControlReadQualDist");
    // The score bins do not depend on the samples: 50 bins of 0.02 cover 0 to 1, the same count as
    // in the empty placeholder.
    EXPECT_STREQ(quality.child_value("ns:NumBins"), "50");
    EXPECT_STREQ(quality.child_value("ns:SampleMean"), "0.87");
    // No read accuracy was gathered, and a distribution outside the control and class groups is
    // left out when it has no samples.
    EXPECT_FALSE(root.child("MovieReadQualDist"));
}

TEST(ChipStatsWriter, UnwritableFileIsLoggedNotThrown)
{
    TempDir dir;
    CapturingSink sink;
    const std::string path = dir.File("missing/run.sts.xml");
    // The braces put the writer's destructor inside the checked statement, so opening, writing and
    // the failed rename are all covered.
    EXPECT_NO_THROW({
        ChipStatsWriter writer(path, true);
        writer.WriteChip(ChipStats{}, Movie(), "3.0.1");
    });
    EXPECT_FALSE(std::filesystem::exists(path));
    std::vector<std::string> messages;
    for (const auto& record : sink->Records()) {
        // Records below INFO are dropped, so debug output can change without breaking the exact
        // list below.
        if (record.level >= LogLevel::INFO) messages.push_back(record.message);
    }
    // The list fixes the order as well: the failed rename is reported before the line that
    // announces it. The failed opening gets no message of its own at these levels.
    EXPECT_EQ(messages, (std::vector<std::string>{"Opening file " + path + ".tmp",
                                                  "Could not rename " + path + ".tmp to " + path,
                                                  "Renaming file " + path + ".tmp -> " + path}));
}

TEST(ChipStatsWriter, CountsStayExactPastSingleFloatPrecision)
{
    // A float running sum stops at 2^24; a chip has more ZMWs than that.
    const std::vector<float> flags((1u << 24) + 3, 1.0f);
    // The true sum is 16777219. In single precision 16777216 + 1 rounds back to 16777216, so a
    // float total would lose the last three flags.
    EXPECT_EQ(IntegerSum(flags), (1u << 24) + 3);
    EXPECT_EQ(IntegerSum({1, 0, 1, 1}), 3u);
    EXPECT_EQ(IntegerSum({}), 0u);
}
