#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bam/dataset/Filter.h"
#include "bam/index/ZviFilter.h"

namespace Zelvor::BAM::internal {

// The record property a dataset filter Property names.
enum class BuiltIn : int32_t
{
    ALIGNED_END = 0,
    ALIGNED_LENGTH = 1,
    ALIGNED_START = 2,
    BARCODES = 4,
    BARCODE_FORWARD = 5,
    BARCODE_QUALITY = 6,
    BARCODE_REVERSE = 7,
    IDENTITY = 9,
    LOCAL_CONTEXT = 10,
    MOVIE_NAME = 11,
    READ_GROUP_ID = 16,
    QUERY_END = 17,
    QUERY_LENGTH = 18,
    QUERY_NAME = 19,
    QUERY_NAME_FILE = 20,
    QUERY_START = 21,
    READ_ACCURACY = 22,
    REFERENCE_END = 24,
    REFERENCE_NAME = 26,
    REFERENCE_START = 27,
    HOLE_NUMBER = 28,
};

// Turns a file name written in a dataset into a path (relative names are
// taken from the dataset document's directory).
using PathResolver = std::function<std::string(const std::string&)>;

// The filter of one Name/Operator/Value property. Any failure is raised as a
// runtime error that names the property and gives the reason.
ZviFilter FilterFromProperty(const Property& property, const PathResolver& resolvePath);

// The union over the Filter elements of the intersection of each one's properties.
ZviFilter FilterFromFilters(const Filters& filters, const PathResolver& resolvePath);

}  // namespace Zelvor::BAM::internal
