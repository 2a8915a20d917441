#pragma once

#include <algorithm>

namespace Zelvor::BAM {

// A read accuracy, kept within [0, 1] whatever a file stored.
class Accuracy
{
public:
    static constexpr float MIN = 0.0F;
    static constexpr float MAX = 1.0F;

    constexpr Accuracy(float accuracy = MIN) : accuracy_{std::clamp(accuracy, MIN, MAX)} {}

    constexpr operator float() const { return accuracy_; }

private:
    float accuracy_;
};

}  // namespace Zelvor::BAM
