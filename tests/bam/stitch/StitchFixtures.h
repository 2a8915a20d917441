#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/BamRecord.h"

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

}  // namespace Zelvor::Test
