/*
 * Turns the series held by a ChipStats into one XML document of counts, fractions and histograms.
 * The constructor fills a table from group key to writing function and opens the temporary file;
 * WriteChip writes the header values and then runs the groups; the destructor closes the stream
 * and renames the file. The group functions get the stream, the sequencing count and the
 * read-length cap from the ChipStatsWriter passed to them, so WriteChip must set both numbers
 * before it runs the first group. The WriteStat family drops an empty series, while class
 * distributions are written even without samples.
 */
#include "postprimary/bam/ChipStatsWriter.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "bam/dataset/NamespaceRegistry.h"
#include "common/api/logging/ZVLogger.h"
#include "common/zelvor/primary/SaturatingCast.h"
#include "postprimary/bam/DiscreteHistogram.h"
#include "postprimary/bam/Histogram.h"
#include "postprimary/bam/XmlEscape.h"

namespace Zelvor::Primary::Postprimary {

namespace {

using Series = ChipMetricsCollection::Series;
using AnalogSeries = ChipMetricsCollection::AnalogSeries;
using FilterSeries = ChipMetricsCollection::FilterSeries;

constexpr const char* XML_SCHEMA_INSTANCE_URI = "http://www.w3.org/2001/XMLSchema-instance";
// Three bases per second of movie.
constexpr float readLengthBasesPerHour = 10800.0f;
// Width in bases, shared by the read-length and insert-length distributions so that their bins
// line up.
constexpr double readLengthBinWidth = 500.0;
constexpr double fractionBinWidth = 0.02;
// Goes with fractionBinWidth: 50 bins of 0.02 from a first edge of 0 span 0 to 1, so changing one
// of the two means changing the other.
constexpr double fractionNumBins = 50.0;
// Below this median insert length a ZMW's inserts are adapter dimers, below
// the next short inserts.
constexpr float adapterDimerLength = 10.0f;
constexpr float shortInsertLength = 100.0f;

std::string PipelineStatsNamespaceUri()
{
    return std::string{"http://"} + BAM::SCHEMA_NAMESPACE_HOST + "/ZelvorPipelineStats.xsd";
}

// The default stream notation writes a NaN as "-nan" or "nan" by its sign bit; one spelling is enough.
void WriteNumber(std::ostream& out, float value)
{
    if (std::isnan(value))
        out << "nan";
    else
        out << value;
}

// Keeps the base fractions in double up to the stream; with the float overload alone they would be
// narrowed silently. Both overloads print with the stream's default precision of six significant
// digits.
void WriteNumber(std::ostream& out, double value)
{
    if (std::isnan(value))
        out << "nan";
    else
        out << value;
}

// Writes up to four elements of the same name, told apart by their Channel attribute. The
// description is built from the parts: "Baseline Level" and "Channel" give "Baseline Level:
// Channel A" for the first. Each series is tested for emptiness on its own in WriteStatChan, so
// one channel can be absent while the others are there.
void WritePerChannel(ChipStatsWriter& w, const AnalogSeries& series, const std::string& name,
                     const std::string& description, const char* channelWord = "Channel")
{
    const std::string prefix = description + ": " + channelWord + " ";
    w.WriteStatChan(series.A, name, "A", prefix + "A");
    w.WriteStatChan(series.C, name, "C", prefix + "C");
    w.WriteStatChan(series.G, name, "G", prefix + "G");
    w.WriteStatChan(series.T, name, "T", prefix + "T");
}

// The per-analog view of a per-filter series: A and C are seen in the red channel.
void WritePerChannel(ChipStatsWriter& w, const FilterSeries& series, const std::string& name,
                     const std::string& description)
{
    const std::string prefix = description + ": Channel ";
    // The red series is written twice and so is the green, which makes A and C carry the same
    // histogram, and G and T likewise. The document thus has the same four-channel form as for a
    // per-analog series.
    w.WriteStatChan(series.red, name, "A", prefix + "A");
    w.WriteStatChan(series.red, name, "C", prefix + "C");
    w.WriteStatChan(series.green, name, "G", prefix + "G");
    w.WriteStatChan(series.green, name, "T", prefix + "T");
}

void WriteTotalBaseFraction(ChipStatsWriter& w, const ChipStats& s)
{
    if (s.numBasesByAnalog.A.empty()) return;
    const auto sumOf = [](const Series& series) {
        double sum = 0.0;
        for (const float v : series) sum += v;
        return sum;
    };
    double sums[] = {sumOf(s.numBasesByAnalog.A), sumOf(s.numBasesByAnalog.C), sumOf(s.numBasesByAnalog.G),
                     sumOf(s.numBasesByAnalog.T)};
    const double total = sums[0] + sums[1] + sums[2] + sums[3];
    // With no bases at all the division is skipped and four zeros are written instead of 0/0.
    if (total > 0) {
        for (double& sum : sums) sum /= total;
    }
    const char* channels[] = {"A", "C", "G", "T"};
    // The channel names must stand in the same order as the entries of sums, since only the index
    // ties them together.
    for (int i = 0; i < 4; ++i) {
        w.out << "<TotalBaseFractionPerChannel Channel=\"" << channels[i] << "\"><TotalBaseFractionValue>";
        WriteNumber(w.out, sums[i]);
        w.out << "</TotalBaseFractionValue></TotalBaseFractionPerChannel>";
    }
}

// Writes two fractions of the sequencing ZMWs, judged by median insert length. With four
// sequencing ZMWs and medians of 5, 50 and 200, one is a dimer and one is short, so both fractions
// are 0.25. The divisor is numSequencingZmws and not the number of medians, so a ZMW that gave no
// median still counts in it.
void WriteAdapterDimerAndShortInsert(ChipStatsWriter& w, const ChipStats& s)
{
    float adapterDimer = 0.0f;
    float shortInsert = 0.0f;
    // Without sequencing ZMWs both fractions stay 0, and the elements are still written.
    if (w.numSequencingZmws > 0) {
        uint64_t dimers = 0;
        uint64_t shorts = 0;
        for (const float length : s.medianInsertLength) {
            // The limits are exclusive: a median of exactly 10 is a short insert and one of
            // exactly 100 is neither. A NaN fails both comparisons and is not counted.
            if (length < adapterDimerLength)
                ++dimers;
            else if (length < shortInsertLength)
                ++shorts;
        }
        const auto n = static_cast<float>(w.numSequencingZmws);
        adapterDimer = static_cast<float>(dimers) / n;
        shortInsert = static_cast<float>(shorts) / n;
    }
    w.out << "<AdapterDimerFraction>";
    WriteNumber(w.out, adapterDimer);
    w.out << "</AdapterDimerFraction><ShortInsertFraction>";
    WriteNumber(w.out, shortInsert);
    w.out << "</ShortInsertFraction>";
}

// Divides by the length of the isRead series itself, not by numSequencingZmws: flags 1, 0, 1 give
// 2/3, written as 0.666667.
void WriteIsReadsFraction(ChipStatsWriter& w, const ChipStats& s)
{
    // An empty series gives 0/0: the document says NaN rather than inventing a fraction.
    const float fraction = static_cast<float>(IntegerSum(s.isRead)) / static_cast<float>(s.isRead.size());
    w.out << "<IsReadsFraction>";
    WriteNumber(w.out, fraction);
    w.out << "</IsReadsFraction>";
}

void WriteControl(ChipStatsWriter& w, const ChipStats& s)
{
    // With no control reference the elements are left out altogether, which differs from the empty
    // distributions written when no control was found.
    if (!w.hasControls) return;
    if (s.controlReadLength.empty()) {
        // Controls were looked for and none was found: say so with empty
        // distributions rather than leaving the reader to guess.
        w.out << "<ControlReadLenDist>" << Histogram("Control Read Length", 500.0f, 200.0f)
              << "</ControlReadLenDist>";
        w.out << "<ControlReadQualDist>" << Histogram("Control Read Quality", 0.02f, 50.0f)
              << "</ControlReadQualDist>";
        // Needed because only the read lengths were tested: a score series with values would
        // otherwise add a second ControlReadQualDist.
        return;
    }
    w.WriteStatFixedBinWidthVarBins(s.controlReadLength, "ControlReadLenDist", "Control Read Length",
                                    readLengthBinWidth, w.maxReadLength);
    w.WriteStatFixedBinWidthNumBins(s.controlReadScore, "ControlReadQualDist", "Control Read Quality",
                                    fractionBinWidth, 0.0, fractionNumBins);
}

// The position of a label is the class value it stands for, so the label lists must follow the
// numeric order of the classes: in ProdDist a sample of 1 counts as "Productive", and 255 falls
// into the last label, "Undefined". There is no test for an empty series; it gives the element
// with all counts at zero.
void WriteClasses(ChipStatsWriter& w, const Series& series, const std::string& name,
                  const std::vector<std::string>& labels, const std::string& description)
{
    w.out << '<' << name << '>' << DiscreteHistogram(series, labels, description) << "</" << name << '>';
}

// None of these has a natural range to fix the bins by, so only the data and the description go to
// Histogram.
void WritePulseMetrics(ChipStatsWriter& w, const ChipStats& s)
{
    w.WriteStat(s.pulseRate, "PulseRateDist", "Pulse Rate");
    w.WriteStat(s.pulseWidth, "PulseWidthDist", "Pulse Width");
    w.WriteStat(s.baseRate, "BaseRateDist", "Base Rate");
    w.WriteStat(s.baseWidth, "BaseWidthDist", "Base Width");
    w.WriteStat(s.baseIpd, "BaseIpdDist", "Base Ipd");
    w.WriteStat(s.localBaseRate, "LocalBaseRateDist", "Local Base Rate");
}

// Lengths get bins of fixed width up to the movie's read-length cap, while qualities get a fixed
// number of bins, so quality histograms of different runs share the same edges.
void WritePolymeraseHqRead(ChipStatsWriter& w, const ChipStats& s)
{
    w.WriteStatFixedBinWidthVarBins(s.hqReadLength, "ReadLenDist", "Read Length", readLengthBinWidth,
                                    w.maxReadLength);
    w.WriteStatFixedBinWidthNumBins(s.readAccuracy, "ReadQualDist", "Read Quality", fractionBinWidth, 0.0,
                                    fractionNumBins);
    w.WriteStatFixedBinWidthNumBins(s.readAccuracy, "MovieReadQualDist", "Movie Read Quality",
                                    fractionBinWidth, 0.0, fractionNumBins);
    w.WriteStatFixedBinWidthVarBins(s.insertReadLength, "InsertReadLenDist", "Insert Read Length",
                                    readLengthBinWidth, w.maxReadLength);
    w.WriteStatFixedBinWidthNumBins(s.insertReadQuality, "InsertReadQualDist", "Insert Read Quality",
                                    fractionBinWidth, 0.0, fractionNumBins);
    w.WriteStatFixedBinWidthVarBins(s.medianInsertLength, "MedianInsertDist", "Median Insert Length",
                                    readLengthBinWidth, w.maxReadLength);
    w.WriteStat(s.hqBaseFraction, "HqBaseFractionDist", "Fraction of Bases in HQ Region");
}

}  // namespace

uint64_t IntegerSum(const std::vector<float>& series)
{
    // Kept in double, not float: a float count stops growing at 2^24, and a
    // chip holds more ZMWs than that.
    uint64_t sum = 0;
    for (const float v : series) {
        // A double holds whole numbers exactly up to 2^53, far beyond any count of ZMWs, so adding
        // 1 cannot be lost here.
        const double next = static_cast<double>(sum) + static_cast<double>(v);
        // A NaN element is skipped and the sum so far is kept: 1, NaN, 1 gives 2. Converting a NaN
        // to an integer would be undefined.
        if (!std::isnan(next)) sum = SaturatingCast<uint64_t>(next);
    }
    return sum;
}

// The order of metricKeys is the order of the groups in the document. The map cannot give it, as
// std::map sorts by key. A new group needs an entry in both: a key without a function is passed
// over by WriteChip, and a function without a key is not called.
ChipStatsWriter::ChipStatsWriter(const std::string& name, bool controls)
    : fileName{name},
      tmpFileName{name + ".tmp"},
      hasControls{controls},
      metricKeys{"TOTAL_BASEFRACTION", "BASELINE",      "BASELINE_SD",  "SNR",           "HQSNR",
                 "HQPKMID",            "PAUSINESS",     "AD_SI",        "IS_READS",      "CONTROL",
                 "PRODUCTIVITY",       "LOADING",       "READ_TYPE",    "READ_SCORE",    "PULSE_METRICS",
                 "POLYMERASE_READ",    "POLYMERASE_HQ_READ", "BASELINE_ZMWS", "ANGLES"}
{
    metricsWriteMap = {
        {"TOTAL_BASEFRACTION", WriteTotalBaseFraction},
        {"BASELINE",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WritePerChannel(w, s.baselineLevel, "BaselineLevelDist", "Baseline Level");
         }},
        {"BASELINE_SD",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WritePerChannel(w, s.baselineSd, "BaselineStdDist", "Baseline Std");
         }},
        {"SNR",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WritePerChannel(w, s.snr, "SnrDist", "Signal to Noise Ratio");
         }},
        {"HQSNR",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WritePerChannel(w, s.hqSnr, "HqRegionSnrDist", "HQ Region Signal to Noise Ratio");
         }},
        {"HQPKMID",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WritePerChannel(w, s.hqPkmid, "HqBasPkMidDist", "HQ Region PkMid");
         }},
        {"PAUSINESS",
         [](ChipStatsWriter& w, const ChipStats& s) { w.WriteStat(s.pausiness, "PausinessDist", "Pausiness"); }},
        {"AD_SI", WriteAdapterDimerAndShortInsert},
        {"IS_READS", WriteIsReadsFraction},
        {"CONTROL", WriteControl},
        {"PRODUCTIVITY",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WriteClasses(w, s.productivity, "ProdDist", {"Empty", "Productive", "Other", "Undefined"},
                          "Productivity");
         }},
        {"LOADING",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WriteClasses(w, s.loading, "LoadingDist", {"Empty", "Single", "Multi", "Indeterminate", "Undefined"},
                          "Loading");
         }},
        {"READ_TYPE",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WriteClasses(w, s.readType, "ReadTypeDist",
                          {"Empty", "FullHqRead0", "FullHqRead1", "PartialHqRead0", "PartialHqRead1",
                           "PartialHqRead2", "Indeterminate", "Undefined"},
                          "ReadTypeDist");
         }},
        {"READ_SCORE",
         [](ChipStatsWriter& w, const ChipStats& s) {
             w.WriteStat(s.readScore, "MovieReadQualDist", "Movie Read Quality");
         }},
        {"PULSE_METRICS", WritePulseMetrics},
        {"POLYMERASE_READ",
         [](ChipStatsWriter& w, const ChipStats& s) {
             w.WriteStatFixedBinWidthVarBins(s.numUnfilteredBases, "NumUnfilteredBasecallsDist",
                                             "Number of Unfiltered Basecalls", readLengthBinWidth,
                                             w.maxReadLength);
         }},
        {"POLYMERASE_HQ_READ", WritePolymeraseHqRead},
        {"BASELINE_ZMWS",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WritePerChannel(w, s.sequencingBaseline, "BaselineLevelSequencingDist",
                             "Baseline Level Sequencing Zmws");
             WritePerChannel(w, s.scatteringMetrologyBaseline, "BaselineLevelScatteringMetrologyDist",
                             "Baseline Level ScatteringMetrology Zmws");
         }},
        {"ANGLES",
         [](ChipStatsWriter& w, const ChipStats& s) {
             WritePerChannel(w, s.angleEstimate, "DmeAngleEstDist", "DME Angle Estimation", "Analog");
         }},
    };
    // Opens the file as the last step, so constructing the writer already creates or truncates the
    // temporary file.
    Init();
}

