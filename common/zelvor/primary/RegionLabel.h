#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace Zelvor::Primary {

// The kind of a labelled interval. The letter is what travels: it becomes the
// region letter of an output record and the scrap region tag.
enum class RegionLabelType : char
{
    ADAPTER = 'A',
    BARCODE = 'B',
    FILTERED = 'F',
    HQREGION = 'H',
    INSERT = 'I',
    LQREGION = 'L',
    NONE = 'N',
    POLYMERASEREAD = 'P'
};

// One labelled interval [begin, end) of a ZMW's polymerase read, in bases
// from the start of the read.
struct RegionLabel
{
    RegionLabel() = default;

    // Builders hand over whatever integer types their counts come in; the
    // values are stored as 32-bit positions and a double score.
    template <std::integral Begin, std::integral End, typename Score, std::integral Index>
    requires std::is_arithmetic_v<Score> RegionLabel(Begin b, End e, Score s, Index index, RegionLabelType t)
        : begin{static_cast<int32_t>(b)},
          end{static_cast<int32_t>(e)},
          score{static_cast<double>(s)},
          sequenceIndex{static_cast<int32_t>(index)},
          type{t}
    {
    }

    // end - begin, as a 32-bit count; negative for a reversed label.
    int32_t Length() const { return static_cast<int32_t>(static_cast<int64_t>(end) - begin); }

    // Trims two neighbouring labels of one read so that they no longer
    // overlap: an overlap is split at its middle, and a pair that is out of
    // order or nested shares the common span in two halves. Throws
    // std::runtime_error "Region cutting problem " when the cut falls
    // outside the pair.
    static void CutRegionLabels(RegionLabel* first, RegionLabel* second);

    // In pulse (event) coordinates; 0 and 0 means the label has none.
    int32_t pulseBegin = 0;
    int32_t pulseEnd = 0;
    int32_t begin = 0;
    int32_t end = 0;
    double score = -1.0;
    // Which adapter or barcode sequence the label stands for.
    int32_t sequenceIndex = -1;
    RegionLabelType type = RegionLabelType::NONE;
    // Informational only: nothing decides on these.
    bool standalone = true;
    bool beginStandalone = true;
    bool endStandalone = true;
    int32_t flankScore = -1;
    float accuracy = 0.0f;
};

// Orders labels by their first base; use with a stable sort so that labels
// beginning together keep their order.
bool RegionBeginComparer(const RegionLabel& a, const RegionLabel& b);

}  // namespace Zelvor::Primary
