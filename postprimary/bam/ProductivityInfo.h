#pragma once

#include <cstdint>
#include <optional>

#include "common/zelvor/primary/AnalogMetricData.h"

namespace Zelvor::Primary::Postprimary {

enum class ProductivityClass : uint8_t
{
    P0 = 0,  // empty ZMW
    P1 = 1,  // productive: a long enough HQ region with good signal
    P2 = 2,  // incorporation seen, but not productive
    UNDEFINED = 255
};

// Before and after mean the blocks of the movie around the HQ region;
// sequencing means that they pass the sequencing test.
enum class ReadTypeClass : uint8_t
{
    EMPTY = 0,           // no sequencing in the start window
    FULLHQREAD0 = 1,     // HQ region from the first block, no sequencing after it
    FULLHQREAD1 = 2,     // blocks before the HQ region, none around it sequencing
    PARTIALHQREAD0 = 3,  // the blocks before the HQ region are sequencing
    PARTIALHQREAD1 = 4,  // HQ region from the first block, the blocks after it sequencing
    PARTIALHQREAD2 = 5,  // the blocks before are not sequencing, those after are
    INDETERMINATE = 6,   // sequencing, but the HQ region is 50 bases or shorter
    UNDEFINED = 255
};

enum class LoadingClass : uint8_t
{
    EMPTY = 0,
    SINGLE = 1,
    MULTI = 2,  // sequencing already before the HQ region
    INDETERMINATE = 3,
    UNDEFINED = 255
};

// The names under which the chip statistics count the classes; any value
// without a name of its own is "Undefined".
const char* Label(ProductivityClass value);
const char* Label(ReadTypeClass value);
const char* Label(LoadingClass value);

// How one ZMW was classified before its read was labelled. The classes start
// UNDEFINED until a producer sets them.
struct ProductivityInfo
{
    bool isSequencing = false;
    // A P2 ZMW whose lowest analog SNR is below the SNR threshold.
    bool failedSnrFilter = false;
    // A P2 ZMW whose lowest analog SNR is negative.
    bool failedDme = false;
    float readAccuracy = 0.0f;
    ProductivityClass productivity = ProductivityClass::UNDEFINED;
    ReadTypeClass readType = ReadTypeClass::UNDEFINED;
    LoadingClass loading = LoadingClass::UNDEFINED;
    std::optional<AnalogMetricData<float>> snr;
};

}  // namespace Zelvor::Primary::Postprimary
