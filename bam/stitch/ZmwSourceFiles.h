#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/record/BamRecord.h"

namespace Zelvor::BAM {

// One input BAM file as the checks of its records see it: its path, its
// header, and the read groups that header declares (id and movie name, PU).
class SourceFile
{
public:
    SourceFile(std::string path, BamHeader header);

    const std::string& Path() const { return path_; }
    const BamHeader& Header() const { return header_; }
    // The ids and movie names of the read groups, in header order.
    const std::vector<std::pair<std::string, std::string>>& ReadGroups() const { return readGroups_; }
    // The movie name of the read group with this id; null when the header
    // declares none with it.
    const std::string* MovieOf(const std::string& id) const;
    // The read groups declare HQ regions (READTYPE HQREGION): the file is
    // the primary file of an HQ-region input.
    bool HoldsHqRegions() const { return holdsHqRegions_; }

private:
    std::string path_;
    BamHeader header_;
    std::vector<std::pair<std::string, std::string>> readGroups_;
    bool holdsHqRegions_ = false;
};

// The file pair a ZMW's records come from.
struct ZmwSourceFiles
{
    SourceFile primary;
    SourceFile scraps;
};

// Where a file of the pair stood when a ZMW had no record in it: what a
// refusal of a ZMW whose records leave part of its read out tells of that
// file.
struct FilePlace
{
    // The primary file, else the scraps file.
    bool primary = false;
    // The records of the file before this place, and the hole number of the
    // last of them.
    int64_t recordsBefore = 0;
    int32_t holeBefore = -1;
    // The hole number of its next record; none at the end of the file.
    std::optional<int32_t> holeAfter;
};

// The records of one ZMW as a stitcher hands them out: those of the primary
// file first, each file's in file order, with the files they come from.
struct ZmwRecords
{
    std::vector<BamRecord> records;
    // How many of the records come from the primary file.
    size_t numPrimary = 0;
    std::shared_ptr<const ZmwSourceFiles> files;
    // Set when one of the files holds no record of the ZMW.
    std::optional<FilePlace> absentFrom;
};

}  // namespace Zelvor::BAM
