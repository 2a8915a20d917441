#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bam/header/BamHeader.h"
#include "bam/header/ReadGroupInfo.h"
#include "bam/record/BamRecordImpl.h"

namespace Zelvor::Test {

// A header with one read group (movie m1) of the given read type and one
// reference "chr1" of 10000 bases.
inline BAM::BamHeader HeaderWithReadGroup(const std::string& readType, const std::string& id = "1f")
{
    BAM::BamHeader header;
    header.AddReadGroup(BAM::ReadGroupInfo{}.Id(id).MovieName("m1").ReadType(readType));
    header.AddSequence(BAM::SequenceInfo{"chr1", "10000"});
    return header;
}

inline uint32_t CigarWord(char op, uint32_t length)
{
    return (length << BAM_CIGAR_SHIFT) | static_cast<uint32_t>(bam_cigar_table[static_cast<uint8_t>(op)]);
}

// CIGAR text as raw BAM words, 'M' included (Cigar refuses 'M').
inline std::vector<uint32_t> RawCigar(const std::string& text)
{
    std::vector<uint32_t> words;
    uint32_t length = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            length = length * 10 + static_cast<uint32_t>(c - '0');
        } else {
            words.push_back(CigarWord(c, length));
            length = 0;
        }
    }
    return words;
}

// Sets the CIGAR area to these words: first makes room through the API with
// operations of the same count, then overwrites the words in place.
inline void SetRawCigar(BAM::BamRecordImpl& impl, const std::vector<uint32_t>& words)
{
    BAM::Cigar room;
    for (size_t i = 0; i < words.size(); ++i) room.emplace_back(BAM::CigarOperationType::SEQUENCE_MATCH, 1);
    impl.SetCigarData(room);
    if (!words.empty()) std::memcpy(bam_get_cigar(impl.RawRecord().get()), words.data(), 4 * words.size());
}

// Marks the record mapped at chr1:pos, on the reverse strand when asked.
inline void Place(BAM::BamRecordImpl& impl, bool reverse, int64_t pos = 100)
{
    auto& core = impl.RawRecord()->core;
    core.tid = 0;
    core.pos = pos;
    core.qual = 60;
    core.flag = reverse ? BAM_FREVERSE : 0;
}

}  // namespace Zelvor::Test
