/*
 * Builds the input of BlockLevelMetrics for tests: a table of raw values indexed by field, and a
 * header describing the same fields. The constructor fills both with neutral values, Set and
 * SetAnalogs replace single series and return the fixture for chaining, and Build hands the table
 * and header over last.
 */
#include "tests/support/BlockMetricsFixture.h"

#include <utility>

namespace Zelvor::Test {

using Primary::MetricFieldName;

BlockMetricsFixture::BlockMetricsFixture(size_t numBlocks, bool twoChannel)
    : raw(MetricFieldName::count, std::vector<int>(numBlocks, 1))
{
    header.frameRateHz_ = 100.0;
    header.hfMetricFrames_ = 2000;
    // Fields are listed in enum order, matching the indices of raw, and the factor 1 leaves raw
    // values unscaled.
    for (int field = 0; field < MetricFieldName::count; ++field)
        header.hfMetricFields_.emplace_back(static_cast<MetricFieldName::RawEnum>(field), 1);
    // The series are emptied, not erased, so every other field keeps its index in raw.
    if (!twoChannel) {
        for (const auto field : {MetricFieldName::BASELINE_RED_SD, MetricFieldName::BASELINE_GREEN_SD,
                                 MetricFieldName::BASELINE_RED_MEAN, MetricFieldName::BASELINE_GREEN_MEAN,
                                 MetricFieldName::ANGLE_RED, MetricFieldName::ANGLE_GREEN})
            raw[field].clear();
    }
}

BlockMetricsFixture& BlockMetricsFixture::Set(MetricFieldName field, std::vector<int> values)
{
    raw[field] = std::move(values);
    return *this;
}

BlockMetricsFixture& BlockMetricsFixture::SetAnalogs(MetricFieldName a, std::vector<int> valuesA,
                                                     std::vector<int> valuesC, std::vector<int> valuesG,
                                                     std::vector<int> valuesT)
{
    // Every per-analog series is declared A, C, G, T in a row.
    raw[a] = std::move(valuesA);
    // The offsets hold only when `a` names the A field of its series; C, G and T are the next
    // three indices.
    raw[a + 1] = std::move(valuesC);
    raw[a + 2] = std::move(valuesG);
    raw[a + 3] = std::move(valuesT);
    return *this;
}

Primary::BlockLevelMetrics BlockMetricsFixture::Build(bool internal) const
{
    return Primary::BlockLevelMetrics{raw, header, Primary::MetricFrequency::HF, internal};
}

}  // namespace Zelvor::Test
