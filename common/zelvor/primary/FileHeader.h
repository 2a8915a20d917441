#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/zelvor/primary/MetricFieldName.h"
#include "common/zelvor/primary/PacketFieldName.h"

namespace Zelvor::Primary {

// The facts of one sequencing run that its base-call file header would carry.
// The run driver fills the fields directly while it reads the input header;
// afterwards the header is only read, so it needs no lock.
struct FileHeader
{
    // The format version as "major.minor.patch"; "0.0.0" means none is known.
    std::string TobVersion() const;
    // The unit-cell feature bits of a ZMW; 0 for every ZMW when the run lists
    // none. Throws for an index past a non-empty list.
    uint32_t ZmwUnitFeatures(uint32_t zmwIndex) const;
    // The dye set's "BaseMap" text; empty without experiment metadata.
    std::string BaseMap() const;
    // The dye set's "RelativeAmp" values; empty without experiment metadata.
    std::vector<float> RelativeAmplitudes() const;

    std::vector<PacketField> packetFields_;
    // Metric fields recorded per block, one list per metric frequency.
    std::vector<MetricField> lfMetricFields_;
    std::vector<MetricField> mfMetricFields_;
    std::vector<MetricField> hfMetricFields_;

    std::vector<uint32_t> zmwNumbers_;
    std::map<uint32_t, uint32_t> zmwNumberToIndex_;
    std::vector<uint32_t> zmwUnitTypes_;
    std::vector<uint32_t> zmwUnitFeatures_;

    uint64_t headerBytes_ = 0;
    uint64_t fileBytes_ = 0;

    uint32_t tobMajorVersion_ = 0;
    uint32_t tobMinorVersion_ = 0;
    uint32_t tobPatchVersion_ = 0;
    std::string basecallerVersion_;
    std::string tobWriterVersion_;
    std::string creationTime_;
    Json::Value experimentMetadata_;
    std::string chipLayoutName_;
    std::string movieName_;
    int32_t sensorWidth_ = 0;
    int32_t sensorHeight_ = 0;
    int32_t sensorStartX_ = 0;
    int32_t sensorStartY_ = 0;
    uint64_t totalZmws_ = 0;

    // Frames per second; -1.0 until known.
    double frameRateHz_ = -1.0;
    // Frames per metric block, by metric frequency.
    uint32_t lfMetricFrames_ = 0;
    uint32_t mfMetricFrames_ = 0;
    uint32_t hfMetricFrames_ = 0;
    int32_t slowMetricsLevel_ = 0;
    int32_t fastMetricsLevel_ = 0;
    int32_t metricsVerbosity_ = 0;
    int32_t movieLengthFrames_ = 0;
    uint8_t internalMode_ = 0;
    uint8_t baseCallingMode_ = 0;
    uint64_t numSuperChunks_ = 0;
};

}  // namespace Zelvor::Primary
