#pragma once

#include "common/zelvor/primary/ChipLayout.h"

namespace Zelvor::Primary {

// The second-generation chip: one sensor pixel per unit cell, 2756 by 2912 pixels.
class ChipLayoutTolvek : public ChipLayout
{
public:
    std::vector<std::uint16_t> FilterMap() const override;
    OstrelSensorROI GetSensorROI() const override;
    ChipClass GetChipClass() const override;

protected:
    explicit ChipLayoutTolvek(const Params& params) : ChipLayout(params) {}
};

}  // namespace Zelvor::Primary
