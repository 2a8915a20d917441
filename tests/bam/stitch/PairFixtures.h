#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bam/record/BamRecord.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZmwFixtures.h"

namespace Zelvor::Test {

// Writes "<prefix>.subreads.bam" and "<prefix>.scraps.bam" with one piece per
// hole number listed (see PiecesOf), indexed unless asked otherwise.
inline std::pair<std::string, std::string> WritePair(const TempDir& dir, const std::string& prefix,
                                                     const std::vector<int32_t>& primaryHoles,
                                                     const std::vector<int32_t>& scrapsHoles,
                                                     bool withIndex = true)
{
    const auto primary = dir.File(prefix + ".subreads.bam");
    const auto scraps = dir.File(prefix + ".scraps.bam");
    WriteBam(primary, SubreadHeader(), PiecesOf(primaryHoles, false), withIndex);
    WriteBam(scraps, ScrapsHeader(), PiecesOf(scrapsHoles, true), withIndex);
    return {primary, scraps};
}

// Every group handed out, "P<hole>" for a primary record and "S<hole>" for a
// scrap, records joined by ' ' and groups by '|'.
inline std::string Groups(const std::function<bool()>& hasNext,
                          const std::function<std::vector<BAM::BamRecord>()>& nextRaw)
{
    std::string text;
    while (hasNext()) {
        if (!text.empty()) text += "|";
        std::string group;
        for (const auto& record : nextRaw()) {
            if (!group.empty()) group += " ";
            group += (record.HasScrapRegionType() ? "S" : "P") + std::to_string(record.HoleNumber());
        }
        text += group;
    }
    return text;
}

}  // namespace Zelvor::Test
