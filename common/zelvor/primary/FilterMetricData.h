#pragma once

namespace Zelvor::Primary {

// One value per filter channel. Analogs A and C are seen in the red
// channel, T and G in the green one.
template <typename Value>
struct FilterMetricData
{
    Value green{};
    Value red{};
};

}  // namespace Zelvor::Primary
