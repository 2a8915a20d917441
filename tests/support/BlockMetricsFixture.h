#pragma once

#include <cstddef>
#include <vector>

#include "common/zelvor/primary/BlockLevelMetrics.h"
#include "common/zelvor/primary/FileHeader.h"
#include "common/zelvor/primary/Metric.h"
#include "common/zelvor/primary/MetricFieldName.h"

namespace Zelvor::Test {

// Raw per-block metrics of one ZMW with a run header that lists every field
// with scaling factor 1 at the high frequency, 20-second blocks at 100
// frames per second. Every field starts with `numBlocks` values of 1; a
// single-channel run lacks the two-channel baseline and angle fields.
struct BlockMetricsFixture
{
    explicit BlockMetricsFixture(size_t numBlocks, bool twoChannel = true);

    // Gives the field these raw values.
    BlockMetricsFixture& Set(Primary::MetricFieldName field, std::vector<int> values);
    // Gives each analog's field of a series (A, C, G, T) its values.
    BlockMetricsFixture& SetAnalogs(Primary::MetricFieldName a, std::vector<int> valuesA,
                                    std::vector<int> valuesC, std::vector<int> valuesG,
                                    std::vector<int> valuesT);

    Primary::BlockLevelMetrics Build(bool internal = true) const;

    std::vector<std::vector<int>> raw;
    Primary::FileHeader header;
};

}  // namespace Zelvor::Test