ChipStatsWriter::~ChipStatsWriter()
{
    // Closed before the rename so that buffered text is flushed while the file still has its
    // temporary name.
    out.close();
    // A failed rename is only logged, since a destructor that throws would end the program.
    if (std::rename(tmpFileName.c_str(), fileName.c_str()) != 0)
        ZV_LOG(ERROR) << "Could not rename " << tmpFileName << " to " << fileName;
    ZV_LOG(INFO) << "Renaming file " << tmpFileName << " -> " << fileName;
}

void ChipStatsWriter::Init()
{
    // A failed open does not throw; it leaves the stream in a failed state in which later output
    // does nothing. Opening a stream that is still open also fails, so Init must not be called
    // again before out is closed.
    out.open(tmpFileName, std::ios::out | std::ios::trunc);
    ZV_LOG(INFO) << "Opening file " << tmpFileName;
}

// Writes the whole document in one pass, from the XML declaration to the closing root tag, so it
// is meant to run once per writer; a second call would append a second root element to the same
// file.
void ChipStatsWriter::WriteChip(const ChipStats& stats, const FileHeader& header, const std::string& version)
{
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    out << "<PipeStats xmlns=\"" << PipelineStatsNamespaceUri() << "\" xmlns:xsi=\"" << XML_SCHEMA_INSTANCE_URI
        << "\" xmlns:ns=\"" << BAM::DefaultNamespaceUri(BAM::XsdType::BASE_DATA_MODEL) << "\" Version=\"";
    // Version and movie name come from outside this code, so characters such as & and < have to be
    // escaped to keep the document well formed.
    WriteEscapedXml(out, version);
    out << "\">";

    // Without a frame rate the movie has no known length; a zero length
    // keeps the read-length caps defined instead of converting an infinity.
    float hours = 0.0f;
    // Divided in double because a float cannot hold each frame count above 2^24. For example,
    // 3,600,000 frames at 100 Hz are 36,000 seconds, or 10 hours.
    if (header.frameRateHz_ > 0)
        hours = static_cast<float>(static_cast<double>(header.movieLengthFrames_) / header.frameRateHz_ / 3600.0);
    // Set before the groups run, because the length distributions take it as their cap. A movie of
    // 10 hours gives 108,000 bases.
    maxReadLength = SaturatingCast<uint32_t>(hours * readLengthBasesPerHour);

    out << "<MovieName>";
    WriteEscapedXml(out, header.movieName_);
    out << "</MovieName><MovieLength>";
    // The element is in minutes: 10 hours are written as 600.
    WriteNumber(out, hours * 60.0f);
    out << "</MovieLength>";

    // Kept in the member, not a local, because the AD_SI group divides by it later.
    numSequencingZmws = IntegerSum(stats.isSequencing);
    out << "<NumSequencingZmws>" << numSequencingZmws << "</NumSequencingZmws>";
    out << "<NumFailedSnrFilterZmws>" << IntegerSum(stats.failedSnr) << "</NumFailedSnrFilterZmws>";
    out << "<NumFailedDmeZmws>" << IntegerSum(stats.failedDme) << "</NumFailedDmeZmws>";

    for (const auto& key : metricKeys) {
        const auto group = metricsWriteMap.find(key);
        if (group != metricsWriteMap.end()) group->second(*this, stats);
    }
    // One ZMW flagged as internal mode is enough to add the internal groups for the whole chip.
    if (IntegerSum(stats.internalMode) > 0) {
        for (const auto& key : internalMetricKeys) {
            const auto group = metricsWriteMap.find(key);
            if (group != metricsWriteMap.end()) group->second(*this, stats);
        }
    }
    out << "</PipeStats>";
}

