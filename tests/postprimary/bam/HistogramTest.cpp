/*
 * Checks the statistics, the binning and the XML text of Histogram and DiscreteHistogram against
 * values worked out by hand for small samples. Several tests stream the object through Xml() and
 * compare the whole fragment, which also fixes element order and number formatting. Others read
 * the public fields, where NaN can still be told from the 0 it is written as. A CapturingSink has
 * to exist before the histogram is built, because the warnings checked here are logged during
 * construction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "postprimary/bam/DiscreteHistogram.h"
#include "postprimary/bam/Histogram.h"
#include "tests/common/api/logging/CapturingSink.h"

using namespace Zelvor::Primary::Postprimary;
using Zelvor::Logging::LogLevel;
using Zelvor::Test::CapturingSink;

namespace {

// NaN compares unequal even to itself, so fields that should hold it are checked with std::isnan
// and not with EXPECT_EQ.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Works for both histogram classes, as it needs only their stream operator. The new stream has
// default formatting, on which the expected number texts depend.
template <typename H>
std::string Xml(const H& histogram)
{
    std::ostringstream out;
    out << histogram;
    return out.str();
}

// The BinCounts element of numBins bins, all 0 but the given ones.
std::string Counts(size_t numBins, const std::map<size_t, int> nonZero = {})
{
    std::string xml = "<ns:BinCounts>";
    // Bins count from 0: Counts(50, {{40, 1}}) gives forty zeros, a 1 and nine more zeros. An
    // index of numBins or above is silently left out.
    for (size_t i = 0; i < numBins; ++i) {
        const auto found = nonZero.find(i);
        xml += "<ns:BinCount>" + std::to_string(found == nonZero.end() ? 0 : found->second) + "</ns:BinCount>";
    }
    return xml + "</ns:BinCounts>";
}

// Keeps the order of the records, so tests can address warnings by position; records of other
// levels are skipped.
std::vector<std::string> Warnings(const CapturingSink& sink)
{
    std::vector<std::string> warnings;
    for (const auto& record : sink->Records()) {
        if (record.level == LogLevel::WARN) warnings.push_back(record.message);
    }
    return warnings;
}

}  // namespace

TEST(Histogram, AutomaticRangeFromMedianAndSpread)
{
    CapturingSink sink;
    const Histogram h({1, 2, 3, 4}, "Pulse Rate");
    // Single-precision bin positions put 2 and 3 on the edges of bins 10 and
    // 20; the largest sample is the open upper end of the range.
    EXPECT_EQ(Xml(h),
              "<ns:SampleSize>4</ns:SampleSize><ns:SampleMean>2.5</ns:SampleMean><ns:SampleMed>3</ns:SampleMed>"
              "<ns:SampleMode>1.05</ns:SampleMode><ns:SampleStd>1.11803</ns:SampleStd>"
              "<ns:Sample95thPct>4</ns:Sample95thPct><ns:NumBins>30</ns:NumBins>" +
                  Counts(30, {{0, 1}, {10, 1}, {20, 1}}) +
                  "<ns:BinWidth>0.1</ns:BinWidth><ns:MinOutlierValue>1</ns:MinOutlierValue>"
                  "<ns:MinBinValue>1</ns:MinBinValue><ns:MaxBinValue>4</ns:MaxBinValue>"
                  "<ns:MaxOutlierValue>4</ns:MaxOutlierValue><ns:MetricDescription>Pulse Rate</ns:MetricDescription>");
    // The sample 4 falls into no bin, so one sample in four is an outlier, which gives 0.25.
    EXPECT_EQ(Warnings(sink),
              std::vector<std::string>{"High outlier fraction: 0.25 detected for metric: Pulse Rate"});
}

TEST(Histogram, FixedBinCountFromAFirstEdge)
{
    // Fifty bins of 0.02 starting at 0 end at 1. The sample 0.8 goes into bin 40, because 0.8 /
    // 0.02 = 40, and the middle of that bin is the mode, 0.81.
    const Histogram h = Histogram::FixedBinCount({0.8f, 1.0f}, "Read Quality", 0.02f, 0.0f, 50.0);
    // Nothing lies below 0, so there is no low outlier (written as 0); 1.0 is
    // at the open upper end.
    EXPECT_EQ(Xml(h),
              "<ns:SampleSize>2</ns:SampleSize><ns:SampleMean>0.9</ns:SampleMean><ns:SampleMed>1</ns:SampleMed>"
              "<ns:SampleMode>0.81</ns:SampleMode><ns:SampleStd>0.1</ns:SampleStd>"
              "<ns:Sample95thPct>1</ns:Sample95thPct><ns:NumBins>50</ns:NumBins>" +
                  Counts(50, {{40, 1}}) +
                  "<ns:BinWidth>0.02</ns:BinWidth><ns:MinOutlierValue>0</ns:MinOutlierValue>"
                  "<ns:MinBinValue>0</ns:MinBinValue><ns:MaxBinValue>1</ns:MaxBinValue>"
                  "<ns:MaxOutlierValue>1</ns:MaxOutlierValue>"
                  "<ns:MetricDescription>Read Quality</ns:MetricDescription>");
}

TEST(Histogram, VariableBinCountUpToACap)
{
    // The cap of 10800 is rounded up to a whole bin: 10800 / 500 = 21.6 becomes 22 bins ending at
    // 11000. The 700 lands in bin 1, from 500 to 1000, whose middle is the mode 750, and 12000
    // stays outside.
    const Histogram h = Histogram::VariableBinCount({700, 12000}, "Read Length", 500, 10800);
    EXPECT_EQ(Xml(h),
              "<ns:SampleSize>2</ns:SampleSize><ns:SampleMean>6350</ns:SampleMean>"
              "<ns:SampleMed>12000</ns:SampleMed><ns:SampleMode>750</ns:SampleMode>"
              "<ns:SampleStd>5650</ns:SampleStd><ns:Sample95thPct>12000</ns:Sample95thPct>"
              "<ns:NumBins>22</ns:NumBins>" +
                  Counts(22, {{1, 1}}) +
                  "<ns:BinWidth>500</ns:BinWidth><ns:MinOutlierValue>700</ns:MinOutlierValue>"
                  "<ns:MinBinValue>0</ns:MinBinValue><ns:MaxBinValue>11000</ns:MaxBinValue>"
                  "<ns:MaxOutlierValue>12000</ns:MaxOutlierValue>"
                  "<ns:MetricDescription>Read Length</ns:MetricDescription>");

    // Below the cap the range ends at the bin edge above the largest sample,
    // and nothing is an outlier.
    const Histogram below = Histogram::VariableBinCount({700, 900}, "Read Length", 500, 10800);
    // A largest sample of 900 needs two bins of 500, and both samples fall into the second.
    EXPECT_EQ(below.binCounts, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(below.maxBinValue, 1000.0f);
    // The field holds NaN when there is no outlier; only the XML turns that into 0.
    EXPECT_TRUE(std::isnan(below.minOutlierValue));
    EXPECT_TRUE(std::isnan(below.maxOutlierValue));

    // A zero cap (a movie of unknown length) leaves nothing to bin into.
    const Histogram none = Histogram::VariableBinCount({700, 900}, "Read Length", 500, 0);
    EXPECT_TRUE(none.binCounts.empty());
    EXPECT_EQ(none.binWidth, 0.0f);
    // Without bins there is no fullest one, so the mode falls back to the first sample.
    EXPECT_EQ(none.sampleMode, 700.0f);
}

TEST(Histogram, EmptyPlaceholderIsNeverBinned)
{
    // This constructor takes a bin width and a bin count but no samples. Both are written as
    // given, yet the range stays 0 to 0 and is not worked out as 200 * 500.
    const Histogram h("Control Read Length", 500, 200);
    EXPECT_EQ(Xml(h),
              "<ns:SampleSize>0</ns:SampleSize><ns:SampleMean>0</ns:SampleMean><ns:SampleMed>0</ns:SampleMed>"
              "<ns:SampleMode>0</ns:SampleMode><ns:SampleStd>0</ns:SampleStd>"
              "<ns:Sample95thPct>0</ns:Sample95thPct><ns:NumBins>200</ns:NumBins>" +
                  Counts(200) +
                  "<ns:BinWidth>500</ns:BinWidth><ns:MinOutlierValue>0</ns:MinOutlierValue>"
                  "<ns:MinBinValue>0</ns:MinBinValue><ns:MaxBinValue>0</ns:MaxBinValue>"
                  "<ns:MaxOutlierValue>0</ns:MaxOutlierValue>"
                  "<ns:MetricDescription>Control Read Length</ns:MetricDescription>");
}

TEST(Histogram, AutomaticRangeThatCannotBeBinned)
{
    struct Case
    {
        const char* what;
        std::vector<float> data;
        // The expected mode is the first sample in the order given, not the smallest: {9, 2} gives
        // 9 and {6, 1, NaN, 3} gives 6.
        float mode;
    };
    const std::vector<Case> cases = {
        {"one sample", {7}, 7},
        {"two samples", {9, 2}, 9},
        {"all samples equal", {5, 5, 5, 5}, 5},
        {"a NaN sample", {6, 1, NaN, 3}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sink for each case keeps the warnings of one case out of the check of the next.
        CapturingSink sink;
        const Histogram h(c.data, "Base Ipd");
        EXPECT_EQ(h.sampleSize, c.data.size());
        // The 30 bins are still there but stay at 0, and the samples left uncounted must not set
        // off the outlier warning.
        EXPECT_EQ(h.binCounts, std::vector<int32_t>(30, 0));
        EXPECT_EQ(h.binWidth, 0.0f);
        EXPECT_EQ(h.sampleMode, c.mode);
        EXPECT_TRUE(Warnings(sink).empty());
    }

    // NaN spreads to the mean, the spread and the range, all written as 0;
    // the NaN itself sorts last, so the median is a real sample.
    const Histogram withNaN({3, NaN, 1, 4, 2}, "Base Ipd");
    // Sorted, the samples are 1, 2, 3, 4, NaN: the middle one is 3, and the 95th percentile lands
    // on the NaN at the end.
    EXPECT_EQ(withNaN.sampleMedian, 3.0f);
    EXPECT_TRUE(std::isnan(withNaN.sample95thPct));
    EXPECT_TRUE(std::isnan(withNaN.minBinValue) && std::isnan(withNaN.maxBinValue));
    // The outlier values pass over the NaN and give the smallest and largest real samples.
    EXPECT_EQ(withNaN.minOutlierValue, 1.0f);
    EXPECT_EQ(withNaN.maxOutlierValue, 4.0f);
    const std::string xml = Xml(withNaN);
    for (const char* element : {"<ns:SampleMean>0<", "<ns:SampleStd>0<", "<ns:MinBinValue>0<", "<ns:MaxBinValue>0<",
                                "<ns:Sample95thPct>0<"})
        EXPECT_NE(xml.find(element), std::string::npos) << element;
    // Searches the whole text, so it also covers the elements not named in the loop above.
    EXPECT_EQ(xml.find("nan"), std::string::npos);
}

TEST(Histogram, NumbersInTheStreamsDefaultNotation)
{
    // The default notation keeps six significant digits, so 123456.7 is rounded to 123457 and a
    // million turns to exponent form. NaN is replaced by 0, but the infinities are written as
    // words.
    const std::vector<std::pair<float, std::string>> cases = {
        {0.25f, "0.25"},   {1234.5f, "1234.5"}, {1e6f, "1e+06"},
        {3.5e-5f, "3.5e-05"}, {123456.7f, "123457"}, {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"}, {NaN, "0"}, {-2.0f, "-2"},
    };
    for (const auto& [value, text] : cases) {
        Histogram h("d", 1, 0);
        // Setting the field directly puts the exact value into the output without having to find
        // samples with that mean.
        h.sampleMean = value;
        EXPECT_NE(Xml(h).find("<ns:SampleMean>" + text + "</ns:SampleMean>"), std::string::npos) << text;
    }
}

TEST(Histogram, DescriptionIsEscaped)
{
    // The quotation marks are escaped as well, and the ampersands that escaping brings in are not
    // escaped a second time.
    const Histogram h("Reads <5kb & \"short\"", 1, 0);
    EXPECT_NE(Xml(h).find("<ns:MetricDescription>Reads &lt;5kb &amp; &quot;short&quot;</ns:MetricDescription>"),
              std::string::npos);
}

TEST(DiscreteHistogram, ClassesPastTheLastLabelCountThere)
{
    CapturingSink sink;
    // Fractions are cut off, so 1 and 1.5 both count in bin 1. Bin 3 takes 3 and also 255, which
    // is past the last label. The -1 and the NaN are counted nowhere and warn once each, so the
    // bins add up to five of the seven samples.
    const DiscreteHistogram h({0, 1, 255, 1.5f, -1, NaN, 3}, {"Empty", "Productive", "Other", "Undefined"},
                              "Productivity");
    EXPECT_EQ(Xml(h),
              "<ns:NumBins>4</ns:NumBins><ns:BinCounts><ns:BinCount>1</ns:BinCount><ns:BinCount>2</ns:BinCount>"
              "<ns:BinCount>0</ns:BinCount><ns:BinCount>2</ns:BinCount></ns:BinCounts>"
              "<ns:MetricDescription>Productivity</ns:MetricDescription><ns:BinLabels>"
              "<ns:BinLabel>Empty</ns:BinLabel><ns:BinLabel>Productive</ns:BinLabel><ns:BinLabel>Other</ns:BinLabel>"
              "<ns:BinLabel>Undefined</ns:BinLabel></ns:BinLabels>");
    const std::vector<std::string> warnings = Warnings(sink);
    // Stops the test here if the count is wrong, as the next lines index into the list.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Productivity negative bin label specified: -1");
    // How a NaN is printed differs between platforms, so only the start of the message is
    // compared; rfind with position 0 returning 0 is a starts-with test.
    EXPECT_EQ(warnings[1].rfind("Productivity negative bin label specified: ", 0), 0u);
}
