#include "bam/stitch/ZmwSourceFiles.h"

namespace Zelvor::BAM {

SourceFile::SourceFile(std::string path, BamHeader header)
    : path_{std::move(path)}, header_{std::move(header)}
{
    for (const auto& readGroup : header_.ReadGroups())
        readGroups_.emplace_back(readGroup.Id(), readGroup.MovieName());
}

const std::string* SourceFile::MovieOf(const std::string& id) const
{
    for (const auto& [known, movie] : readGroups_) {
        if (known == id) return &movie;
    }
    return nullptr;
}

}  // namespace Zelvor::BAM
