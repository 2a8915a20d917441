#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "bam/stitch/HoleNumberRanges.h"

namespace Zelvor::Primary::Postprimary {

// Every setting of one run. Filled once by main before the run starts and read
// by the run driver, the labeller and the result writer; only hqRegionMode (set
// while the run is prepared) and asymmetricBarcodes (set by workers) change later.
struct UserParameters
{
    // commandLine becomes every argument, argv[0] included, each followed by a blank.
    UserParameters(int argc, const char* const* argv);
    UserParameters(const UserParameters&) = delete;
    UserParameters& operator=(const UserParameters&) = delete;

    std::string commandLine;
    std::string primaryInputFile;
    std::string scrapsInputFile;
    std::string outputPrefix;
    std::int32_t threads = 1;
    std::int32_t bamThreads = 4;
    bool polymeraseReadMode = true;
    bool outputFasta = false;
    bool outputFastq = false;
    std::int32_t minPolymeraseReadLength = 50;
    std::int32_t minSubreadLength = 20;
    float minSnr = 3.75f;
    std::string adapters;
    std::int32_t flankLength = -1;
    bool localAlnFlanking = false;
    float minSoftAccuracy = -1.0f;
    float minHardAccuracy = -1.0f;
    float minFlankingScore = -1.0f;
    bool sensitiveAdapterSearch = true;
    bool correctAdapters = true;
    bool adpqc = false;
    // Goes from 0 to 1 only, written and read by several workers at once.
    std::atomic<std::int32_t> asymmetricBarcodes{0};
    std::string controls;
    std::string controlAdapters;
    bool inputControlFlags = false;
    bool useSplitControlWorkflow = true;
    std::int32_t splitReadLength = 10000;
    std::int32_t splitReferenceLength = 15000;
    bool addControlMetricsTag = false;
    bool hqRegionMode = false;
    bool noBam = false;
    bool saveScraps = true;
    bool createZvi = true;
    bool inlineZvi = false;
    bool silent = false;
    bool hqRegionFromInput = true;
    // The only hole numbers to process, when not empty; held as ranges, so
    // that a wide range costs nothing, and taken in hole-number order.
    BAM::HoleNumberRanges whiteListZmwNumbers;
    bool computeSubreadMetrics = false;
};

}  // namespace Zelvor::Primary::Postprimary
