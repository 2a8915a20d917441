/*
 * Copies read group ids and movie names out of a BAM header once, at construction, so that later
 * lookups by id need only a linear scan.
 */
#include "bam/stitch/ZmwSourceFiles.h"

#include <algorithm>
#include <cctype>

namespace Zelvor::BAM {

namespace {

// Read types are matched whatever their case, as the input selection does.
bool IsHqRegionType(std::string readType)
{
    std::transform(readType.begin(), readType.end(), readType.begin(),
                   [](const unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return readType == "HQREGION";
}

}  // namespace

SourceFile::SourceFile(std::string path, BamHeader header)
    : path_{std::move(path)}, header_{std::move(header)}
{
    // Reads the member header_, because the parameter header has already been moved from.
    for (const auto& readGroup : header_.ReadGroups()) {
        readGroups_.emplace_back(readGroup.Id(), readGroup.MovieName());
        if (IsHqRegionType(readGroup.ReadType())) holdsHqRegions_ = true;
    }
}

const std::string* SourceFile::MovieOf(const std::string& id) const
{
    for (const auto& [known, movie] : readGroups_) {
        // With duplicate ids the first wins; the pointer is valid only while the readGroups_ entry
        // lives.
        if (known == id) return &movie;
    }
    return nullptr;
}

}  // namespace Zelvor::BAM
