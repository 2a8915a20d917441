#pragma once

#include <cstdint>

namespace Zelvor::Primary::Postprimary {

// The verdict of the control test on one ZMW: is its read a spike-in control.
// When the test does not run, `evaluated` stays false and `isControl` carries
// what the input records said.
struct ControlMetrics
{
    bool evaluated = false;
    bool isControl = false;
    // Aligned read length of the control hit; 0 without one.
    uint32_t length = 0;
    // Accuracy of the control hit as a fraction; 0 without one.
    float score = 0.0f;
};

}  // namespace Zelvor::Primary::Postprimary
