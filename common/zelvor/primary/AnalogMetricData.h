#pragma once

namespace Zelvor::Primary {

// One value per analog, in the order A, C, T, G. Per-letter lists elsewhere
// (metric fields, the per-analog SNR tag) run A, C, G, T: copy by letter.
template <typename Value>
struct AnalogMetricData
{
    Value A{};
    Value C{};
    Value T{};
    Value G{};
};

}  // namespace Zelvor::Primary