void ChipStatsWriter::WriteStat(const std::vector<float>& data, const std::string& name,
                                const std::string& description)
{
    if (data.empty()) return;
    out << '<' << name << '>' << Histogram(data, description) << "</" << name << '>';
}

// For values with a known range: the bins depend on the arguments and not on the data. The numbers
// arrive as double, and width and first edge are narrowed to float for Histogram.
void ChipStatsWriter::WriteStatFixedBinWidthNumBins(const std::vector<float>& data, const std::string& name,
                                                    const std::string& description, double binWidth,
                                                    double firstEdge, double numBins)
{
    if (data.empty()) return;
    out << '<' << name << '>'
        << Histogram::FixedBinCount(data, description, static_cast<float>(binWidth), static_cast<float>(firstEdge),
                                    numBins)
        << "</" << name << '>';
}

// For lengths: the width is fixed and the number of bins is left to Histogram, with cap as the
// upper limit. Callers pass maxReadLength, so the value is only meaningful once WriteChip has set
// it.
void ChipStatsWriter::WriteStatFixedBinWidthVarBins(const std::vector<float>& data, const std::string& name,
                                                    const std::string& description, double binWidth, double cap)
{
    if (data.empty()) return;
    out << '<' << name << '>'
        << Histogram::VariableBinCount(data, description, static_cast<float>(binWidth), static_cast<float>(cap))
        << "</" << name << '>';
}

// Only the channel is escaped. The element name goes out as it is in both tags, here and in the
// other WriteStat methods, so it must be a valid XML name.
void ChipStatsWriter::WriteStatChan(const std::vector<float>& data, const std::string& name,
                                    const std::string& channel, const std::string& description)
{
    if (data.empty()) return;
    out << '<' << name << " Channel=\"";
    WriteEscapedXml(out, channel);
    out << "\">" << Histogram(data, description) << "</" << name << '>';
}

}  // namespace Zelvor::Primary::Postprimary
