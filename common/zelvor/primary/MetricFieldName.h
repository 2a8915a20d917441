#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Zelvor::Primary {

// The per-block metric fields the base caller records. Four-letter series run
// A, C, G, T here, unlike the analog records (A, C, T, G).
class MetricFieldName
{
public:
    enum RawEnum : int32_t
    {
        NUM_FRAMES = 0,
        NUM_BASES,
        ANGLE_A,
        ANGLE_C,
        ANGLE_G,
        ANGLE_T,
        NUM_PULSES_A,
        NUM_PULSES_C,
        NUM_PULSES_G,
        NUM_PULSES_T,
        NUM_PULSES,
        PULSE_WIDTH,
        BASE_WIDTH,
        PKMID_A,
        PKMID_C,
        PKMID_G,
        PKMID_T,
        PKMID_FRAMES_A,
        PKMID_FRAMES_C,
        PKMID_FRAMES_G,
        PKMID_FRAMES_T,
        NUM_SANDWICHES,
        NUM_HALF_SANDWICHES,
        NUM_PULSE_LABEL_STUTTERS,
        PKMAX_A,
        PKMAX_C,
        PKMAX_G,
        PKMAX_T,
        PULSE_DETECTION_SCORE,
        TRACE_AUTOCORR,
        PIXEL_CHECKSUM,
        BPZVAR_A,
        BPZVAR_C,
        BPZVAR_G,
        BPZVAR_T,
        PKZVAR_A,
        PKZVAR_C,
        PKZVAR_G,
        PKZVAR_T,
        NUM_BASES_A,
        NUM_BASES_C,
        NUM_BASES_G,
        NUM_BASES_T,
        DME_STATUS,
        BASELINE_RED_SD,
        BASELINE_GREEN_SD,
        BASELINE_RED_MEAN,
        BASELINE_GREEN_MEAN,
        ANGLE_RED,
        ANGLE_GREEN,
        BASELINE_SD,
        BASELINE_MEAN,
        GAP = -1
    };

    // The enumeration as text; the name map is parsed from it.
    static constexpr const char* declaration =
        "NUM_FRAMES = 0, NUM_BASES , ANGLE_A , ANGLE_C , ANGLE_G , ANGLE_T , NUM_PULSES_A , NUM_PULSES_C , "
        "NUM_PULSES_G , NUM_PULSES_T , NUM_PULSES , PULSE_WIDTH , BASE_WIDTH , PKMID_A , PKMID_C , PKMID_G , "
        "PKMID_T , PKMID_FRAMES_A , PKMID_FRAMES_C , PKMID_FRAMES_G , PKMID_FRAMES_T , NUM_SANDWICHES , "
        "NUM_HALF_SANDWICHES , NUM_PULSE_LABEL_STUTTERS , PKMAX_A , PKMAX_C , PKMAX_G , PKMAX_T , "
        "PULSE_DETECTION_SCORE , TRACE_AUTOCORR , PIXEL_CHECKSUM , BPZVAR_A , BPZVAR_C , BPZVAR_G , BPZVAR_T "
        ", "
        "PKZVAR_A , PKZVAR_C , PKZVAR_G , PKZVAR_T , NUM_BASES_A , NUM_BASES_C , NUM_BASES_G , NUM_BASES_T , "
        "DME_STATUS , BASELINE_RED_SD , BASELINE_GREEN_SD , BASELINE_RED_MEAN , BASELINE_GREEN_MEAN , "
        "ANGLE_RED , ANGLE_GREEN , BASELINE_SD , BASELINE_MEAN , GAP = -1";

    // The number of fields, and so of raw arrays a ZMW's block metrics take.
    static constexpr int32_t count = BASELINE_MEAN + 1;

    constexpr MetricFieldName() = default;
    constexpr MetricFieldName(RawEnum value) : value_{value} {}
    constexpr operator RawEnum() const { return value_; }

    static void initMap(std::map<int, std::string>& map);
    static std::map<int, std::string>& nameMap();

private:
    RawEnum value_ = NUM_FRAMES;
};

// One per-block metric field present in a run, at one metric frequency.
struct MetricField
{
    MetricField() = default;
    MetricField(MetricFieldName fieldName, uint16_t factor) : name{fieldName}, scalingFactor{factor} {}

    MetricFieldName name;
    uint8_t bitsPerValue = 0;
    uint8_t signedness = 0;
    // Divides the raw per-block integers into values.
    uint16_t scalingFactor = 0;
};

}  // namespace Zelvor::Primary
