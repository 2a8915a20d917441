#include "common/zelvor/primary/FileHeader.h"

#include <stdexcept>

#include "common/api/BackTrace.h"
#include "common/api/ZVExceptionEx.h"

namespace Zelvor::Primary {

namespace {

// The dye set's member, or null when the metadata does not have one.
const Json::Value& DyeSetMember(const Json::Value& metadata, const char* name)
{
    static const Json::Value none;
    if (!metadata.isObject()) return none;
    const Json::Value& dyeSet = metadata["DyeSet"];
    if (!dyeSet.isObject()) return none;
    return dyeSet[name];
}

}  // namespace

std::string FileHeader::TobVersion() const
{
    return std::to_string(tobMajorVersion_) + "." + std::to_string(tobMinorVersion_) + "." +
           std::to_string(tobPatchVersion_);
}

uint32_t FileHeader::ZmwUnitFeatures(uint32_t zmwIndex) const
{
    if (zmwIndex < zmwUnitFeatures_.size()) return zmwUnitFeatures_[zmwIndex];
    if (zmwUnitFeatures_.empty()) return 0;
    throw ZVExceptionEx<std::runtime_error>("zmwIndex out of range: " + std::to_string(zmwIndex) +
                                                " size:" + std::to_string(zmwUnitFeatures_.size()),
                                            "common/zelvor/primary/FileHeader", __LINE__, "ZmwUnitFeatures",
                                            GetBackTrace(5));
}

std::string FileHeader::BaseMap() const
{
    const Json::Value& baseMap = DyeSetMember(experimentMetadata_, "BaseMap");
    return baseMap.isString() ? baseMap.asString() : std::string{};
}

std::vector<float> FileHeader::RelativeAmplitudes() const
{
    std::vector<float> amplitudes;
    const Json::Value& values = DyeSetMember(experimentMetadata_, "RelativeAmp");
    if (!values.isArray()) return amplitudes;
    amplitudes.reserve(values.size());
    for (const auto& value : values) amplitudes.push_back(value.asFloat());
    return amplitudes;
}

}  // namespace Zelvor::Primary
