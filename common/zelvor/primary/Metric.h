#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/zelvor/primary/AnalogMetricData.h"
#include "common/zelvor/primary/FilterMetricData.h"

namespace Zelvor::Primary {

// The three block sizes of a run; selects the run header's metric-field list
// and frames per block.
enum class MetricFrequency : int32_t
{
    HF = 0,
    MF = 1,
    LF = 2
};

namespace detail {

enum class MetricType
{
    SINGLE = 0,
    FILTER = 1,
    ANALOG = 2
};

template <typename T, MetricType S>
struct MetricData
{
    using type = std::vector<T>;
};

template <typename T>
struct MetricData<T, MetricType::FILTER>
{
    using type = FilterMetricData<std::vector<float>>;
};

template <typename T>
struct MetricData<T, MetricType::ANALOG>
{
    using type = AnalogMetricData<std::vector<float>>;
};

}  // namespace detail

// One metric series: a value per block of frames, plain, per filter channel
// or per analog, with the block timing it was recorded at.
template <typename T, detail::MetricType S>
struct Metric
{
    using Data = typename detail::MetricData<T, S>::type;

    Metric() = default;
    Metric(Data&& values, MetricFrequency freq, float rate, uint64_t frames)
        : data{std::move(values)}, frequency{freq}, frameRate{rate}, framesPerBlock{frames}
    {
    }

    // Seconds of movie per block.
    float BlockSeconds() const { return static_cast<float>(framesPerBlock) / frameRate; }

    Data data;
    MetricFrequency frequency = MetricFrequency::HF;
    float frameRate = 0.0f;
    uint64_t framesPerBlock = 0;
};

using SingleMetric = Metric<float, detail::MetricType::SINGLE>;
using SingleIntMetric = Metric<int, detail::MetricType::SINGLE>;
using FilterMetric = Metric<float, detail::MetricType::FILTER>;
using AnalogMetric = Metric<float, detail::MetricType::ANALOG>;

// A range of blocks [begin, end) at one frequency.
struct MetricRegion
{
    uint64_t begin = 0;
    uint64_t end = 0;
    MetricFrequency frequency = MetricFrequency::HF;
};

}  // namespace Zelvor::Primary
