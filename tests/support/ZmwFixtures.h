#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/BamRecord.h"
#include "bam/record/LocalContextFlags.h"

namespace Zelvor::Test {

// Read groups of movie "m1": the subreads, the scraps and the stitched reads.
inline const std::string subreadGroupId = "1f";
inline const std::string scrapsGroupId = "2e";

inline BAM::BamHeader PieceHeader(const std::string& readType, const std::string& id)
{
    BAM::BamHeader header;
    header.AddReadGroup(BAM::ReadGroupInfo{}.Id(id).MovieName("m1").ReadType(readType));
    return header;
}

inline BAM::BamHeader SubreadHeader()
{
    return PieceHeader("SUBREAD", subreadGroupId);
}

inline BAM::BamHeader ScrapsHeader()
{
    return PieceHeader("SCRAP", scrapsGroupId);
}

inline BAM::BamHeader PolymeraseHeader()
{
    return PieceHeader("POLYMERASE", "3d");
}

// The base at query position p of every ZMW read of the fixtures, so that a
// stitched sequence shows where each piece went.
inline char BaseAt(int32_t p)
{
    return "ACGT"[(p * 7 + p / 3) % 4];
}

inline std::string BasesOf(int32_t begin, int32_t end)
{
    std::string bases;
    for (int32_t p = begin; p < end; ++p) bases += BaseAt(p);
    return bases;
}

// A piece of ZMW `hole` covering [begin, end): a subread (cx = flags) when
// scrapLetter is 0, else a scrap whose sc is that letter. Bases follow BaseAt,
// every quality is '5'.
inline BAM::BamRecord Piece(int32_t hole, int32_t begin, int32_t end, char scrapLetter = 0,
                            BAM::LocalContextFlags flags = BAM::ADAPTER_BEFORE)
{
    const bool isScrap = scrapLetter != 0;
    BAM::BamRecord record{isScrap ? ScrapsHeader() : SubreadHeader()};
    record.Impl().SetSequenceAndQualities(BasesOf(begin, end),
                                          std::string(static_cast<size_t>(end - begin), '5'));
    record.HoleNumber(hole);
    record.ReadGroupId(isScrap ? scrapsGroupId : subreadGroupId);
    record.QueryStart(begin).QueryEnd(end);
    if (isScrap) {
        record.ScrapRegionType(scrapLetter);
    } else {
        record.LocalContextFlags(flags);
    }
    return record;
}

// Writes the records in the given order as a BAM file with our writer (no
// temporary name, one thread) and, when asked, builds its ".zvi" read index.
void WriteBam(const std::string& path, const BAM::BamHeader& header,
              const std::vector<BAM::BamRecord>& records, bool withIndex = true);

// Pieces of ZMWs for a primary (subreads) file or a scraps file: one piece
// per hole number listed, in that order, each 10 bases long and placed by its
// position among the pieces of its hole.
std::vector<BAM::BamRecord> PiecesOf(const std::vector<int32_t>& holeNumbers, bool scraps);

// One external resource of a dataset XML, with its child resources.
struct Resource
{
    std::string metaType;
    std::string path;
    std::vector<Resource> children = {};
};

inline const std::string subreadsMetaType = "Zelvor.SubreadFile.SubreadBamFile";
inline const std::string scrapsMetaType = "Zelvor.SubreadFile.ScrapsBamFile";

// A SubreadSet XML naming the resources in order; `filters` is put in
// verbatim after them (a pbds:Filters element, or nothing).
std::string SubreadSetXml(const std::vector<Resource>& resources, const std::string& filters = "");

}  // namespace Zelvor::Test
